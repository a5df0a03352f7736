/*
 * Helpers for message dialogs: a Yes/No question sized to its text through the main form, and a
 * wrapper that cuts overlong lines.
 */
#include "records/Notices.h"

#include "platform/Dialogs.h"
#include "shell/AddMainForm.h"
#include "shell/Forms.h"

#include <QStringList>

namespace records {

int AskSizedQuestion(const QString &text, const QString &title)
{
    const platform::MessageGeometry g = platform::FittedMessageGeometry(text);
    int answer = 0;
    AddMainForm->MessYesNoButtonSet(text, title, g.height, g.width, g.top, &answer);
    return answer;
}

QString WrapLines(const QString &text, int maxChars)
{
    QStringList out;
    for (QString line : text.split(QLatin1Char('\n'))) {
        // Cuts at fixed counts, not at words: 130 characters with the default 56 give 56, 56 and
        // 18.
        while (line.size() > maxChars) {
            out << line.left(maxChars);
            line = line.mid(maxChars);
        }
        out << line;
    }
    return out.join(QLatin1Char('\n'));
}

} // namespace records
