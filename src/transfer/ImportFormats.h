#pragma once

#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

// Reading the exchange files for an import or a conversion, free of any
// window: the column analysis of CSV records (read as CsvDialect.h reads
// them), and the two kinds of XML file turned into the same records.
namespace transfer {

// What fills the text items of a ledger row that a short line lacks.
inline const QString kMissingItem = QStringLiteral("読込み情報なし");

// What the analysis learns of the records, and the first value that is too
// long for its column (an import would be refused by the database there).
struct ValueTooLong {
    int line = 0;   // from 1
    int item = 0;   // from 1
    int length = 0; // characters
    int limit = 0;
};
struct RecordAnalysis {
    int lineCount = 0;
    int minColumns = 0;
    int maxColumns = 0;
    std::optional<ValueTooLong> tooLong;
};
// Item 1 holds 60 characters, the other items 120.
int ItemCharacterLimit(int item);
RecordAnalysis AnalyseRecords(const QString &text);

// The fifteen values of a ledger row for one record's items.
QStringList LedgerValues(const QStringList &items);

// --------------------------------------------------------------------- XML

// A file that is not well-formed XML, cannot be decoded, or declares a
// document type (never expanded, never followed outside the file).
class XmlReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes an XML file's bytes: a byte-order mark, else the declared
// encoding (UTF-8, UTF-16, Shift_JIS and its aliases), else UTF-8.
QString DecodeXmlFile(const QByteArray &bytes);

enum class XmlKind { Unrecognised = 0, Spreadsheet = 1, Plain = 2 };

// The spreadsheet kind is known by the markers an Excel XML spreadsheet
// carries; anything else is taken as the plain kind.
XmlKind RecognizeXmlKind(const QString &documentText);

// The records of an XML document as CSV text the import and the conversion
// read like a CSV file: one line per record (plain kind) or per row of the
// first worksheet (spreadsheet kind), each line ending with CR LF, items
// written by JoinCsvItems, so that every value comes back whole.
struct XmlRecords {
    XmlKind kind = XmlKind::Unrecognised;
    // Plain kind: the root holds records, every record at least one item and
    // no item an element with content. Spreadsheet kind: the first
    // worksheet holds a table. When false, `lines` is empty.
    bool usable = false;
    int count = 0;
    QString lines;
};
// Walks the document once, building no tree. A spreadsheet cell's ss:Index
// and an empty cell keep their column; empty cells at the end of a row are
// dropped. Throws XmlReadError for a text that does not parse. The text is
// taken over and let go as soon as it is read, so that a caller that moves
// it in does not hold it twice.
XmlRecords ReadXmlRecords(QString documentText);

} // namespace transfer
