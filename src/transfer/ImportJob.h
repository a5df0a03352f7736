#pragma once

#include "platform/data/Database.h"
#include "platform/text/TextDecoder.h"
#include "transfer/ImportFormats.h"
#include "transfer/JobProgress.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

// The import of a CSV or XML file into a new ledger table, free of any
// window: the file read as a stream, once to learn what it holds and once
// more to write its records in one batch.
namespace transfer {

// A file to import or convert, and what reading it learned.
struct ImportFile {
    enum class Format { Csv, Xml };
    QString path;
    Format format = Format::Csv;
    // XML: the kind RecognizeXmlFile found.
    XmlKind xmlKind = XmlKind::Unrecognised;
    // CSV: the encoding a complete reading settled on; later readings keep it.
    std::optional<platform::TextEncoding> encoding;
};

// The records of an import file for one reading from its start: a piece of
// the file and one record held at a time. A CSV file is decoded as
// platform::TextFileReader decodes it; an XML file in its own encoding
// (XmlFileEncoding).
class FileRecords : public RecordReader {
public:
    // Throws platform::FileError when the file cannot be opened, and for an
    // XML file XmlReadError when its encoding cannot be read.
    FileRecords(const ImportFile &file, RecordLimits limits, Progress *progress = nullptr);
    ~FileRecords() override;

    // XML: throws XmlReadError for a document that does not parse.
    bool next(QStringList &items) override;
    bool nextViews(ItemViews &items) override;
    bool cut() const override;
    std::optional<qsizetype> shortenedLength(int item) const override;
    qsizetype peakBytes() const override;
    bool undecodable() const override;
    bool lineEnded() const override;

    bool cancelled() const;
    // CSV: the file must be read again as Windows-31J (TextFileReader).
    bool restartAsAnsi() const;
    platform::TextEncoding encoding() const;
    // XML: whether the document can be used (XmlRecordReader::usable).
    bool usable() const;

    // The file's characters, a piece at a time, as the progress hears.
    class Source;

private:
    std::unique_ptr<Source> m_source;
    std::unique_ptr<CsvRecordReader> m_csv;
    std::unique_ptr<XmlRecordReader> m_xml;
    int m_records = 0;
};

// Reads an XML file once for its kind (ImportFile::xmlKind). False when the
// progress said stop. Throws XmlReadError (an encoding that cannot be read)
// and platform::FileError.
bool RecognizeXmlFile(ImportFile &file, Progress *progress = nullptr);

// The analysis of an import file, with no more held than kLedgerRecordLimits
// lets a record keep; settles a CSV file's encoding. An XML file's kind must
// be known. XML: throws XmlReadError for a document that does not parse.
struct FileAnalysis {
    RecordAnalysis records;
    bool usable = true; // XML: whether the document can be used
};
FileAnalysis AnalyseFile(ImportFile &file, Progress *progress = nullptr);

// A CSV file's text whole: decoded as platform::DecodeTextFile does. Throws
// platform::FileError and platform::UndecodableText.
QString ReadCsvFile(const QString &path);
// An XML file's text whole, decoded as DecodeXmlFile does. A file that
// cannot be read throws XmlReadError, like one that does not parse.
QString ReadXmlFile(const QString &path);

// Hands the rows of one import to the database: all of them in one
// transaction, as platform::BatchWriter::run does.
using BatchInsert = std::function<platform::BatchResult(const platform::BatchRows &rows,
                                                        const platform::BatchProgress &progress)>;
// Into a table of the connection through one prepared INSERT.
BatchInsert InsertInto(platform::Connection &connection, const QString &tableName, const QStringList &fieldNames);

struct ImportOutcome {
    long long rows = 0;
    bool cancelled = false; // nothing was kept
};

// A file that no longer reads as it did when it was analysed.
class ImportFileChanged : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One record per record of the reader, `lineCount` records as the analysis
// counted them: the fifteen values of each are its items, filled up with
// kMissingItem. All or nothing: a refusal throws platform::BatchError
// naming the line (its row()), a cancel from the progress or a termination
// request (KeepGoing) keeps nothing.
ImportOutcome RunImport(RecordReader &records, int lineCount, const BatchInsert &insert, Progress *progress = nullptr);
// The same for the lines of a CSV text.
ImportOutcome RunImport(const QString &text, int lineCount, const BatchInsert &insert, Progress *progress = nullptr);
// The same for an analysed file, read again. Throws ImportFileChanged when
// it no longer reads as it did (the batch is then not kept).
ImportOutcome RunImport(const ImportFile &file, int lineCount, const BatchInsert &insert, Progress *progress = nullptr);

// What became of the table an import created when the import was taken back.
enum class ImportedTable {
    Dropped,      // and its settings file removed
    KeptWithRows, // another user has committed rows into it
    KeptInUse,    // another user writes it or has it open
    KeptRefused,  // the database refused the drop for another reason
};

// Takes back the table an import created, once the import's own rows are
// rolled back: drops it and removes its settings file only while nobody
// else has put anything into it or has it in use (platform::DropTableIfUnused).
// Otherwise the table and its settings file stay as they are.
ImportedTable DropImportedTable(platform::Connection &connection, const QString &tableName,
                                const QString &settingsFile);

} // namespace transfer
