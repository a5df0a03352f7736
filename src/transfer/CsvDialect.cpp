#include "transfer/CsvDialect.h"

namespace transfer {

namespace {

constexpr char16_t kDelimiter = u',';
constexpr char16_t kQuote = u'"';

// Codes 1..32 count as blanks; NUL and U+3000 do not.
bool isBlank(QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; }

bool needsQuotes(const QString &item)
{
    if (item.isEmpty())
        return true;
    for (const QChar c : item)
        if (c == kDelimiter || c == kQuote || isBlank(c))
            return true;
    return false;
}

void appendItem(QString &line, const QString &item)
{
    if (!needsQuotes(item)) {
        line += item;
        return;
    }
    line += QChar(kQuote);
    for (const QChar c : item) {
        if (c == kQuote)
            line += QChar(kQuote);
        line += c;
    }
    line += QChar(kQuote);
}

} // namespace

// ------------------------------------------------------------------ reading

bool CsvRecordReader::next(std::vector<QStringView> &items, std::vector<QString> &quoted)
{
    items.clear();
    quoted.clear();
    const qsizetype n = m_text.size();
    if (m_pos >= n)
        return false;
    const QChar *s = m_text.constData();
    auto atLineEnd = [&](qsizetype p) { return p >= n || s[p] == QLatin1Char('\r') || s[p] == QLatin1Char('\n'); };
    auto endLine = [&] {
        if (m_pos < n && s[m_pos] == QLatin1Char('\r'))
            ++m_pos;
        if (m_pos < n && s[m_pos] == QLatin1Char('\n'))
            ++m_pos;
    };

    // A line that is empty or only blanks has no items.
    qsizetype p = m_pos;
    while (!atLineEnd(p) && isBlank(s[p]))
        ++p;
    if (atLineEnd(p)) {
        m_pos = p;
        endLine();
        return true;
    }

    QString item;
    for (;;) {
        if (m_pos < n && s[m_pos] == kQuote) {
            // Quoted: up to the closing quote, line breaks included.
            ++m_pos;
            while (m_pos < n) {
                if (s[m_pos] == kQuote) {
                    if (m_pos + 1 < n && s[m_pos + 1] == kQuote) {
                        item += kQuote;
                        m_pos += 2;
                        continue;
                    }
                    ++m_pos;
                    break;
                }
                item += s[m_pos++];
            }
            // Anything after the closing quote belongs to the same item.
            while (!atLineEnd(m_pos) && s[m_pos] != kDelimiter)
                item += s[m_pos++];
            // Moving the string keeps its characters where the view sees them.
            quoted.push_back(std::move(item));
            items.push_back(quoted.back());
            item = QString();
        } else {
            const qsizetype start = m_pos;
            while (!atLineEnd(m_pos) && s[m_pos] != kDelimiter)
                ++m_pos;
            items.push_back(QStringView(s + start, m_pos - start));
        }
        if (m_pos < n && s[m_pos] == kDelimiter) {
            ++m_pos;
            continue;
        }
        break;
    }
    endLine();
    return true;
}

bool CsvRecordReader::next(QStringList &items)
{
    items.clear();
    if (!next(m_views, m_quoted))
        return false;
    for (const QStringView item : m_views)
        items.append(item.toString());
    return true;
}

std::vector<QStringList> ReadCsvRecords(const QString &text)
{
    std::vector<QStringList> records;
    CsvRecordReader reader(text);
    QStringList items;
    while (reader.next(items))
        records.push_back(items);
    return records;
}

// ------------------------------------------------------------------ writing

QString JoinCsvItems(const QStringList &items, const std::optional<QString> &emptyAs)
{
    QString line;
    qsizetype size = items.size();
    for (const QString &item : items)
        size += item.size() + 2;
    line.reserve(size);
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            line += QChar(kDelimiter);
        const QString &item = items.at(i);
        if (item.isEmpty() && emptyAs)
            line += *emptyAs;
        else
            appendItem(line, item);
    }
    return line;
}

} // namespace transfer
