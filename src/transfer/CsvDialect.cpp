/*
 * Reads and writes the CSV dialect. CsvRecordReader scans either one whole string or the pieces a
 * TextSource gives, and passes each item's characters to a RecordBuilder. The builder keeps an
 * item as a view into the current piece where it can, and copies it into its own text otherwise.
 * Before a piece is replaced, fill() calls keepPiece() so that no item still points into it.
 * Limits cut a record or shorten an item, and the next nextViews() call passes over a cut record's
 * rest before the following record begins.
 */
#include "transfer/CsvDialect.h"

namespace transfer {

namespace {

constexpr char16_t kDelimiter = u',';
constexpr char16_t kQuote = u'"';

// Codes 1..32 count as blanks; NUL and U+3000 do not.
bool isBlank(QChar c) { return c.unicode() >= 1 && c.unicode() <= 32; }

// An empty item also needs quotes, so it is written as "" and not as nothing at all.
bool needsQuotes(const QString &item)
{
    if (item.isEmpty())
        return true;
    for (const QChar c : item)
        if (c == kDelimiter || c == kQuote || isBlank(c))
            return true;
    return false;
}

// Example: a"b is written as "a""b", with the inner quote doubled, while abc is written as it
// stands.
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
    m_items.clear();
    m_shortened.clear();
    m_shortening = false;
    m_cut = false;
    m_discarding = false;
}

bool RecordBuilder::beginItem()
{
    // While a cut record's rest is passed over, no item is stored and the caller is never told to
    // stop.
    if (m_discarding)
        return true;
    // With a limit of 3 items, the fourth call pushes a fourth, empty item and returns false; that
    // extra item marks the record as cut.
    m_items.push_back({nullptr, m_text.size(), 0});
    if (m_limits.items > 0 && qsizetype(m_items.size()) > m_limits.items) {
        m_cut = true;
        return false;
    }
    return true;
}

void RecordBuilder::toText(Item &item)
{
    // An item already at the end of m_text can grow in place, so it stays where it is.
    if (!item.piece && item.offset + item.size == m_text.size())
        return;
    const qsizetype offset = m_text.size();
    m_text += view(item);
    item = {nullptr, offset, item.size};
}

void RecordBuilder::append(QStringView text, bool fromPiece)
{
    // Empty text is ignored, so an empty span never makes an item a view.
    if (m_discarding || text.isEmpty())
        return;
    if (m_shortening) {
        m_counter.add(text);
        return;
    }
    Item &item = m_items.back();
    QStringView kept = text;
    // Example: with itemUnits 5, an item of 3 units and the text abcd, 3+4 exceeds 5, so ab is
    // kept and the counter is given all 7 units.
    if (m_limits.itemUnits > 0 && item.size + text.size() > m_limits.itemUnits) {
        // From here on the item is only counted.
        kept = text.first(m_limits.itemUnits - item.size);
        m_shortening = true;
        m_counter = platform::CharacterCounter();
        m_counter.add(view(item));
        m_counter.add(text);
    }
    // Only an item's first characters can stay a view; text added later would not follow them in
    // the piece, so it goes into m_text.
    if (item.size == 0 && fromPiece) {
        item = {kept.data(), 0, kept.size()};
        return;
    }
    toText(item);
    m_text += kept;
    item.size += kept.size();
}

void RecordBuilder::endItem()
{
    if (!m_shortening)
        return;
    m_shortened.emplace_back(static_cast<int>(m_items.size()) - 1, m_counter.count());
    m_shortening = false;
}

void RecordBuilder::keepPiece()
{
    // Every view into the piece is copied, because the piece is about to be overwritten.
    for (Item &item : m_items)
        if (item.piece)
            toText(item);
    // The last item may grow on in the next piece: at the end of the text.
    if (!m_items.empty())
        toText(m_items.back());
}

void RecordBuilder::dropItems()
{
    // Unlike clear(), this leaves m_cut and the other flags as they are.
    m_text.resize(0);
    m_items.clear();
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
    items.resize(m_items.size());
    for (size_t i = 0; i < m_items.size(); ++i)
        items[i] = view(m_items[i]);
}

qsizetype RecordBuilder::heldBytes() const
{
    // The capacities are counted, two bytes per UTF-16 unit, because the room kept between records
    // stays held.
    return m_text.capacity() * 2 + qsizetype(m_items.capacity() * sizeof(Item));
}

CsvRecordReader::CsvRecordReader(const QString &text, RecordLimits limits) : m_piece(text), m_record(limits) {}

CsvRecordReader::CsvRecordReader(TextSource &source, RecordLimits limits) : m_source(&source), m_record(limits) {}

bool CsvRecordReader::fill()
{
    // A reader over one string has no further piece, so its text ends with that piece.
    if (!m_source)
        return false;
    // This must come before the piece is replaced; otherwise items that still view it would lose
    // their characters.
    m_record.keepPiece();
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
    // The rest of the cut record is read in discarding mode, which consumes its items and line end
    // without storing them.
    if (m_restOfRecord) {
        m_restOfRecord = false;
        m_record.discardRest();
        readItems();
    }
    if (!ensure())
        return false;
    m_record.clear();
    readItems();
    // The piece is counted only when reading from a TextSource.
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
        // At the item limit the record ends here and no line end is read.
        if (!m_record.beginItem()) {
            m_restOfRecord = true;
            return;
        }
        // A quote opens a quoted item only as the item's first character; a quote later in the
        // item stays text in readUnquoted().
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
        // Another item always follows a comma, so a line of just one comma gives two empty items
        // and is not dropped.
        if (ensure() && current() == kDelimiter) {
            ++m_index;
            onlyBlanks = false;
            continue;
        }
        break;
    }
    // CR and LF are taken one at a time, so CR LF ends a single line.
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
        bool blanks = onlyBlanks;
        for (; end < n; ++end) {
            // Above the comma lies no blank and nothing that ends an item.
            const char16_t c = s[end].unicode();
            // Tab, blank and the quote all lie below the comma, so they reach the checks that
            // follow.
            if (c > kDelimiter) {
                blanks = false;
                continue;
            }
            if (c == kDelimiter || c == u'\r' || c == u'\n')
                break;
            blanks = blanks && isBlank(s[end]);
        }
        onlyBlanks = blanks;
        m_record.appendFromPiece(QStringView(s + m_index, end - m_index));
        m_index = end;
        // Stopping at the piece's end means the item may go on in the next piece, so the loop
        // refills and scans again.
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
        m_record.appendFromPiece(QStringView(s + m_index, end - m_index));
        m_index = end;
        // No quote was found in this piece, so the loop refills and goes on.
        if (end == n)
            continue;
        ++m_index; // the quote
        // A second quote, even one at the start of the next piece, is kept as one quote: "a""b"
        // gives a"b.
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
        // emptyAs skips needsQuotes, so it is written exactly as given.
        if (item.isEmpty() && emptyAs)
            line += *emptyAs;
        else
            appendItem(line, item);
    }
    return line;
}

} // namespace transfer
