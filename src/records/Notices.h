#pragma once

#include "platform/Dialogs.h"

#include <QString>

namespace records {

// Shows an OK message through the shared dialog, sized so that its text fits
// in the message font: for messages that carry names and reasons of varying
// length rather than fixed lines.
void ShowSizedMessage(const QString &text, const QString &title, platform::MsgDlgType type);
// The same for a Yes/No question; returns the modal result.
int AskSizedQuestion(const QString &text, const QString &title);

// Breaks long lines of a text from elsewhere (a file name, a database
// message) so that a message dialog stays on the desktop.
QString WrapLines(const QString &text, int maxChars = 56);

} // namespace records
