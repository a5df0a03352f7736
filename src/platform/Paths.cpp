/*
 * Resolves data paths under HOTARU_ROOT when set and non-empty, otherwise under a fixed folder in
 * the home directory.
 */
#include "platform/Paths.h"

#include <QDir>

namespace platform {

QString DataRoot()
{
    const QString root = qEnvironmentVariable("HOTARU_ROOT");
    if (!root.isEmpty())
        return QDir::cleanPath(root);
    return QDir::homePath() + QStringLiteral("/TsumugiKobo_InterBase");
}

QString DataPath(const QString &relative)
{
    return DataRoot() + QLatin1Char('/') + relative;
}

} // namespace platform
