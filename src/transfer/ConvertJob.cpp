#include "transfer/ConvertJob.h"

#include "platform/FileBatch.h"
#include "transfer/CsvDialect.h"
#include "transfer/ExportFormats.h"
#include "transfer/ImportFormats.h"

#include <QFileInfo>

namespace transfer {

namespace {

const QString kCrLf = QStringLiteral("\r\n");

// How often the progress hears of the lines.
constexpr int kStepEvery = 200;

// The file of a conversion, written as a batch of one.
class WholeFile {
public:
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

bool goOn(Progress *progress, int done, int total)
{
    return done % kStepEvery != 0 || KeepGoing(progress, done, total);
}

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

int CountCsvRecords(const QString &text)
{
    CsvRecordReader reader(text);
    QStringList items;
    int n = 0;
    while (reader.next(items))
        ++n;
    return n;
}

ConvertOutcome ConvertCsvToXml(const QString &csvText, const QString &path, Progress *progress)
{
    ConvertOutcome outcome;
    const int total = progress ? CountCsvRecords(csvText) : 0;
    WholeFile file(path);
    QByteArray bytes;
    outcome.lostCharacters += AppendAnsi(bytes, XmlHeader(kConvertedRoot));
    file.append(bytes);

    CsvRecordReader reader(csvText);
    QStringList items;
    QString text;
    while (reader.next(items)) {
        if (!goOn(progress, outcome.lines, total)) {
            file.rollback();
            return ConvertOutcome{true, 0, 0};
        }
        text.clear();
        int replaced = 0;
        AppendConvertedRow(text, items, &replaced);
        bytes.clear();
        outcome.lostCharacters += AppendAnsi(bytes, text) + replaced;
        file.append(bytes);
        ++outcome.lines;
    }
    bytes.clear();
    AppendAnsi(bytes, XmlFooter(kConvertedRoot));
    file.append(bytes);
    finish(progress, total);
    file.commit();
    return outcome;
}

ConvertOutcome ConvertLinesToCsv(const QString &lines, int lineCount, const QString &path, Progress *progress)
{
    ConvertOutcome outcome;
    WholeFile file(path);
    CsvRecordReader reader(lines);
    QStringList items;
    QByteArray bytes;
    while (reader.next(items)) {
        if (!goOn(progress, outcome.lines, lineCount)) {
            file.rollback();
            return ConvertOutcome{true, 0, 0};
        }
        bytes.clear();
        outcome.lostCharacters += AppendAnsi(bytes, ConvertedCsvLine(items));
        bytes += "\r\n";
        file.append(bytes);
        ++outcome.lines;
    }
    finish(progress, lineCount);
    file.commit();
    return outcome;
}

} // namespace transfer
