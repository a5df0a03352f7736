#include "platform/data/LockFolder.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace platform {

void UsePrivateLockFolder()
{
    if (!qEnvironmentVariableIsEmpty("FIREBIRD_LOCK"))
        return;
    // Qt makes sure the runtime folder is the user's own and closed to others.
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        return; // the engine's own folder, as before
    const QString folder = runtime + QStringLiteral("/firebird");
    if (QDir().mkpath(folder))
        qputenv("FIREBIRD_LOCK", QFile::encodeName(folder));
}

} // namespace platform
