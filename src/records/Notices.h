#pragma once

#include <QString>

namespace records {

// A Yes/No question through the shared dialog, sized so that its text fits
// in the message font; returns the modal result.
int AskSizedQuestion(const QString &text, const QString &title);

// Breaks long lines of a text from elsewhere (a file name, a database
// message) so that a message dialog stays on the desktop.
QString WrapLines(const QString &text, int maxChars = 56);

} // namespace records
