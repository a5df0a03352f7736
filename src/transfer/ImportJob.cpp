/*
 * Reads an import file as a stream of records and writes them to a new table in one batch.
 * FileRecords puts a CSV or XML reader over one Source, which decodes the file a piece at a time
 * and tells the progress how far it is, using a record count that FileRecords keeps. AnalyseFile
 * reads the file once; when the CSV decoder asks, it starts again as Ansi, and it keeps the
 * encoding it settles on in the ImportFile. RunImport then reads the file again with that encoding
 * and throws ImportFileChanged as soon as the second reading differs from what the analysis
 * counted. The file also holds whole-file readers and DropImportedTable, which takes back a table
 * the import created.
 */
#include "transfer/ImportJob.h"

#include "platform/Files.h"
#include "platform/data/TableDrop.h"
#include "platform/text/StringList.h"
#include "tables/LedgerLayout.h"
#include "transfer/CsvDialect.h"
#include "transfer/ImportFormats.h"

#include <QFile>

namespace transfer {

// ------------------------------------------------------------------ reading a file

// The file's characters a piece at a time, telling the progress how far the
// reading is.
class FileRecords::Source : public TextSource {
public:
    // `records` points at the owner's count, so the progress hears how many records were read
    // without Source knowing its owner. The pointee must outlive the Source: FileRecords passes
    // its own m_records, and RecognizeXmlFile passes a local that stays 0.
    Source(const QString &path, std::optional<platform::TextEncoding> encoding, Progress *progress,
           const int *records)
        : m_reader(path, encoding), m_progress(progress), m_records(records)
    {
    }

    bool read(QString &piece) override
    {
        // Once stopped, it stays stopped: later calls neither ask the progress again nor read
        // further.
        if (m_cancelled)
            return false;
        // The progress is asked before each piece, with bytes read, file size and records given so
        // far. A stop looks like the end of the text to the reader; callers tell the two apart
        // through m_cancelled (cancelled()).
        if (m_progress && !m_progress->reading(m_reader.position(), m_reader.size(), *m_records)) {
            m_cancelled = true;
            return false;
        }
        // False here also covers a decoding failure; m_reader.failed() tells that case apart from
        // a real end.
        return m_reader.read(piece);
    }

