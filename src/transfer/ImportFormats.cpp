#include "transfer/ImportFormats.h"

#include "platform/text/Characters.h"
#include "tables/LedgerLayout.h"
#include "transfer/CsvDialect.h"

#include <QIODevice>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <climits>
#include <utility>

namespace transfer {

// ------------------------------------------------------------------ analysis

int ItemCharacterLimit(int item) { return item == 1 ? 60 : 120; }

BadCharacter UndecodableAfter(const RecordReader &reader, int records, int lastItems)
{
    // The bytes follow what the reader gave last: in its last item, unless
    // that record ended with its line end.
    if (records > 0 && !reader.lineEnded())
        return BadCharacter{records, std::max(1, lastItems), BadCharacter::Kind::Undecodable};
    return BadCharacter{records + 1, 1, BadCharacter::Kind::Undecodable};
}

RecordAnalysis AnalyseRecords(const QString &text)
{
    CsvTextRecords records(text, kLedgerRecordLimits);
    return AnalyseRecords(records);
}

bool RecordReader::nextViews(ItemViews &items)
{
    items.clear();
    if (!next(m_held))
        return false;
    items.reserve(m_held.size());
    for (const QString &item : std::as_const(m_held))
        items.push_back(item);
    return true;
}

namespace {

bool holdsNul(QStringView item)
{
    for (const QChar c : item)
        if (c.unicode() == 0)
            return true;
    return false;
}

} // namespace

RecordAnalysis AnalyseRecords(RecordReader &reader)
{
    RecordAnalysis a;
    ItemViews items;
    int c = 0;
    while (reader.nextViews(items)) {
        c = static_cast<int>(items.size());
        if (a.lineCount == 0) {
            a.minColumns = a.maxColumns = c;
        } else {
            a.minColumns = std::min(a.minColumns, c);
            a.maxColumns = std::max(a.maxColumns, c);
        }
        ++a.lineCount;
        // A record no ledger row can take ends the reading at once.
        if (c > tables::kItemCount)
            break;
        for (int i = 0; i < c; ++i) {
            const int limit = ItemCharacterLimit(i + 1);
            // Never more characters than UTF-16 units.
            const QStringView item = items[i];
            const qsizetype length = item.size() <= limit ? item.size()
                                                          : reader.shortenedLength(i).value_or(platform::CharacterCount(item));
            if (length > limit) {
                a.tooLong = ValueTooLong{a.lineCount, i + 1, static_cast<int>(std::min<qsizetype>(length, INT_MAX)),
                                         limit};
                break;
            }
            if (holdsNul(item)) {
                a.badCharacter = BadCharacter{a.lineCount, i + 1, BadCharacter::Kind::Nul};
                break;
            }
        }
        if (a.tooLong || a.badCharacter) {
            // Whether that was the last record: then the counts are whole.
            a.complete = !reader.nextViews(items) && !reader.undecodable();
            a.peakBytes = reader.peakBytes();
            return a;
        }
    }
    if (a.maxColumns <= tables::kItemCount && reader.undecodable())
        a.badCharacter = UndecodableAfter(reader, a.lineCount, c);
    a.complete = a.maxColumns <= tables::kItemCount && !a.badCharacter;
    a.peakBytes = reader.peakBytes();
    return a;
}

QStringList LedgerValues(const QStringList &items)
{
    QStringList values = items.mid(0, tables::kItemCount);
    while (values.size() < tables::kItemCount)
        values.append(kMissingItem);
    return values;
}

// ------------------------------------------------------------------ XML encodings

platform::TextEncoding XmlFileEncoding(QByteArrayView head)
{
    if (const auto mark = platform::ByteOrderMark(head))
        return mark->encoding;
    // The declaration is ASCII in every encoding this reads without a mark.
    static const QRegularExpression declared(
        QStringLiteral("^\\s*<\\?xml[^>]*encoding\\s*=\\s*[\"']([A-Za-z0-9._-]+)[\"']"));
    const QString start = QString::fromLatin1(head.first(std::min<qsizetype>(head.size(), 200)));
    const QString encoding = declared.match(start).captured(1).toLower();
    if (encoding.isEmpty() || encoding == QLatin1String("utf-8") || encoding == QLatin1String("utf8"))
        return platform::TextEncoding::Utf8;
    static const QStringList ansi = {"shift_jis", "shift-jis", "sjis", "x-sjis", "windows-31j", "cp932", "ms932", "ms_kanji"};
    if (ansi.contains(encoding))
        return platform::TextEncoding::Ansi;
    if (encoding == QLatin1String("iso-8859-1") || encoding == QLatin1String("us-ascii"))
        return platform::TextEncoding::Latin1;
    throw XmlReadError("unsupported encoding " + encoding.toStdString());
}

QString DecodeXmlFile(const QByteArray &bytes)
{
    const platform::TextEncoding encoding = XmlFileEncoding(bytes);
    const auto mark = platform::ByteOrderMark(bytes);
    const QByteArrayView body = QByteArrayView(bytes).sliced(mark ? mark->markSize : 0);
    platform::TextDecoder decoder(encoding);
    QString text;
    if (decoder.decode(body, text) != body.size())
        throw XmlReadError("the file's characters do not match its encoding");
    return text;
}

// ------------------------------------------------------------------ XML kinds

namespace {

// The opening markers; a closing one counts only after its opening one, so
// it never decides alone.
const char *const kOpeningMarkers[] = {"<Workbook xmlns=", "<DocumentProperties xmlns=",
                                       "<OfficeDocumentSettings xmlns=", "<ExcelWorkbook xmlns=", "<Styles>",
                                       "<Style ss:ID=", "<Worksheet ss:Name=", "<Table ss:ExpandedColumnCount=",
                                       "<WorksheetOptions xmlns="};

bool holdsMarker(QStringView text)
{
    for (const char *marker : kOpeningMarkers)
        if (text.contains(QLatin1String(marker)))
            return true;
    return false;
}

} // namespace

XmlKind RecognizeXmlKind(const QString &documentText)
{
    return holdsMarker(documentText) ? XmlKind::Spreadsheet : XmlKind::Plain;
}

std::optional<XmlKind> RecognizeXmlKind(QIODevice &file, const std::function<bool(qint64 bytesRead)> &goOn)
{
    qsizetype longest = 0;
    for (const char *marker : kOpeningMarkers)
        longest = std::max<qsizetype>(longest, qstrlen(marker));
    constexpr qint64 kChunk = 1024 * 1024;
    QByteArray window;
    while (!file.atEnd()) {
        if (goOn && !goOn(file.pos()))
            return std::nullopt;
        window += file.read(kChunk);
        // Every marker begins with '<': only there is it looked for.
        const QByteArrayView bytes(window);
        for (qsizetype at = bytes.indexOf('<'); at >= 0; at = bytes.indexOf('<', at + 1)) {
            // The letters the markers' names begin with.
            if (at + 1 >= bytes.size() || !QByteArrayView("WDOEST").contains(bytes[at + 1]))
                continue;
            const QByteArrayView rest = bytes.sliced(at);
            for (const char *marker : kOpeningMarkers)
                if (rest.startsWith(marker))
                    return XmlKind::Spreadsheet;
        }
        window = window.right(longest - 1);
    }
    return XmlKind::Plain;
}

XmlKind RecognizeXmlKind(TextSource &source)
{
    qsizetype longest = 0;
    for (const char *marker : kOpeningMarkers)
        longest = std::max<qsizetype>(longest, qstrlen(marker));
    // A marker may be cut between two pieces: the end of one is kept.
    QString piece;
    QString window;
    while (source.read(piece)) {
        window += piece;
        if (holdsMarker(window))
            return XmlKind::Spreadsheet;
        window = window.right(longest - 1);
    }
    return XmlKind::Plain;
}

// ------------------------------------------------------------------ XML walks

// What a walk over the document's elements makes of them. Levels count from
// the root (1).
class XmlRecordReader::Walk {
public:
    explicit Walk(RecordLimits limits) : m_limits(limits) {}
    virtual ~Walk() = default;
    virtual void start(int level, const QXmlStreamReader &reader) = 0;
    virtual void text(int level, const QXmlStreamReader &reader) = 0;
    virtual void end(int level) = 0;
    virtual bool usable() const = 0;
    // The document cannot be used, whatever follows.
    virtual bool refused() const { return false; }

