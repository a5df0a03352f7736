/*
 * Splits one line into items and joins items back into one line, with commas between items and
 * double quotes where needed. Splitting ends a bare item at any blank as well as at a comma, so
 * joining quotes every item that holds a blank, and a joined line splits back into the same items.
 */
#include "platform/text/CommaText.h"

namespace platform {

namespace {

constexpr char16_t kDelimiter = u',';
constexpr char16_t kQuote = u'"';

// Codes 1..32 count as blanks; NUL and U+3000 do not.
bool isBlank(char16_t c)
{
    return c >= 1 && c <= 32;
}

} // namespace

QStringList SplitCommaText(const QString& line)
{
    QStringList items;
    const qsizetype n = line.size();
    qsizetype p = 0;
    const auto at = [&](qsizetype i) { return line.at(i).unicode(); };
    const auto skipBlanks = [&] {
        while (p < n && isBlank(at(p)))
            ++p;
    };

    skipBlanks();
    while (p < n) {
        QString item;
        // A quoted item runs to the next quote that is not doubled. Without a closing quote, it
        // takes the rest of the line.
        if (at(p) == kQuote) {
            ++p;
            while (p < n) {
                if (at(p) == kQuote) {
                    // Two quotes in a row stand for one, so "a""b" gives a"b.
                    if (p + 1 < n && at(p + 1) == kQuote) {
                        item += QChar(kQuote);
                        p += 2;
                        continue;
                    }
                    ++p; // closing quote
                    break;
                }
                item += line.at(p);
                ++p;
            }
        } else {
            // A bare item stops at a comma or a blank, so a b splits into two items.
            const qsizetype start = p;
            while (p < n && at(p) != kDelimiter && !isBlank(at(p)))
                ++p;
            item = line.mid(start, p - start);
        }
        items.append(item);
        skipBlanks();

        // A comma that ends the line adds an empty last item, so a, splits into a and an empty
        // item.
        if (p < n && at(p) == kDelimiter) {
            if (p + 1 == n)
                items.append(QString());
            ++p;
            skipBlanks();
        }
    }
    return items;
}

bool CommaItemNeedsQuotes(const QString& item)
{
    // Left bare, a list holding only an empty item would join to an empty line, which splits into
    // no items.
    if (item.isEmpty())
        return true;
    for (const QChar c : item) {
        const char16_t u = c.unicode();
        if (u == kDelimiter || u == kQuote || isBlank(u))
            return true;
    }
    return false;
}

void AppendCommaItem(QString& line, const QString& item)
{
    if (!CommaItemNeedsQuotes(item)) {
        line += item;
        return;
    }
    line += QChar(kQuote);
    for (const QChar c : item) {
        if (c.unicode() == kQuote)
            line += QChar(kQuote);
        line += c;
    }
    line += QChar(kQuote);
}

QString JoinCommaText(const QStringList& items)
{
    QString line;
    // This reserves one unit per comma and two quotes per item; doubled inner quotes can still
    // make the line grow.
    qsizetype size = items.size();
    for (const QString& item : items)
        size += item.size() + 2;
    line.reserve(size);
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            line += QChar(kDelimiter);
        AppendCommaItem(line, items.at(i));
    }
    return line;
}

} // namespace platform
