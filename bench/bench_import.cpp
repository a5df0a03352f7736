// How long the import of a large CSV file takes, and how much memory it
// needs, against a bare prepared INSERT loop over the same values (already
// in memory as UTF-8, one transaction, the engine's object interface and
// one message buffer: nothing of ours) and against one statement and one
// commit per line (the way each line was executed on its own before).
//
//   bench_import [lines ...]      (default 100000)
//
// The import is the whole job: reading and decoding the file, the column
// analysis, splitting every line and the batch insert. The batch writer is
// also timed alone, on the values in memory, and so is what of the import is
// ours: both readings with the values put into the message, no statement run. Rounds are interleaved and
// their order turned each round; the figures are medians. The per-line commit
// path is timed on a sample and extrapolated. Peak memory is the process's
// high-water mark (VmHWM) during the import, reset before it, above the
// resident size before it, relative to the file's size.
#include "common/BareClient.h"
#include "common/Timing.h"
#include "common/LedgerWords.h"
#include "platform/data/DataSet.h"
#include "platform/text/AnsiCodec.h"
#include "transfer/ExportFormats.h"
#include "transfer/ImportFormats.h"
#include "transfer/ImportJob.h"

#include <QCoreApplication>
#include <QFile>
#include <QScopeGuard>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <vector>