    // A record made: blank ones first, then the one waiting.
    bool take(QStringList &items, bool &cut)
    {
        if (m_blankRecords > 0) {
            --m_blankRecords;
            items.clear();
            cut = false;
            return true;
        }
        if (!m_ready)
            return false;
        m_ready = false;
        items.swap(m_record);
        m_record.clear();
        cut = m_cut;
        m_cut = false;
        return true;
    }

protected:
    // Items past the limit are counted, not kept.
    void addItem(QStringList &items, QString value)
    {
        if (m_limits.items > 0 && items.size() >= m_limits.items) {
            if (items.size() == m_limits.items)
                items.append(QString());
            m_itemsCut = true;
            return;
        }
        items.append(std::move(value));
    }
    void ready(QStringList &items)
    {
        m_record.swap(items);
        items.clear();
        m_ready = true;
        m_cut = m_itemsCut;
        m_itemsCut = false;
    }

    RecordLimits m_limits;
    qsizetype m_blankRecords = 0;
    bool m_itemsCut = false;

private:
    QStringList m_record;
    bool m_ready = false;
    bool m_cut = false;
};

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// Text that counts as a node: not only blanks between elements.
bool isTextNode(const QXmlStreamReader &reader) { return reader.isCDATA() || !reader.isWhitespace(); }

// The plain kind: the root's children are records, a record's children its
// items, an item holds text (empty elements at most).
class PlainWalk : public XmlRecordReader::Walk {
public:
    using Walk::Walk;