    platform::TextFileReader m_reader;
    Progress *m_progress;
    const int *m_records;
    bool m_cancelled = false;
};

namespace {

// Only the first 256 bytes are read, which must hold any byte-order mark or XML declaration.
// XmlFileEncoding throws XmlReadError for a declared encoding it does not read, and a file that
// cannot be opened is reported the same way.
std::optional<platform::TextEncoding> xmlEncoding(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw XmlReadError(file.errorString().toStdString());
    return XmlFileEncoding(file.read(256));
}

} // namespace

FileRecords::FileRecords(const ImportFile &file, RecordLimits limits, Progress *progress)
{
    if (file.format == ImportFile::Format::Xml) {
        // The Source is made before the reader because the reader keeps a reference to it.
        // m_source is declared before m_csv and m_xml, so it is destroyed after them.
        m_source = std::make_unique<Source>(file.path, xmlEncoding(file.path), progress, &m_records);
        m_xml = std::make_unique<XmlRecordReader>(*m_source, file.xmlKind, limits);
    } else {
        // file.encoding is empty on a first reading, and the TextFileReader then chooses. After
        // AnalyseFile it holds the settled encoding, so the second reading decodes in the same
        // way.
        m_source = std::make_unique<Source>(file.path, file.encoding, progress, &m_records);
        m_csv = std::make_unique<CsvRecordReader>(*m_source, limits);
    }
}

FileRecords::~FileRecords() = default;

bool FileRecords::next(QStringList &items)
{
    // A record is counted only once it is given, so the progress always hears the number of
    // records already handed out.
    const bool more = m_xml ? m_xml->next(items) : m_csv->next(items);
    if (more)
        ++m_records;
    else if (m_xml && m_source->m_reader.failed())
        throw XmlReadError("the file's characters do not match its encoding");
    return more;
}

bool FileRecords::nextViews(ItemViews &items)
{
    // The XML reader gives no views. The base class fills them through this object's next(), so
    // counting and the decoding check happen once, there.
    if (m_xml)
        return RecordReader::nextViews(items); // through next()
    const bool more = m_csv->nextViews(items);
    if (more)
        ++m_records;
    return more;
}

bool FileRecords::cut() const { return m_xml ? m_xml->cut() : m_csv->cut(); }
std::optional<qsizetype> FileRecords::shortenedLength(int item) const
{
    return m_xml ? m_xml->shortenedLength(item) : m_csv->shortenedLength(item);
}
qsizetype FileRecords::peakBytes() const
{
    // The Source holds one piece of the file on top of whatever the reader holds, so a piece's
    // bytes are added.
    return platform::TextFileReader::kPieceBytes + (m_xml ? m_xml->peakBytes() : m_csv->peakBytes());
}
bool FileRecords::undecodable() const { return m_source->m_reader.failed(); }
// XML records have no line ends, so an XML reading always counts as line-ended.
bool FileRecords::lineEnded() const { return m_xml || m_csv->lineEnded(); }
bool FileRecords::cancelled() const { return m_source->m_cancelled; }
bool FileRecords::restartAsAnsi() const { return m_source->m_reader.restartAsAnsi(); }
platform::TextEncoding FileRecords::encoding() const { return m_source->m_reader.encoding(); }
// A CSV file is always usable; only the XML reader judges its document.
bool FileRecords::usable() const { return !m_xml || m_xml->usable(); }

bool RecognizeXmlFile(ImportFile &file, Progress *progress)
{
    const std::optional<platform::TextEncoding> encoding = xmlEncoding(file.path);
    // In UTF-16 every ASCII marker character takes two bytes, so the byte scan could not find the
    // markers; those files are decoded instead.
    if (encoding != platform::TextEncoding::Utf16LE && encoding != platform::TextEncoding::Utf16BE) {
        // The markers are looked for in the bytes, which is far quicker
        // than decoding them.
        QFile bytes(file.path);
        if (!bytes.open(QIODevice::ReadOnly))
            throw XmlReadError(bytes.errorString().toStdString());
        const qint64 size = bytes.size();
        // The progress hears bytes read against the file size, and 0 records, since no records are
        // read here.
        const std::optional<XmlKind> kind = RecognizeXmlKind(bytes, [&](qint64 read) {
            return !progress || progress->reading(read, size, 0);
        });
        // Empty only when the progress said stop; the kind is then left as it was.
        if (!kind)
            return false;
        file.xmlKind = *kind;
        return true;
    }
    int none = 0;
    FileRecords::Source source(file.path, encoding, progress, &none);
    const XmlKind kind = RecognizeXmlKind(source);
    // The stop is checked before the failure, so a cancel is never reported as a file that does
    // not match its encoding.
    if (source.m_cancelled)
        return false;
    if (source.m_reader.failed())
        throw XmlReadError("the file's characters do not match its encoding");
    file.xmlKind = kind;
    return true;
}

FileAnalysis AnalyseFile(ImportFile &file, Progress *progress)
{
    for (;;) {
        // Each pass opens a fresh FileRecords at the file's start, using whatever file.encoding
        // holds at that moment.
        FileRecords records(file, kLedgerRecordLimits, progress);
        FileAnalysis analysis;
        RecordAnalysis &a = analysis.records;
        a = AnalyseRecords(records);
        a.cancelled = records.cancelled();
        // The pass that asked for a restart is thrown away whole, counts included, before anything
        // of it is used.
        if (records.restartAsAnsi()) {
            // Not UTF-8 after all: the whole file again, as Windows-31J.
            file.encoding = platform::TextEncoding::Ansi;
            // The next pass starts from the file's start with the encoding now set.
            continue;
        }
        // A record no row can take ends the reading before the end.
        const bool refused = a.tooLong || a.badCharacter || a.maxColumns > tables::kItemCount;
        // A refused file is reported as usable so that the caller reports the refusal itself
        // rather than an unusable document.
        analysis.usable = refused || records.usable();
        // The encoding is kept only after a complete, accepted, uncancelled CSV reading;
        // RunImport's second reading depends on it.
        if (!refused && !a.cancelled && file.format == ImportFile::Format::Csv)
            file.encoding = records.encoding();
        return analysis;
    }
}

// ------------------------------------------------------------------ whole files

namespace {

// An empty `error` means success. An open failure returns no bytes; a read error keeps the bytes
// read so far, but both callers throw whenever `error` is set.
QByteArray readWhole(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return {};
    }
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        *error = file.errorString();
    return bytes;
}

} // namespace

QString ReadCsvFile(const QString &path)
{
    QString error;
    const QByteArray bytes = readWhole(path, &error);
    if (!error.isEmpty())
        throw platform::FileError(path, error);
    return platform::DecodeTextFile(bytes);
}

QString ReadXmlFile(const QString &path)
{
    QString error;
    const QByteArray bytes = readWhole(path, &error);
    if (!error.isEmpty())
        throw XmlReadError(error.toStdString());
    return DecodeXmlFile(bytes);
}

