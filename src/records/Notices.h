#pragma once

#include <QString>

namespace records {

// Breaks long lines of a text from elsewhere (a file name, a database
// message) so that a message dialog stays on the desktop.
QString WrapLines(const QString &text, int maxChars = 56);

} // namespace records
