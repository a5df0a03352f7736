// How the import and the conversion read large files: what the reading
// holds and how long it takes, and how long the progress window would go
// unanswered between two of its calls.
//
//   bench_reading [megabytes, default 100] [--huge]
//
// 1. A file of nothing but commas: the CSV analysis, which refuses it at
//    its first line. 2. A CSV file of ordinary ledger lines. 3. An XML file
//    in the export's layout: its kind and its analysis, read as the import
//    reads them, and its conversion to CSV. --huge adds a 2 GB file of
//    commas. Memory is what the reading itself reckons it held, and the
//    process's high-water mark (VmHWM) above its resident size before.
#include "common/BareClient.h"
#include "common/Timing.h"
#include "platform/text/AnsiCodec.h"
#include "tables/LedgerLayout.h"
#include "transfer/ConvertJob.h"
#include "transfer/ExportFormats.h"
#include "transfer/ImportJob.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <functional>

namespace {

using namespace bench;

// Remembers the longest time between two calls: how long a window fed by
// them would not answer.
class Gaps : public transfer::Progress {
public:
    bool step(int, int) override { return tick(); }
    bool reading(qint64, qint64, int) override { return tick(); }
    double longest = 0;
    long calls = 0;

private:
    bool tick()
    {
        const auto now = Clock::now();
        if (calls++ > 0)
            longest = std::max(longest, std::chrono::duration<double>(now - m_last).count());
        m_last = now;
        return true;
    }
    Clock::time_point m_last;
};

void writeFile(const QString &path, qint64 bytes, const std::function<QByteArray(qint64 at)> &next)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString());
    while (f.size() < bytes)
        f.write(next(f.size()));
}

struct Measured {
    double seconds = 0;
    long peakAboveKb = -1;
    Gaps gaps;
};

template <typename F>
Measured measured(F &&job)
{
    Measured m;
    const long before = StatusKb("VmRSS");
    const bool reset = ResetPeak();
    const auto t0 = Clock::now();
    job(m.gaps);
    m.seconds = secondsSince(t0);
    if (reset)
        m.peakAboveKb = StatusKb("VmHWM") - before;
    return m;
}

void report(const char *what, double mb, const Measured &m, qsizetype held)
{
    std::printf("%-46s %7.0f MB %7.2f s %8.0f MB/s  held %7.0f kB  VmHWM +%6ld kB  longest gap %5.0f ms\n", what, mb,
                m.seconds, mb / m.seconds, held / 1024.0, m.peakAboveKb, m.gaps.longest * 1000);
}

QStringList fields()
{
    QStringList names;
    for (char f = 'A'; f <= 'O'; ++f)
        names << QStringLiteral("FIELD%1").arg(QChar(f));
    return names;
}

void commas(const QString &path, qint64 bytes, const char *what)
{
    const QByteArray block(1 << 20, ',');
    writeFile(path, bytes, [&](qint64) { return block; });
    transfer::ImportFile file;
    file.path = path;
    transfer::FileAnalysis analysis;
    const Measured m = measured([&](Gaps &gaps) { analysis = transfer::AnalyseFile(file, &gaps); });
    if (analysis.records.maxColumns <= tables::kItemCount)
        throw std::runtime_error("a line of commas was not refused");
    report(what, bytes / 1048576.0, m, analysis.records.peakBytes);
    QFile::remove(path);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 megabytes = 100;
    bool huge = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--huge") == 0)
            huge = true;
        else
            megabytes = std::atoll(argv[i]);
    }
    const qint64 size = megabytes * 1024 * 1024;
    QTemporaryDir dir;
    try {
        commas(dir.filePath("commas.csv"), size, "CSV analysis, one line of commas");
        if (huge)
            commas(dir.filePath("huge.csv"), qint64(2) * 1024 * 1024 * 1024, "CSV analysis, 2 GB of commas");

        // Ordinary ledger lines, in Windows-31J.
        QStringList values;
        for (int i = 0; i < 15; ++i)
            values << QStringLiteral("拾得物 %1 の値").arg(i);
        const QByteArray line = platform::toAnsi(values.join(QLatin1Char(','))) + "\r\n";
        const QByteArray lines = line.repeated(4096);
        const QString csvPath = dir.filePath("ledger.csv");
        writeFile(csvPath, size, [&](qint64) { return lines; });
        transfer::ImportFile csv;
        csv.path = csvPath;
        transfer::FileAnalysis csvAnalysis;
        const Measured csvRead = measured([&](Gaps &gaps) { csvAnalysis = transfer::AnalyseFile(csv, &gaps); });
        report("CSV analysis, ledger lines", size / 1048576.0, csvRead, csvAnalysis.records.peakBytes);
        std::printf("    %d lines\n", csvAnalysis.records.lineCount);
        QFile::remove(csvPath);

        // The export's XML layout, in Windows-31J.
        const QString xmlPath = dir.filePath("ledger.xml");
        {
            QString records;
            for (int i = 0; i < 1000; ++i)
                transfer::AppendXmlRecord(records, QStringLiteral("LEDGER"), fields(), values);
            const QByteArray block = platform::toAnsi(records);
            QFile f(xmlPath);
            f.open(QIODevice::WriteOnly);
            f.write(platform::toAnsi(transfer::XmlHeader(QStringLiteral("ZodoTsumugiConnection"))));
            while (f.size() < size)
                f.write(block);
            f.write(platform::toAnsi(transfer::XmlFooter(QStringLiteral("ZodoTsumugiConnection"))));
        }
        const double xmlMb = QFile(xmlPath).size() / 1048576.0;
        transfer::ImportFile xml;
        xml.path = xmlPath;
        xml.format = transfer::ImportFile::Format::Xml;
        transfer::FileAnalysis xmlAnalysis;
        const Measured kind = measured([&](Gaps &gaps) { transfer::RecognizeXmlFile(xml, &gaps); });
        report("XML import, its kind", xmlMb, kind, 0);
        const Measured xmlRead = measured([&](Gaps &gaps) { xmlAnalysis = transfer::AnalyseFile(xml, &gaps); });
        report("XML import, its analysis", xmlMb, xmlRead, xmlAnalysis.records.peakBytes);
        std::printf("    %d records; reading for the import in all: %.2f s\n", xmlAnalysis.records.lineCount,
                    kind.seconds + xmlRead.seconds);
        transfer::ConvertOutcome converted;
        const Measured conversion = measured(
            [&](Gaps &gaps) { converted = transfer::ConvertXmlFileToCsv(xml, dir.filePath("converted.csv"), &gaps); });
        report("XML to CSV conversion", xmlMb, conversion, 0);
        std::printf("    %d lines written; with its kind: %.2f s\n", converted.lines, kind.seconds + conversion.seconds);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_reading: %s\n", e.what());
        return 1;
    }
    return 0;
}
