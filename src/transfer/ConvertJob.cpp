/*
 * Converts CSV text or files to XML files, and XML files or lines to CSV files, each output
 * written through a one-file batch that is committed only at the end. The shared template convert
 * pulls records from a RecordReader and writes a head, one encoded chunk per record, then a foot.
 * Before each record it asks an optional goOn callback, and after the last record a kept callback;
 * a refusal from either rolls the batch back. The row writers encode through AppendAnsi and count
 * the characters lost or replaced. The file-based CSV path restarts the whole read when its reader
 * asks to reread as ANSI.
 */
#include "transfer/ConvertJob.h"

#include "platform/FileBatch.h"
#include "transfer/CsvDialect.h"
#include "transfer/ExportFormats.h"
#include "transfer/ImportFormats.h"

#include <QFileInfo>

#include <functional>

namespace transfer {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// How often the progress hears of the lines.
constexpr int kStepEvery = 200;

// The file of a conversion, written as a batch of one.
class WholeFile {
public:
    // Opens one stream under the file's folder and name; nothing appears at the path until commit.
    explicit WholeFile(const QString &path)
    {
        const QFileInfo info(path);
        m_stream = &m_batch.Create(m_batch.Folder(info.absolutePath()), info.fileName());
    }
    void append(const QByteArray &bytes) { m_stream->Append(bytes); }
    void commit() { m_batch.Commit(); }
    void rollback() { m_batch.Rollback(); }

private:
    platform::FileBatch m_batch;
    platform::FileBatch::Stream *m_stream = nullptr;
};

// Only counts that are multiples of kStepEvery consult KeepGoing: done 400 asks it, done 401
// returns true without asking, and done 0 also asks.
bool goOn(Progress *progress, int done, int total)
{
    return done % kStepEvery != 0 || KeepGoing(progress, done, total);
}

// A null progress is skipped; otherwise the full total is reported as done before finishing.
void finish(Progress *progress, int total)
{
    if (!progress)
        return;
    progress->step(total, total);
    progress->finishing();
}

} // namespace

void AppendConvertedRow(QString &out, const QStringList &items, int *replaced)
{
    out += QLatin1String("  <") + kConvertedRow + QLatin1Char('>') + kCrLf;
    // The index g goes into each element name, so items {"a","b"} give CellXML0 and CellXML1.
    for (qsizetype g = 0; g < items.size(); ++g) {
        const QString name = kConvertedCell + QString::number(g);
        out += QLatin1String("    <") + name + QLatin1Char('>');
        out += XmlEscape(items.at(g), replaced);
        out += QLatin1String("</") + name + QLatin1Char('>') + kCrLf;
    }
    out += QLatin1String("  </") + kConvertedRow + QLatin1Char('>') + kCrLf;
}

QString ConvertedCsvLine(const QStringList &items)
{
    // A lone empty item needs its quotes: an empty line has no items at all.
    if (items.size() == 1 && items.front().isEmpty())
        return QStringLiteral("\"\"");
    return JoinCsvItems(items, QString());
}

// Reads the whole text once just to count records, so a caller pays for two passes when it wants a
// progress total.
int CountCsvRecords(const QString &text)
{
    CsvRecordReader reader(text);
    QStringList items;
    int n = 0;
    while (reader.next(items))
        ++n;
    return n;
}

namespace {

// Writes the records as they are read; `goOn` hears of each one. Nothing is
// written when it says stop, nor when `kept` says no once the records end.
template <typename WriteRecord>
ConvertOutcome convert(RecordReader &records, const QString &path, const QByteArray &head, const QByteArray &foot,
                       const std::function<bool(int done)> &goOn, WriteRecord write,
                       const std::function<bool(ConvertOutcome &, int lastItems)> &kept)
{
    // outcome.lines doubles as the done count for goOn, which is asked before each read and so
    // also once after the last record.
    ConvertOutcome outcome;
    WholeFile file(path);
    file.append(head);
    QStringList items;
    QByteArray bytes;
    int lastItems = 0;
    for (;;) {
        // A stop returns a fresh outcome with only cancelled set, dropping the lines already
        // counted.
        if (goOn && !goOn(outcome.lines)) {
            file.rollback();
            ConvertOutcome cancelled;
            cancelled.cancelled = true;
            return cancelled;
        }
        if (!records.next(items))
            break;
        bytes.clear();
        outcome.lostCharacters += write(bytes, items);
        file.append(bytes);
        // The item count of the final record is kept for kept, which uses it to place an
        // undecodable character.
        lastItems = static_cast<int>(items.size());
        ++outcome.lines;
    }
    // A refusal zeroes lines and lost characters but keeps whatever kept set on the outcome, such
    // as undecodable or usable.
    if (kept && !kept(outcome, lastItems)) {
        file.rollback();
        outcome.lines = 0;
        outcome.lostCharacters = 0;
        return outcome;
    }
    file.append(foot);
    file.commit();
    return outcome;
}

int writeXmlRow(QByteArray &bytes, const QStringList &items)
{
    QString text;
    int replaced = 0;
    AppendConvertedRow(text, items, &replaced);
    // The total counts both characters AppendAnsi lost and those XmlEscape replaced.
    return AppendAnsi(bytes, text) + replaced;
}

int writeCsvLine(QByteArray &bytes, const QStringList &items)
{
    const int lost = AppendAnsi(bytes, ConvertedCsvLine(items));
    // CR LF follows every line, the last one included.
    bytes += "\r\n";
    return lost;
}

QByteArray ansi(const QString &text, int *lost = nullptr)
{
    QByteArray bytes;
    const int n = AppendAnsi(bytes, text);
    if (lost)
        *lost += n;
    return bytes;
}

// The progress of the string forms: records done of all, every so often.
std::function<bool(int)> stepsOf(Progress *progress, int total)
{
    if (!progress)
        return {};
    return [progress, total](int done) { return goOn(progress, done, total); };
}

} // namespace

