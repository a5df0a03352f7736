// How long the import of a large CSV file takes, and how much memory it
// needs, against a bare prepared INSERT loop over the same values (already
// in memory, one transaction) and against one statement and one commit per
// line (the way each line was executed on its own before).
//
//   bench_import [lines ...]      (default 100000)
//
// The import is the whole job: reading and decoding the file, the column
// analysis, splitting every line and the batch insert. The per-line commit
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

Run importRun(platform::Connection &c, const QString &table, const QString &file, int lines)
{
    return measured([&] {
        QString text = transfer::ReadCsvFile(file);
        const transfer::RecordAnalysis analysis = transfer::AnalyseRecords(text);
        if (analysis.lineCount != lines || analysis.maxColumns != 15 || analysis.tooLong)
            throw std::runtime_error("the analysis read the file wrongly");
        const transfer::ImportOutcome outcome =
            transfer::RunImport(text, analysis.lineCount, transfer::InsertInto(c, table, ledgerFields()));
        if (outcome.rows != lines)
            throw std::runtime_error("the import wrote a different number of lines");
    });
}

Run xmlImportRun(platform::Connection &c, const QString &table, const QString &file, int lines)
{
    return measured([&] {
        transfer::XmlRecords records = transfer::ReadXmlRecords(transfer::ReadXmlFile(file));
        if (!records.usable || records.count != lines + 1)
            throw std::runtime_error("the XML file was read wrongly");
        const transfer::RecordAnalysis analysis = transfer::AnalyseRecords(records.lines);
        const transfer::ImportOutcome outcome =
            transfer::RunImport(records.lines, analysis.lineCount, transfer::InsertInto(c, table, ledgerFields()));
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

double bareRun(platform::Connection &c, const QString &table, const Values &values)
{
    const auto t0 = Clock::now();
    platform::Transaction tr(c);
    platform::Statement st(tr, platform::BatchWriter::insertStatement(table, ledgerFields()));
    for (int r = 0; r < values.lines(); ++r) {
        for (int i = 0; i < 15; ++i)
            st.bindText(i, values.at(r, i));
        st.execute();
    }
    tr.commit();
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

    if (withXml)
        std::printf("---- %d lines: CSV file %.1f MB (Windows-31J), XML file %.1f MB\n", lines, csvMb, xmlMb);
    else
        std::printf("---- %d lines: CSV file %.1f MB (Windows-31J); XML import not measured\n", lines, csvMb);
    // Best of several, the order alternating; every run into a table of its own.
    const int rounds = lines <= kXmlLines ? 5 : 3;
    double bestBare = 1e9, bestImport = 1e9, bestXml = 1e9;
    long peakImport = -1, peakXml = -1;
    for (int round = 0; round < rounds; ++round) {
        const QString suffix = QStringLiteral("%1_%2").arg(serial).arg(round);
        bench::CreateLedgerTable(c, "BARE" + suffix);
        bench::CreateLedgerTable(c, "IMPORT" + suffix);
        const auto bare = [&] { bestBare = std::min(bestBare, bareRun(c, "BARE" + suffix, values)); };
        if (round % 2 == 0)
            bare();
        const Run imported = importRun(c, "IMPORT" + suffix, csvFile, lines);
        bestImport = std::min(bestImport, imported.seconds);
        peakImport = std::max(peakImport, imported.peakAboveKb);
        if (round % 2 == 1)
            bare();
        if (withXml) {
            bench::CreateLedgerTable(c, "XMLIMP" + suffix);
            const Run xmlImported = xmlImportRun(c, "XMLIMP" + suffix, xmlFile, lines);
            bestXml = std::min(bestXml, xmlImported.seconds);
            peakXml = std::max(peakXml, xmlImported.peakAboveKb);
        }
    }
    const int sample = std::min(lines, 3000);
    bench::CreateLedgerTable(c, QStringLiteral("PERLINE%1").arg(serial));
    const double sampleSeconds = perLineRun(c, QStringLiteral("PERLINE%1").arg(serial), values, sample);
    const double perLine = sampleSeconds / sample * lines;

    std::printf("%-52s %9s %10s\n", "", "seconds", "lines/s");
    std::printf("%-52s %9.2f %10.0f\n", "bare prepared INSERT loop, one transaction", bestBare, lines / bestBare);
    std::printf("%-52s %9.2f %10.0f\n", "CSV import (read, analyse, split, batch insert)", bestImport,
                lines / bestImport);
    if (withXml)
        std::printf("%-52s %9.2f %10.0f\n", "XML import (read, parse, analyse, batch insert)", bestXml,
                    lines / bestXml);
    std::printf("%-52s %9.2f %10.0f   (extrapolated from %d lines: %.2f s)\n",
                "one statement and commit per line", perLine, lines / perLine, sample, sampleSeconds);
    std::printf("\nBest of %d runs, the order alternating.\n", rounds);
    std::printf("CSV import / bare loop          = %.2f   (goal <= 1.4)\n", bestImport / bestBare);
    std::printf("per-line commits / CSV import   = %.1f   (goal >= 20)\n", perLine / bestImport);
    if (peakImport >= 0)
        std::printf("peak memory of the CSV import   = %.1f MB = %.1f x the file   (VmHWM above VmRSS before)\n",
                    peakImport / 1024.0, peakImport / 1024.0 / csvMb);
    if (withXml && peakXml >= 0)
        std::printf("peak memory of the XML import   = %.1f MB = %.1f x the file\n", peakXml / 1024.0,
                    peakXml / 1024.0 / xmlMb);
    std::printf("\n");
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
