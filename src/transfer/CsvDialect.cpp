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

void RecordBuilder::clear()
{
    m_text.resize(0); // keeps its room for the next record
    m_starts.clear();
    m_shortened.clear();
    m_shortening = false;
    m_cut = false;
    m_discarding = false;
}

bool RecordBuilder::beginItem()
{
    if (m_discarding)
        return true;
    m_starts.push_back(m_text.size());
    if (m_limits.items > 0 && qsizetype(m_starts.size()) > m_limits.items) {
        m_cut = true;
        return false;
    }
    return true;
}

void RecordBuilder::append(QStringView text)
{
    if (m_discarding || text.isEmpty())
        return;
    if (m_shortening) {
        m_counter.add(text);
        return;
    }
    const qsizetype size = itemSize();
    if (m_limits.itemUnits <= 0 || size + text.size() <= m_limits.itemUnits) {
        m_text += text;
        return;
    }
    // From here on the item is only counted.
    const qsizetype room = m_limits.itemUnits - size;
    m_text += text.first(room);
    m_shortening = true;
    m_counter = platform::CharacterCounter();
    m_counter.add(QStringView(m_text).sliced(m_starts.back()));
    m_counter.add(text.sliced(room));
}

void RecordBuilder::endItem()
{
    if (!m_shortening)
        return;
    m_shortened.emplace_back(static_cast<int>(m_starts.size()) - 1, m_counter.count());
    m_shortening = false;
}

void RecordBuilder::dropItems()
{
    m_text.resize(0);
    m_starts.clear();
    m_shortened.clear();
}

std::optional<qsizetype> RecordBuilder::shortenedLength(int item) const
{
    for (const auto &[index, length] : m_shortened)
        if (index == item)
            return length;
    return std::nullopt;
}

void RecordBuilder::views(ItemViews &items) const
{
    const qsizetype n = qsizetype(m_starts.size());
    items.resize(n);
    const QStringView text(m_text);
    for (qsizetype i = 0; i < n; ++i) {
        const qsizetype end = i + 1 < n ? m_starts[i + 1] : text.size();
        items[i] = text.sliced(m_starts[i], end - m_starts[i]);
    }
}

qsizetype RecordBuilder::heldBytes() const
{
    return m_text.capacity() * 2 + qsizetype(m_starts.capacity() * sizeof(qsizetype));
}

CsvRecordReader::CsvRecordReader(const QString &text, RecordLimits limits) : m_piece(text), m_record(limits) {}

CsvRecordReader::CsvRecordReader(TextSource &source, RecordLimits limits) : m_source(&source), m_record(limits) {}

bool CsvRecordReader::fill()
{
    if (!m_source)
        return false;
    m_consumed += m_piece.size();
    m_index = 0;
    if (m_source->read(m_piece))
        return true;
    m_piece.clear();
    return false;
}

bool CsvRecordReader::nextViews(ItemViews &items)
{
    items.clear();
    if (m_restOfRecord) {
        m_restOfRecord = false;
        m_record.discardRest();
        readItems();
    }
    if (!ensure())
        return false;
    m_record.clear();
    readItems();
    m_peakBytes = std::max(m_peakBytes, m_record.heldBytes() + (m_source ? m_piece.capacity() * 2 : 0));
    m_record.views(items);
    return true;
}

bool CsvRecordReader::next(QStringList &items)
{
    items.clear();
    if (!nextViews(m_views))
        return false;
    items.reserve(qsizetype(m_views.size()));
    for (const QStringView item : m_views)
        items.append(item.toString());
    return true;
}

void CsvRecordReader::readItems()
{
    m_lineEnded = false;
    bool onlyBlanks = true;
    for (;;) {
        if (!m_record.beginItem()) {
            m_restOfRecord = true;
            return;
        }
        if (ensure() && current() == kQuote) {
            onlyBlanks = false;
            ++m_index;
            readQuoted();
            // Anything after the closing quote belongs to the same item.
            readUnquoted(onlyBlanks);
        } else {
            readUnquoted(onlyBlanks);
        }
        m_record.endItem();
        if (ensure() && current() == kDelimiter) {
            ++m_index;
            onlyBlanks = false;
            continue;
        }
        break;
    }
    if (ensure() && current() == QLatin1Char('\r')) {
        ++m_index;
        m_lineEnded = true;
    }
    if (ensure() && current() == QLatin1Char('\n')) {
        ++m_index;
        m_lineEnded = true;
    }
    // A line that is empty or only blanks has no items.
    if (onlyBlanks)
        m_record.dropItems();
}

void CsvRecordReader::readUnquoted(bool &onlyBlanks)
{
    while (ensure()) {
        const QChar *s = m_piece.constData();
        const qsizetype n = m_piece.size();
        qsizetype end = m_index;
        while (end < n && s[end] != kDelimiter && s[end] != QLatin1Char('\r') && s[end] != QLatin1Char('\n')) {
            if (onlyBlanks && !isBlank(s[end]))
                onlyBlanks = false;
            ++end;
        }
        m_record.append(QStringView(s + m_index, end - m_index));
        m_index = end;
        if (end < n)
            return;
    }
}

void CsvRecordReader::readQuoted()
{
    // Up to the closing quote, line breaks included; a doubled quote is one.
    while (ensure()) {
        const QChar *s = m_piece.constData();
        const qsizetype n = m_piece.size();
        qsizetype end = m_index;
        while (end < n && s[end] != kQuote)
            ++end;
        m_record.append(QStringView(s + m_index, end - m_index));
        m_index = end;
        if (end == n)
            continue;
        ++m_index; // the quote
        if (ensure() && current() == kQuote) {
            m_record.append(QChar(kQuote));
            ++m_index;
            continue;
        }
        return;
    }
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
