#pragma once

#include "platform/text/TextDecoder.h"
#include "tables/LedgerLayout.h"
#include "transfer/CsvDialect.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

class QIODevice;
class QXmlStreamReader;

// Reading the exchange files for an import or a conversion, free of any
// window: records one at a time from a CSV text (read as CsvDialect.h reads
// it) or from the two kinds of XML file, and the column analysis of an
// import. Nothing here holds more than a record and a piece of the file.
namespace transfer {

// What fills the text items of a ledger row that a short line lacks.
inline const QString kMissingItem = QStringLiteral("読込み情報なし");

// Item 1 holds 60 characters, the other items 120.
int ItemCharacterLimit(int item);
// What the import's reading keeps of a record: one item more than a ledger
// row has, and enough of an item to know it is longer than any item holds.
constexpr RecordLimits kLedgerRecordLimits{tables::kItemCount, 2 * 120 + 1};

// Records one at a time, wherever they come from.
class RecordReader {
public:
    virtual ~RecordReader() = default;
    // The next record's items; false at the end, or where the reading
    // stopped (bytes that cannot be decoded, a document that cannot be used).
    virtual bool next(QStringList &items) = 0;
    // The same as views (ItemViews); a reader that holds its record whole
    // gives them without copies.
    virtual bool nextViews(ItemViews &items);
    // Of the record given last: whether it held more items than the limits
    // let it keep (one more, empty, item marks it), and the whole length in
    // characters of an item it kept only the start of.
    virtual bool cut() const { return false; }
    virtual std::optional<qsizetype> shortenedLength(int item) const
    {
        Q_UNUSED(item);
        return std::nullopt;
    }
    // The most bytes of the file's text held at once.
    virtual qsizetype peakBytes() const { return 0; }
    // Once next() gave false: whether it stopped at bytes that cannot be
    // decoded, and whether the record given last ended with its line end
    // (if not, the bytes lie in that record's last item).
    virtual bool undecodable() const { return false; }
    virtual bool lineEnded() const { return true; }

private:
    QStringList m_held; // the record nextViews() gives views of
};

// The records of a CSV text held in memory.
class CsvTextRecords : public RecordReader {
public:
    explicit CsvTextRecords(const QString &text, RecordLimits limits = {}) : m_reader(text, limits) {}
    bool next(QStringList &items) override { return m_reader.next(items); }
    bool nextViews(ItemViews &items) override { return m_reader.nextViews(items); }
    bool cut() const override { return m_reader.cut(); }
    std::optional<qsizetype> shortenedLength(int item) const override { return m_reader.shortenedLength(item); }
    bool lineEnded() const override { return m_reader.lineEnded(); }

private:
    CsvRecordReader m_reader;
};

// --------------------------------------------------------------------- analysis

// The first value that is too long for its column (an import would be
// refused by the database there).
struct ValueTooLong {
    int line = 0;   // from 1
    int item = 0;   // from 1
    int length = 0; // characters
    int limit = 0;
};
// A character the database must not receive: bytes that cannot be decoded,
// or NUL.
struct BadCharacter {
    enum class Kind { Undecodable, Nul };
    int line = 0; // from 1
    int item = 0; // from 1
    Kind kind = Kind::Undecodable;
};
// What the analysis learns of the records. It stops at the first record
// that cannot be imported (more than fifteen items, a value too long, a bad
// character): the counts are then those up to that record.
struct RecordAnalysis {
    int lineCount = 0;
    int minColumns = 0;
    int maxColumns = 0;
    std::optional<ValueTooLong> tooLong;
    std::optional<BadCharacter> badCharacter;
    bool complete = false;    // the counts are of the whole file
    bool cancelled = false;   // the progress said stop
    qsizetype peakBytes = 0;  // the most the reading held at once
};
// Where the bytes a reader stopped at lie: after `records` records, the
// last of them with `lastItems` items.
BadCharacter UndecodableAfter(const RecordReader &reader, int records, int lastItems);

RecordAnalysis AnalyseRecords(const QString &text);
// The reader should keep no more than kLedgerRecordLimits.
RecordAnalysis AnalyseRecords(RecordReader &reader);

// The fifteen values of a ledger row for one record's items.
QStringList LedgerValues(const QStringList &items);

// --------------------------------------------------------------------- XML

// A file that is not well-formed XML, cannot be decoded, or declares a
// document type (never expanded, never followed outside the file).
class XmlReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The encoding an XML file is read in, from its first bytes: a byte-order
// mark, else the declared encoding (UTF-8, UTF-16, Shift_JIS and its
// aliases read as Windows-31J, ISO-8859-1, US-ASCII), else UTF-8. Throws
// XmlReadError for any other declared encoding.
platform::TextEncoding XmlFileEncoding(QByteArrayView head);
// A whole XML file's bytes decoded so. Throws XmlReadError.
QString DecodeXmlFile(const QByteArray &bytes);

enum class XmlKind { Unrecognised = 0, Spreadsheet = 1, Plain = 2 };

// The spreadsheet kind is known by the markers an Excel XML spreadsheet
// carries anywhere in its text; anything else is taken as the plain kind.
XmlKind RecognizeXmlKind(const QString &documentText);
// The same over a text read in pieces; it stops at the first marker.
XmlKind RecognizeXmlKind(TextSource &source);
// The same over a file's bytes, read from its start, where its encoding
// gives ASCII one byte of its own (UTF-8, Windows-31J, ISO-8859-1): no
// byte of a marker can lie inside another character there. `goOn` hears
// the bytes read; nullopt when it said stop.
std::optional<XmlKind> RecognizeXmlKind(QIODevice &file, const std::function<bool(qint64 bytesRead)> &goOn);

// The records of an XML document, walked as it is read, building no tree:
// one per record (plain kind) or per row of the first worksheet's table
// (spreadsheet kind). A spreadsheet row's cells keep their columns: a cell
// written with ss:Index stands in that column, one with ss:MergeAcross="n"
// takes n + 1 columns (its value in the first, the rest empty), and every
// written cell, empty or not, is an item; a row that ss:Index on the next
// row skips is a record without items. Throws XmlReadError for a text that
// does not parse.
class XmlRecordReader : public RecordReader {
public:
    XmlRecordReader(TextSource &source, XmlKind kind, RecordLimits limits = {});
    ~XmlRecordReader() override;