ConvertOutcome ConvertCsvToXml(const QString &csvText, const QString &path, Progress *progress)
{
    // Records are counted only when there is a progress to report to.
    const int total = progress ? CountCsvRecords(csvText) : 0;
    CsvTextRecords records(csvText);
    int lost = 0;
    // The header's lost characters are added only to an outcome that was not cancelled.
    const QByteArray head = ansi(XmlHeader(kConvertedRoot), &lost);
    ConvertOutcome outcome =
        convert(records, path, head, ansi(XmlFooter(kConvertedRoot)), stepsOf(progress, total), writeXmlRow,
                [&](ConvertOutcome &, int) {
                    finish(progress, total);
                    return true;
                });
    if (!outcome.cancelled)
        outcome.lostCharacters += lost;
    return outcome;
}

ConvertOutcome ConvertLinesToCsv(const QString &lines, int lineCount, const QString &path, Progress *progress)
{
    CsvTextRecords records(lines);
    // With an empty head and foot, the CSV file holds only the lines. The total comes from
    // lineCount rather than from a count.
    return convert(records, path, {}, {}, stepsOf(progress, lineCount), writeCsvLine, [&](ConvertOutcome &, int) {
        finish(progress, lineCount);
        return true;
    });
}

ConvertOutcome ConvertCsvFileToXml(ImportFile &file, const QString &path, Progress *progress)
{
    for (;;) {
        // A new reader on each pass starts from the beginning with the encoding set by the
        // previous pass.
        FileRecords records(file, {}, progress);
        int lost = 0;
        const QByteArray head = ansi(XmlHeader(kConvertedRoot), &lost);
        ConvertOutcome outcome = convert(records, path, head, ansi(XmlFooter(kConvertedRoot)), {}, writeXmlRow,
                                         [&](ConvertOutcome &o, int lastItems) {
                                             // A cancel or a restart request refuses to keep, so
                                             // nothing is committed for this pass.
                                             if (records.cancelled() || records.restartAsAnsi())
                                                 return false;
                                             if (records.undecodable()) {
                                                 // The converted line count and the last item count
                                                 // let UndecodableAfter place the bad bytes.
                                                 o.undecodable = UndecodableAfter(records, o.lines, lastItems);
                                                 return false;
                                             }
                                             if (progress)
                                                 progress->finishing();
                                             return true;
                                         });
        if (records.restartAsAnsi()) {
            // Not UTF-8 after all: the whole file again, as Windows-31J.
            file.encoding = platform::TextEncoding::Ansi;
            continue;
        }
        outcome.cancelled = records.cancelled();
        if (!outcome.cancelled && !outcome.undecodable) {
            // The encoding the reader settled on is stored back only when the file was written.
            file.encoding = records.encoding();
            outcome.lostCharacters += lost;
        }
        return outcome;
    }
}

ConvertOutcome ConvertXmlFileToCsv(const ImportFile &file, const QString &path, Progress *progress)
{
    // A document that does not parse throws out of the writing, which lets
    // its file go unwritten.
    FileRecords records(file, {}, progress);
    // There is no goOn here, so convert's own cancel path never fires; the reader carries the
    // progress and reports cancellation itself.
    ConvertOutcome outcome = convert(records, path, {}, {}, {}, writeCsvLine, [&](ConvertOutcome &o, int) {
        if (records.cancelled())
            return false;
        // usable is recorded before refusing, so the caller can see why nothing was written.
        o.usable = records.usable();
        if (!o.usable)
            return false;
        if (progress)
            progress->finishing();
        return true;
    });
    // cancelled is taken from the reader, since convert never sets it on this path.
    outcome.cancelled = records.cancelled();
    return outcome;
}

} // namespace transfer
