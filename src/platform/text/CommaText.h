#pragma once

#include <QString>
#include <QStringList>

namespace platform {

// Splits one line of comma-separated text the way the classic string-list
// comma text does (comma delimiter, double-quote quoting, non-strict):
// blanks and control characters separate items as well as commas.
QStringList SplitCommaText(const QString& line);

// The other direction: one line that SplitCommaText takes back item for
// item. An item holding a comma, a double quote or a character of code 1 to
// 32 (blank, tab, line break) is put in double quotes with inner quotes
// doubled; an empty item is written as ""; every other item as it is.
QString JoinCommaText(const QStringList& items);
// Appends one item as JoinCommaText writes it.
void AppendCommaItem(QString& line, const QString& item);
bool CommaItemNeedsQuotes(const QString& item);

} // namespace platform