    bool next(QStringList &items) override;
    bool cut() const override { return m_cut; }
    qsizetype peakBytes() const override { return m_peakBytes; }
    // Once next() gave false: whether the document can be used. Plain kind:
    // the root holds records, every record at least one item and no item an
    // element with content (reading stops at the first that breaks this).
    // Spreadsheet kind: the first worksheet holds a table.
    bool usable() const;
    int count() const { return m_count; }

    class Walk;

private:
    bool readToken();

    TextSource &m_source;
    std::unique_ptr<Walk> m_walk;
    RecordLimits m_limits;
    std::unique_ptr<QXmlStreamReader> m_reader;
    QString m_piece;
    QString m_heldBack; // "]" at a piece's end, given with the next
    bool m_sourceDone = false;
    bool m_finished = false;
    bool m_cut = false;
    int m_level = 0;
    bool m_seenRoot = false;
    int m_count = 0;
    qsizetype m_peakBytes = 0;
};

// A whole document's records as CSV text, for callers that hold the text
// anyway: one line per record, each ending with CR LF, items written by
// JoinCsvItems, so that every value comes back whole.
struct XmlRecords {
    XmlKind kind = XmlKind::Unrecognised;
    bool usable = false; // when false, `lines` is empty
    int count = 0;
    QString lines;
};
XmlRecords ReadXmlRecords(const QString &documentText);

} // namespace transfer
