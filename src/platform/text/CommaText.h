#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Splits one line of comma-separated text the way the classic string-list
// comma text does (comma delimiter, double-quote quoting, non-strict):
// blanks and control characters separate items as well as commas.
QStringList SplitCommaText(const QString& line);

} // namespace platform
