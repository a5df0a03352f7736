#include "records/Notices.h"

#include <QStringList>

namespace records {

QString WrapLines(const QString &text, int maxChars)
{
    QStringList out;
    for (QString line : text.split(QLatin1Char('\n'))) {
        while (line.size() > maxChars) {
            out << line.left(maxChars);
            line = line.mid(maxChars);
        }
        out << line;
    }
    return out.join(QLatin1Char('\n'));
}

} // namespace records