    void start(int level, const QXmlStreamReader &) override
    {
        if (level == 2) {
            m_rootHasChildren = true;
            m_items.clear();
            m_recordHasChildren = false;
            m_lastWasText = false;
        } else if (level == 3) {
            m_recordHasChildren = true;
            m_lastWasText = false;
            m_itemText.clear();
            m_itemWords.clear();
            m_itemHasElement = false;
        } else if (level == 4) {
            m_itemHasElement = true;
        } else if (level >= 5) {
            m_usable = false; // an item holding an element with content
        }
    }

    void text(int level, const QXmlStreamReader &reader) override
    {
        const bool node = isTextNode(reader);
        if (level == 1) {
            if (node) {
                m_rootHasChildren = true;
                m_usable = false; // a record without items
            }
        } else if (level == 2) {
            if (!node)
                return;
            m_recordHasChildren = true;
            if (m_lastWasText && !m_items.isEmpty() && !m_itemsCut)
                m_items.last() += reader.text();
            else
                addItem(m_items, reader.text().toString());
            m_lastWasText = true;
        } else if (level == 3) {
            // An item's own blanks are its value; blanks around an empty
            // element inside it are layout.
            m_itemText += reader.text();
            if (node)
                m_itemWords += reader.text();
        } else if (node) {
            m_usable = false;
        }
    }

    void end(int level) override
    {
        if (level == 3) {
            addItem(m_items, m_itemHasElement ? m_itemWords : m_itemText);
        } else if (level == 2) {
            if (!m_recordHasChildren)
                m_usable = false;
            if (m_usable)
                ready(m_items);
        }
    }

    bool usable() const override { return m_usable && m_rootHasChildren; }
    bool refused() const override { return !m_usable; }

private:
    bool m_usable = true;
    bool m_rootHasChildren = false;
    bool m_recordHasChildren = false;
    bool m_lastWasText = false;
    bool m_itemHasElement = false;
    QStringList m_items;
    QString m_itemText;
    QString m_itemWords;
};

// The spreadsheet kind: the rows of the first worksheet's table.
// Excel's last column (XFD) and last row. The empty cells a worksheet skips
// are filled in, so a few bytes of ss:Index can ask for many cells: a
// document that skips over a million cells, and far more than it holds, is
// refused, not read.
constexpr int kLastSheetColumn = 16384;
constexpr int kLastSheetRow = 1048576;
constexpr qsizetype kFreelyFilledCells = 1'000'000;
constexpr qsizetype kFilledPerCell = 64;

// An ss: attribute's whole number; 0 when it is missing or not a number.
int numberAttribute(const QXmlStreamReader &reader, QLatin1String name)
{
    for (const QXmlStreamAttribute &a : reader.attributes())
        if (a.name() == name) {
            bool ok = false;
            const int n = a.value().toInt(&ok);
            return ok ? n : 0;
        }
    return 0;
}

class SpreadsheetWalk : public XmlRecordReader::Walk {
public:
    using Walk::Walk;

    void start(int level, const QXmlStreamReader &reader) override
    {
        const QStringView name = reader.name();
        if (level == 2 && name == QLatin1String("Worksheet") && !m_sheetSeen) {
            m_sheetSeen = m_inSheet = true;
        } else if (level == 3 && m_inSheet && name == QLatin1String("Table") && !m_tableSeen) {
            m_tableSeen = m_inTable = true;
        } else if (level == 4 && m_inTable && name == QLatin1String("Row")) {
            startRow(numberAttribute(reader, QLatin1String("Index")));
        } else if (level == 5 && m_inRow && name == QLatin1String("Cell")) {
            startCell(numberAttribute(reader, QLatin1String("Index")), numberAttribute(reader, QLatin1String("MergeAcross")));
        } else if (level == 6 && m_inCell && name == QLatin1String("Data")) {
            m_dataLevel = level;
            m_value.clear(); // the last Data element of a cell holds its value
        }
    }

