#include "records/Notices.h"

#include "platform/ui/Form.h"
#include "shell/AddMainForm.h"
#include "shell/Forms.h"

#include <QFontMetrics>

namespace records {

namespace {

// Where the dialog puts text and buttons: the text at 52, 8 in the message
// font, the buttons under it.
struct SizedDialog {
    int clientWidth;
    int top;
    int clientHeight;
};

SizedDialog sizedFor(const QString &text)
{
    const QFontMetrics metrics(platform::MessageFont());
    const QRect textRect = metrics.boundingRect(QRect(0, 0, 4000, 4000), Qt::AlignLeft | Qt::AlignTop, text);
    const int clientWidth = std::max(380 - platform::kFrameWidth, 52 + textRect.width() + 28);
    const int top = 8 + std::max(textRect.height(), 32) + 16;
    return {clientWidth, top, top + 25 + 14};
}

} // namespace

void ShowSizedMessage(const QString &text, const QString &title, platform::MsgDlgType type)
{
    const SizedDialog s = sizedFor(text);
    AddMainForm->MessOKButtonSet(text, title, s.clientHeight + platform::kFrameHeight,
                                 s.clientWidth + platform::kFrameWidth, s.top, (s.clientWidth - 75) / 2, type);
}

int AskSizedQuestion(const QString &text, const QString &title)
{
    const SizedDialog s = sizedFor(text);
    int answer = 0;
    AddMainForm->MessYesNoButtonSet(text, title, s.clientHeight + platform::kFrameHeight,
                                    s.clientWidth + platform::kFrameWidth, s.top, &answer);
    return answer;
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