// ------------------------------------------------------------------ writing the records

BatchInsert InsertInto(platform::Connection &connection, const QString &tableName, const QStringList &fieldNames)
{
    // The connection is captured by reference and must outlive the returned function; the table
    // and field names are copied in.
    return [&connection, tableName, fieldNames](const platform::BatchRows &rows,
                                                 const platform::BatchProgress &progress) {
        // Each call builds its own writer and statement, so one BatchInsert can run more than
        // once.
        platform::BatchWriter writer(connection, platform::BatchWriter::insertStatement(tableName, fieldNames));
        return writer.run(rows, progress);
    };
}

namespace {

ImportOutcome runImport(RecordReader &records, int lineCount, const BatchInsert &insert, Progress *progress,
                        const std::function<void(const ItemViews &, int)> &check)
{
    // Built once and kept for the program's life, so the filler stays valid for every row that is
    // given it.
    static const QByteArray missing = kMissingItem.toUtf8();
    ItemViews items;
    int read = 0;
    // The writer pulls rows through this callback. Returning false ends the batch, and `items` is
    // reused from one record to the next.
    const platform::BatchRows rows = [&](platform::BatchRow &row) {
        if (!records.nextViews(items)) {
            // The end is checked with read −1 before the batch is closed, so a file that changed
            // near its end throws before the rows are kept.
            if (check)
                check(items, -1);
            return false;
        }
        ++read;
        if (check)
            check(items, read);
        // At most fifteen items are written and the rest are filled. For example, 3 items give 3
        // values and 12 fillers, and 17 items give their first 15.
        const int n = static_cast<int>(std::min<qsizetype>(qsizetype(items.size()), tables::kItemCount));
        for (int i = 0; i < n; ++i)
            row.setText(i, items[i]);
        for (int i = n; i < tables::kItemCount; ++i)
            row.setText(i, missing);
        return true;
    };
    // The progress hears rows written against the analysis's count, and KeepGoing also stops on a
    // termination request.
    const platform::BatchProgress step = [&](long long written) {
        return KeepGoing(progress, static_cast<int>(written), lineCount);
    };
    const platform::BatchResult result = insert(rows, step);
    return ImportOutcome{result.rows, result.cancelled};
}

} // namespace

ImportOutcome RunImport(RecordReader &records, int lineCount, const BatchInsert &insert, Progress *progress)
{
    return runImport(records, lineCount, insert, progress, {});
}

ImportOutcome RunImport(const QString &text, int lineCount, const BatchInsert &insert, Progress *progress)
{
    // No limits are set, so every item of a text held in memory is kept whole.
    CsvTextRecords records(text);
    return RunImport(records, lineCount, insert, progress);
}

ImportOutcome RunImport(const ImportFile &file, int lineCount, const BatchInsert &insert, Progress *progress)
{
    // No progress is given to the reading, so no reading() calls are made; the progress hears only
    // the batch steps.
    FileRecords records(file, kLedgerRecordLimits);
    // The analysis vouched for every record; a file changed since then is
    // not written in part.
    const auto check = [&](const ItemViews &items, int read) {
        // At the end the check fails on a decoding failure, an unusable document or a needed
        // restart. Per record it fails on more records than counted, a cut record or more than
        // fifteen items. For example, with lineCount 100 the 101st record throws.
        const bool changed = read < 0 ? records.undecodable() || !records.usable() || records.restartAsAnsi()
                                      : read > lineCount || records.cut() || qsizetype(items.size()) > tables::kItemCount;
        if (changed)
            throw ImportFileChanged("the file changed after it was read");
    };
    return runImport(records, lineCount, insert, progress, check);
}

ImportedTable DropImportedTable(platform::Connection &connection, const QString &tableName, const QString &settingsFile)
{
    platform::TableDrop drop;
    try {
        drop = platform::DropTableIfUnused(connection, tableName);
    } catch (const platform::DatabaseError &) {
        return ImportedTable::KeptRefused;
    }
    switch (drop) {
    case platform::TableDrop::HoldsRows:
        return ImportedTable::KeptWithRows;
    case platform::TableDrop::InUse:
        return ImportedTable::KeptInUse;
    case platform::TableDrop::Dropped:
        break;
    }
    // The settings file is removed only after a drop, and nothing is removed for an empty name;
    // the result of the removal is ignored.
    if (!settingsFile.isEmpty())
        QFile::remove(settingsFile);
    return ImportedTable::Dropped;
}

} // namespace transfer
