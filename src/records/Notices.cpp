#include "records/Notices.h"

#include "platform/ui/Form.h"
#include "shell/AddMainForm.h"
#include "shell/Forms.h"


namespace records {

void ShowSizedMessage(const QString &text, const QString &title, platform::MsgDlgType type)
{
    const platform::MessageGeometry g = platform::FittedMessageGeometry(text);
    AddMainForm->MessOKButtonSet(text, title, g.height, g.width, g.okTop, g.okLeft, type);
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