    void text(int level, const QXmlStreamReader &reader) override
    {
        if (m_dataLevel > 0 && level >= m_dataLevel)
            m_value += reader.text();
    }

    void end(int level) override
    {
        if (level == m_dataLevel) {
            m_dataLevel = 0;
        } else if (level == 5 && m_inCell) {
            m_inCell = false;
            addItem(m_items, m_value);
            // A merged cell covers the columns after it.
            fill(m_column + m_mergeAcross);
        } else if (level == 4 && m_inRow) {
            m_inRow = false;
            ready(m_items);
        } else if (level == 3 && m_inTable) {
            m_inTable = false;
        } else if (level == 2 && m_inSheet) {
            m_inSheet = false;
        }
    }

    bool usable() const override { return m_tableSeen; }

private:
    void startRow(int index)
    {
        // ss:Index counts from 1 and never goes back: the rows it skips are
        // blank rows of the sheet.
        if (index > kLastSheetRow)
            throw XmlReadError("a row lies beyond the last row of a worksheet");
        if (index > m_row + 1)
            m_blankRecords += index - m_row - 1;
        m_row = std::max(m_row + 1, index);
        m_inRow = true;
        m_items.clear();
        m_column = 0;
    }

    void startCell(int index, int mergeAcross)
    {
        m_inCell = true;
        m_value.clear();
        ++m_cells;
        if (index > kLastSheetColumn || mergeAcross < 0 || std::max<qsizetype>(index, m_column + 1) + mergeAcross > kLastSheetColumn)
            throw XmlReadError("a cell lies beyond the last column of a worksheet");
        // A cell without ss:Index follows the one before.
        if (index > m_column + 1)
            fill(index - 1);
        m_mergeAcross = mergeAcross;
        ++m_column;
    }

    // Empty items up to this column.
    void fill(qsizetype column)
    {
        if (column <= m_column)
            return;
        m_filled += column - m_column;
        if (m_filled > kFreelyFilledCells && m_filled > kFilledPerCell * m_cells)
            throw XmlReadError("the worksheet skips too many cells to be read");
        while (m_column < column) {
            addItem(m_items, QString());
            ++m_column;
            if (m_itemsCut) {
                m_column = column; // counted, not kept
                break;
            }
        }
    }

    bool m_sheetSeen = false, m_inSheet = false;
    bool m_tableSeen = false, m_inTable = false;
    bool m_inRow = false;
    bool m_inCell = false;
    int m_dataLevel = 0;
    int m_row = 0;         // the sheet's row number of the row read last
    qsizetype m_column = 0; // columns of the row so far
    int m_mergeAcross = 0;
    qsizetype m_cells = 0, m_filled = 0;
    QStringList m_items;
    QString m_value;
};

} // namespace

// ------------------------------------------------------------------ after the root

namespace {

// What may follow the root element: blanks, comments and processing
// instructions. A reader given its text in pieces reports the document's
// end as soon as the root closes; what comes after is looked at here.
class AfterRoot {
public:
    // False at anything else.
    bool feed(QStringView text)
    {
        for (const QChar c : text) {
            switch (m_state) {
            case State::Blank:
                if (c == u'<') {
                    m_state = State::Open;
                    m_mark.clear();
                } else if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') {
                    return false;
                }
                break;
            case State::Open:
                m_mark += c;
                if (m_mark == QLatin1String("?")) {
                    m_state = State::Instruction;
                    m_last = QChar();
                } else if (m_mark == QLatin1String("!--")) {
                    m_state = State::Comment;
                    m_last = m_beforeLast = QChar();
                } else if (!QLatin1String("!--").startsWith(m_mark)) {
                    return false;
                }
                break;
            case State::Comment:
                // Ends at "-->"; "--" is allowed nowhere else.
                if (m_beforeLast == u'-' && m_last == u'-') {
                    if (c != u'>')
                        return false;
                    m_state = State::Blank;
                }
                m_beforeLast = m_last;
                m_last = c;
                break;
            case State::Instruction:
                if (m_last == u'?' && c == u'>')
                    m_state = State::Blank;
                m_last = c;
                break;
            }
        }
        return true;
    }
    bool finished() const { return m_state == State::Blank; }

private:
    enum class State { Blank, Open, Comment, Instruction };
    State m_state = State::Blank;
    QString m_mark;
    QChar m_last, m_beforeLast;
};

} // namespace

// ------------------------------------------------------------------ XmlRecordReader