namespace {

using namespace bench; // the ledger words and the timer

// ------------------------------------------------------------------ data

const char *const kFound[] = {"東京駅 丸の内北口 改札付近", "新宿駅 3番線ホーム ベンチ上", "渋谷駅 \"ハチ公口\", ロッカー前"};

template <size_t N>
QString pick(const char *const (&list)[N], std::mt19937 &rng)
{
    return QString::fromUtf8(bench::pickWord(list, rng));
}

// Fifteen values of one ledger line, as a register holds them.
QStringList makeLine(int r, std::mt19937 &rng)
{
    QStringList v;
    v << QStringLiteral("HT-2026-%1").arg(r, 7, 10, QLatin1Char('0')) << pick(kKinds, rng) << pick(kStates, rng);
    for (int i = 0; i < 6; ++i)
        v << (i % 2 ? pick(kMarks, rng) : pick(kColours, rng));
    v << pick(kPlaces, rng) << QStringLiteral("棚番号 A-%1").arg(rng() % 50)
      << QStringLiteral("03-%1-%2").arg(1000 + rng() % 9000).arg(1000 + rng() % 9000) << pick(kStaff, rng)
      << pick(kFound, rng) << QStringLiteral("2026/%1/%2 10:%3").arg(1 + rng() % 12).arg(1 + rng() % 28).arg(rng() % 60);
    return v;
}

// The file as a spreadsheet program saves it: Windows-31J, CR LF, quotes
// only where an item holds a comma or a quote.
QByteArray csvLine(const QStringList &values)
{
    QString line;
    for (int i = 0; i < values.size(); ++i) {
        if (i > 0)
            line += QLatin1Char(',');
        const QString &v = values[i];
        if (v.contains(QLatin1Char(',')) || v.contains(QLatin1Char('"')))
            line += QLatin1Char('"') + QString(v).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + QLatin1Char('"');
        else
            line += v;
    }
    return platform::toAnsi(line) + "\r\n";
}

QStringList ledgerFields()
{
    QStringList names;
    for (char f = 'A'; f <= 'O'; ++f)
        names << QStringLiteral("FIELD%1").arg(QChar(f));
    return names;
}

// ------------------------------------------------------------------ runs

struct Run {
    double seconds = 0;
    long peakAboveKb = -1; // high-water mark above the resident size before
    double analysisCpu = 0; // thread CPU seconds of the analysis's reading of the file (CSV)
};

// Times a job and takes its memory high-water mark; what the job holds is
// freed inside the measure.
template <typename F>
Run measured(F &&job)
{
    const long before = bench::StatusKb("VmRSS");
    const bool reset = bench::ResetPeak();
    const auto t0 = Clock::now();
    job();
    Run r;
    r.seconds = secondsSince(t0);
    if (reset)
        r.peakAboveKb = bench::StatusKb("VmHWM") - before;
    return r;
}

// The import as the import screen runs it: the file analysed as a stream,
// then read again for the batch insert.
Run importRun(platform::Connection &c, const QString &table, const QString &file, int lines)
{
    double analysisSeconds = 0;
    Run run = measured([&] {
        const double cpu0 = threadCpuSeconds();
        transfer::ImportFile source;
        source.path = file;
        source.format = transfer::ImportFile::Format::Csv;
        const transfer::FileAnalysis analysis = transfer::AnalyseFile(source);
        analysisSeconds = threadCpuSeconds() - cpu0;
        if (analysis.records.lineCount != lines || analysis.records.maxColumns != 15 || analysis.records.tooLong)
            throw std::runtime_error("the analysis read the file wrongly");
        const transfer::ImportOutcome outcome = transfer::RunImport(source, analysis.records.lineCount,
                                                                    transfer::InsertInto(c, table, ledgerFields()));
        if (outcome.rows != lines)
            throw std::runtime_error("the import wrote a different number of lines");
    });
    run.analysisCpu = analysisSeconds;
    return run;
}

// What of the CSV import is ours: the same two readings of the file, each
// record's values put into the writer's message, but no statement run.
double readingRun(platform::Connection &c, const QString &table, const QString &file, int lines)
{
    const double cpu0 = threadCpuSeconds();
    transfer::ImportFile source;
    source.path = file;
    const transfer::FileAnalysis analysis = transfer::AnalyseFile(source);
    const transfer::BatchInsert fillOnly = [&](const platform::BatchRows &rows, const platform::BatchProgress &) {
        platform::BatchWriter writer(c, platform::BatchWriter::insertStatement(table, ledgerFields()));
        platform::BatchResult result;
        while (rows(writer.row()))
            ++result.rows;
        return result;
    };
    if (transfer::RunImport(source, analysis.records.lineCount, fillOnly).rows != lines)
        throw std::runtime_error("the reading gave a different number of lines");
    return threadCpuSeconds() - cpu0;
}

Run xmlImportRun(platform::Connection &c, const QString &table, const QString &file, int lines)
{
    return measured([&] {
        transfer::ImportFile source;
        source.path = file;
        source.format = transfer::ImportFile::Format::Xml;
        if (!transfer::RecognizeXmlFile(source))
            throw std::runtime_error("the XML file's kind was not recognised");
        const transfer::FileAnalysis analysis = transfer::AnalyseFile(source);
        if (!analysis.usable || analysis.records.lineCount != lines + 1)
            throw std::runtime_error("the XML file was read wrongly");
        const transfer::ImportOutcome outcome = transfer::RunImport(source, analysis.records.lineCount,
                                                                    transfer::InsertInto(c, table, ledgerFields()));
        if (outcome.rows != lines + 1)
            throw std::runtime_error("the XML import wrote a different number of lines");
    });
}

// The values of every line as UTF-8, in one buffer: value i of line r runs
// from ends[15 r + i - 1] (0 for the first) to ends[15 r + i].
struct Values {
    QByteArray data;
    std::vector<qsizetype> ends;
    int lines() const { return static_cast<int>(ends.size() / 15); }
    QByteArray at(int line, int item) const
    {
        const std::size_t k = static_cast<std::size_t>(line) * 15 + item;
        const qsizetype from = k == 0 ? 0 : ends[k - 1];
        return QByteArray::fromRawData(data.constData() + from, ends[k] - from);
    }
};

// The yardstick: the engine's object interface with nothing of ours, one
// prepared INSERT, one message buffer the values are written straight into,
// one transaction.
double bareRun(bench::BareClient &client, const QString &table, const Values &values)
{
    const auto t0 = Clock::now();
    const QByteArray sql = platform::BatchWriter::insertStatement(table, ledgerFields()).toUtf8();
    bench::BareInsert insert(client, sql.constData());
    for (int r = 0; r < values.lines(); ++r) {
        for (int i = 0; i < 15; ++i) {
            const QByteArray v = values.at(r, i);
            insert.setText(i, v.constData(), static_cast<unsigned>(v.size()));
        }
        insert.execute();
    }
    insert.commit();
    return secondsSince(t0);
}

// Our batch writer alone, the same UTF-8 values from memory.
double writerRun(platform::Connection &c, const QString &table, const Values &values)
{
    const auto t0 = Clock::now();
    platform::BatchWriter writer(c, platform::BatchWriter::insertStatement(table, ledgerFields()));
    int r = 0;
    const platform::BatchResult result = writer.run([&](platform::BatchRow &row) {
        if (r == values.lines())
            return false;
        for (int i = 0; i < 15; ++i)
            row.setText(i, values.at(r, i));
        ++r;
        return true;
    });
    if (result.rows != values.lines())
        throw std::runtime_error("the batch writer wrote a different number of lines");
    return secondsSince(t0);
}

// One statement and one commit per line, through the dataset's execute.
double perLineRun(platform::Connection &c, const QString &table, const Values &values, int sample)
{
    const auto t0 = Clock::now();
    platform::SQLDataSet statement(&c);
    statement.setCommandText(platform::BatchWriter::insertStatement(table, ledgerFields()));
    for (int r = 0; r < sample; ++r) {
        QVariantList params;
        for (int i = 0; i < 15; ++i)
            params << QString::fromUtf8(values.at(r, i));
        statement.setParams(params);
        statement.ExecSQL();
    }
    return secondsSince(t0);
}

// The XML import is measured up to this many lines (the document's text
// alone takes twice the file's size).
constexpr int kXmlLines = 200000;

void benchLines(platform::Connection &c, const QString &folder, int lines, int serial)
{
    std::mt19937 rng(20261216);
    Values values;
    values.ends.reserve(static_cast<std::size_t>(lines) * 15);
    const bool withXml = lines <= kXmlLines;
    const QString csvFile = folder + QStringLiteral("/ledger%1.csv").arg(serial);
    const QString xmlFile = folder + QStringLiteral("/ledger%1.xml").arg(serial);
    {
        QFile csv(csvFile);
        QFile xml(xmlFile);
        if (!csv.open(QIODevice::WriteOnly) || (withXml && !xml.open(QIODevice::WriteOnly)))
            throw std::runtime_error("cannot write the files");
        QString text = transfer::XmlHeader(QStringLiteral("ZodoTsumugiConnection"));
        transfer::AppendXmlRecord(text, QStringLiteral("LEDGER"), ledgerFields(), ledgerFields());
        for (int r = 0; r < lines; ++r) {
            const QStringList line = makeLine(r, rng);
            csv.write(csvLine(line));
            if (withXml) {
                transfer::AppendXmlRecord(text, QStringLiteral("LEDGER"), ledgerFields(), line);
                if (r + 1 == lines)
                    text += transfer::XmlFooter(QStringLiteral("ZodoTsumugiConnection"));
                xml.write(platform::toAnsi(text));
                text.clear();
            }
            for (const QString &v : line) {
                values.data += v.toUtf8();
                values.ends.push_back(values.data.size());
            }
        }
    }
    const double csvMb = QFile(csvFile).size() / 1048576.0;
    const double xmlMb = withXml ? QFile(xmlFile).size() / 1048576.0 : 0;

    std::printf("---- %d lines, load average %s\n", lines, bench::LoadAverage().c_str());
    std::printf("ledger: the table creation screen's layout (fifteen VARCHAR items, picture and text BLOBs left\n"
                "NULL), Japanese values of 2 to 20 characters, UTF8 database; CSV file %.1f MB (Windows-31J, CR LF,\n"
                "quotes where an item holds a comma or a quote)",
                csvMb);
    if (withXml)
        std::printf(", XML file %.1f MB\n", xmlMb);
    else
        std::printf("; XML import not measured\n");

    // Rounds interleave the measures, each round in an order turned by one;
    // every run writes into a new table, dropped after its round.
    enum Measure { Bare, Writer, Csv, Xml };
    std::vector<Measure> order = {Bare, Writer, Csv};
    if (withXml)
        order.push_back(Xml);
    const int rounds = lines <= kXmlLines ? 5 : 3;
    std::vector<double> seconds[4], cpuSeconds[4], analysisCpu, readingCpu;
    std::vector<double> csvRatio, writerRatio, csvCpuRatio, writerCpuRatio;
    long peakImport = -1, peakXml = -1;
    bench::BareClient bare(c.params());
    for (int round = 0; round < rounds; ++round) {
        const QString suffix = QStringLiteral("%1_%2").arg(serial).arg(round);
        const QString names[4] = {"BARE" + suffix, "WRITER" + suffix, "IMPORT" + suffix, "XMLIMP" + suffix};
        double took[4] = {}, cpu[4] = {};
        for (size_t k = 0; k < order.size(); ++k) {
            const Measure m = order[(k + round) % order.size()];
            bench::CreateLedgerTable(c, names[m]);
            const double cpu0 = threadCpuSeconds();
            const auto tookCpu = qScopeGuard([&] { cpu[m] = threadCpuSeconds() - cpu0; });
            switch (m) {
            case Bare:
                took[m] = bareRun(bare, names[m], values);
                break;
            case Writer:
                took[m] = writerRun(c, names[m], values);
                break;
            case Csv: {
                const Run run = importRun(c, names[m], csvFile, lines);
                took[m] = run.seconds;
                analysisCpu.push_back(run.analysisCpu);
                peakImport = std::max(peakImport, run.peakAboveKb);
                break;
            }
            case Xml: {
                const Run run = xmlImportRun(c, names[m], xmlFile, lines);
                took[m] = run.seconds;
                peakXml = std::max(peakXml, run.peakAboveKb);
                break;
            }
            }
        }
        readingCpu.push_back(readingRun(c, names[Csv], csvFile, lines));
        for (const Measure m : order) {
            seconds[m].push_back(took[m]);
            cpuSeconds[m].push_back(cpu[m]);
            c.executeImmediate("DROP TABLE " + names[m]);
        }
        csvRatio.push_back(took[Csv] / took[Bare]);
        writerRatio.push_back(took[Writer] / took[Bare]);
        csvCpuRatio.push_back(cpu[Csv] / cpu[Bare]);
        writerCpuRatio.push_back(cpu[Writer] / cpu[Bare]);
    }
    const int sample = std::min(lines, 3000);
    bench::CreateLedgerTable(c, QStringLiteral("PERLINE%1").arg(serial));
    const double sampleSeconds = perLineRun(c, QStringLiteral("PERLINE%1").arg(serial), values, sample);
    const double perLine = sampleSeconds / sample * lines;

    const auto low = [](const std::vector<double> &v) { return *std::min_element(v.begin(), v.end()); };
    const auto high = [](const std::vector<double> &v) { return *std::max_element(v.begin(), v.end()); };
    const auto row = [&](const char *what, Measure m) {
        const std::vector<double> &w = seconds[m], &u = cpuSeconds[m];
        std::printf("%-50s %6.2f %5.2f-%-5.2f %6.2f %5.2f-%-5.2f %8.0f\n", what, bench::Median(w), low(w), high(w),
                    bench::Median(u), low(u), high(u), lines / bench::Median(w));
    };
    std::printf("%-50s %6s %11s %6s %11s %8s\n", "", "wall s", "range", "CPU s", "range", "lines/s");
    row("bare object-API INSERT loop, one transaction", Bare);
    row("batch writer alone (UTF-8 values in memory)", Writer);
    row("CSV import (read, analyse, split, batch insert)", Csv);
    std::printf("%-50s %6s %11s %6.2f\n", "  of which the analysis (the file read once)", "", "", bench::Median(analysisCpu));
    std::printf("%-50s %6s %11s %6.2f   (timed after the import, outside it)\n",
                "  ours: both readings, values into the message,", "", "", bench::Median(readingCpu));
    std::printf("%-50s\n", "    no statement run");
    if (withXml)
        row("XML import (read, parse, analyse, batch insert)", Xml);
    std::printf("%-50s %6.2f %11s %6s %11s %8.0f   (extrapolated from %d lines: %.2f s)\n",
                "one statement and commit per line", perLine, "", "", "", lines / perLine, sample, sampleSeconds);
    const auto ratio = [&](const char *what, const std::vector<double> &wall, const std::vector<double> &cpu,
                           const char *goal) {
        std::printf("%-26s wall %.2f (rounds %.2f-%.2f), CPU %.2f (rounds %.2f-%.2f)%s\n", what, bench::Median(wall),
                    low(wall), high(wall), bench::Median(cpu), low(cpu), high(cpu), goal);
    };
    std::printf("\n%d rounds, each running every measure, the order turned by one each round; medians of\n"
                "the rounds, ratios the median of each round's own ratio. CPU: the bench's thread, in which\n"
                "the embedded engine runs each statement (its background threads left out on both sides);\n"
                "wall time also waits for the disk, which the engine's forced writes make every run do.\n",
                rounds);
    ratio("CSV import / bare loop", csvRatio, csvCpuRatio, "   (goal <= 1.20)");
    ratio("batch writer / bare loop", writerRatio, writerCpuRatio, "");
    std::printf("per-line commits / CSV import   = %.1f   (goal >= 20)\n", perLine / bench::Median(seconds[Csv]));
    if (peakImport >= 0)
        std::printf("peak memory of the CSV import   = %.1f MB = %.1f x the file   (VmHWM above VmRSS before)\n",
                    peakImport / 1024.0, peakImport / 1024.0 / csvMb);
    if (withXml && peakXml >= 0)
        std::printf("peak memory of the XML import   = %.1f MB = %.1f x the file\n", peakXml / 1024.0,
                    peakXml / 1024.0 / xmlMb);
    std::printf("load average at the end: %s\n\n", bench::LoadAverage().c_str());
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    std::vector<int> counts;
    for (int i = 1; i < argc; ++i)
        counts.push_back(std::atoi(argv[i]));
    if (counts.empty())
        counts.push_back(100000);

    try {
        const bench::ScratchDatabase scratch;
        platform::Connection connection;
        connection.params() = scratch.params();
        connection.open();
        int serial = 0;
        for (const int lines : counts)
            benchLines(connection, scratch.folder(), lines, serial++);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
