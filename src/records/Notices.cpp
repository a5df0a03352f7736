#include "records/Notices.h"

#include "platform/ui/Form.h"
#include "shell/AddMainForm.h"
#include "shell/Forms.h"

#include <QFontMetrics>

namespace records {

void ShowSizedMessage(const QString &text, const QString &title, platform::MsgDlgType type)
{
    // As the dialog lays out its text: at 52, 8 in the message font.
    const QFontMetrics metrics(platform::MessageFont());
    const QRect textRect = metrics.boundingRect(QRect(0, 0, 4000, 4000), Qt::AlignLeft | Qt::AlignTop, text);
    const int clientWidth = std::max(380 - platform::kFrameWidth, 52 + textRect.width() + 28);
    const int top = 8 + std::max(textRect.height(), 32) + 16;
    const int clientHeight = top + 25 + 14;
    AddMainForm->MessOKButtonSet(text, title, clientHeight + platform::kFrameHeight, clientWidth + platform::kFrameWidth,
                                 top, (clientWidth - 75) / 2, type);
}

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