XmlRecordReader::XmlRecordReader(TextSource &source, XmlKind kind, RecordLimits limits)
    : m_source(source), m_limits(limits), m_reader(std::make_unique<QXmlStreamReader>())
{
    if (kind == XmlKind::Spreadsheet)
        m_walk = std::make_unique<SpreadsheetWalk>(limits);
    else
        m_walk = std::make_unique<PlainWalk>(limits);
}

XmlRecordReader::~XmlRecordReader() = default;

bool XmlRecordReader::usable() const { return m_finished && m_walk->usable(); }

bool XmlRecordReader::next(QStringList &items)
{
    for (;;) {
        if (m_walk->refused())
            return false;
        if (m_walk->take(items, m_cut)) {
            ++m_count;
            qsizetype held = m_piece.capacity() * 2;
            for (const QString &item : items)
                held += item.capacity() * 2;
            m_peakBytes = std::max(m_peakBytes, held);
            return true;
        }
        if (m_finished || !readToken())
            return false;
    }
}

// One token more; false at the end of the document.
bool XmlRecordReader::readToken()
{
    QXmlStreamReader &reader = *m_reader;
    const QXmlStreamReader::TokenType token = reader.readNext();
    if (reader.error() == QXmlStreamReader::PrematureEndOfDocumentError && !m_sourceDone) {
        // The reader has used what it was given: the next piece of the file.
        // A piece that ends in "]" waits for the next: the reader misses a
        // "]]>" in text when a piece ends inside it.
        if (m_source.read(m_piece)) {
            m_piece.prepend(m_heldBack);
            m_heldBack.clear();
            while (m_piece.endsWith(QLatin1Char(']')) && m_heldBack.size() < 2) {
                m_heldBack.prepend(QLatin1Char(']'));
                m_piece.chop(1);
            }
        } else {
            m_piece = std::exchange(m_heldBack, QString());
            m_sourceDone = true;
        }
        if (!m_piece.isEmpty())
            reader.addData(m_piece);
        return true;
    }
    switch (token) {
    case QXmlStreamReader::DTD:
        throw XmlReadError("the file declares a document type");
    case QXmlStreamReader::EntityReference:
        throw XmlReadError("the file refers to an undeclared entity");
    case QXmlStreamReader::StartElement:
        if (m_level == 0) {
            if (m_seenRoot)
                throw XmlReadError("the file has more than one root element");
            m_seenRoot = true;
        }
        ++m_level;
        m_walk->start(m_level, reader);
        break;
    case QXmlStreamReader::EndElement:
        m_walk->end(m_level);
        --m_level;
        break;
    case QXmlStreamReader::Characters:
        if (m_level > 0)
            m_walk->text(m_level, reader);
        break;
    default:
        break;
    }
    if (reader.hasError())
        throw XmlReadError(QStringLiteral("line %1, column %2: %3")
                               .arg(reader.lineNumber())
                               .arg(reader.columnNumber())
                               .arg(reader.errorString())
                               .toStdString());
    if (reader.atEnd() || token == QXmlStreamReader::EndDocument) {
        if (!m_seenRoot)
            throw XmlReadError("the file has no root element");
        AfterRoot rest;
        if (!rest.feed(std::exchange(m_heldBack, QString())))
            throw XmlReadError("extra content at end of document");
        while (!m_sourceDone && m_source.read(m_piece))
            if (!rest.feed(m_piece))
                throw XmlReadError("extra content at end of document");
        m_sourceDone = true;
        if (!rest.finished())
            throw XmlReadError("extra content at end of document");
        m_finished = true;
        return false;
    }
    return true;
}

// ------------------------------------------------------------------ whole documents

namespace {

class StringSource : public TextSource {
public:
    explicit StringSource(const QString &text) : m_text(text) {}
    bool read(QString &piece) override
    {
        if (m_given)
            return false;
        m_given = true;
        piece = m_text;
        return !piece.isEmpty();
    }

private:
    const QString &m_text;
    bool m_given = false;
};

} // namespace

XmlRecords ReadXmlRecords(const QString &documentText)
{
    XmlRecords out;
    out.kind = RecognizeXmlKind(documentText);
    StringSource source(documentText);
    XmlRecordReader reader(source, out.kind);
    QStringList items;
    while (reader.next(items)) {
        out.lines += JoinCsvItems(items);
        out.lines += kCrLf;
    }
    out.usable = reader.usable();
    out.count = out.usable ? reader.count() : 0;
    if (!out.usable)
        out.lines.clear();
    return out;
}

} // namespace transfer
