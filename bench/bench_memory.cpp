// How much memory a process keeps after a large ledger closes: the resident
// size while a small ledger is on show after a large one was, against a
// process that opened only the small one.
//
//   bench_memory [rounds] [large] [small]   (default 3 rounds; 1000000 and
//                                            100000 rows)
//
// Each case runs in a process of its own (this program again, with
// --child), reading the ledgers through the client dataset as the search
// screen does: "SELECT * FROM" the table, its rows read between events until
// all are in. The "after" process opens the large ledger, closes it and then
// opens the small one; the "only" process opens the small one alone. Both
// take their resident size (VmRSS) once the small one is read, and how much
// of it is lazily freed (LazyFree: memory handed back with MADV_FREE, which
// the system takes whenever it needs it, without writing it anywhere, and
// counts as available). Rounds run both cases, the order turned each round;
// the ratios are the medians of the rounds' own ratios: of the resident
// size, the goal's figure, and of the memory held (resident less lazily
// freed).
//
// The ledgers (the table creation screen's layout, fifteen Japanese items of
// 2 to 30 characters, pictures and texts NULL) are built once into
// MEMORY-v1.FDB in $HOTARU_BENCH_WRITE_DIR (default /tmp/hotaru-bench-write)
// and reused.
#include "common/BareClient.h"
#include "common/LedgerWords.h"
#include "common/Timing.h"
#include "platform/data/DataSet.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>

#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using namespace bench;

QString benchFolder()
{
    const QString dir = qEnvironmentVariable("HOTARU_BENCH_WRITE_DIR");
    return dir.isEmpty() ? QStringLiteral("/tmp/hotaru-bench-write") : dir;
}

platform::ConnectionParams paramsOf(const QString &file)
{
    platform::ConnectionParams params;
    params.database = file;
    params.userName = QStringLiteral("SYSDBA");
    return params;
}

QString tableOf(int rows) { return QStringLiteral("L%1").arg(rows); }

void fillLedger(BareClient &client, int rows)
{
    std::mt19937 rng(rows);
    QStringList fields;
    for (char f = 'A'; f <= 'O'; ++f)
        fields << QStringLiteral("FIELD%1").arg(QChar(f));
    const QByteArray sql = platform::BatchWriter::insertStatement(tableOf(rows), fields).toUtf8();
    BareInsert insert(client, sql.constData());
    for (int r = 0; r < rows; ++r) {
        const QByteArray values[15] = {
            "HT-2025-" + QByteArray::number(r).rightJustified(7, '0'),
            pickWord(kKinds, rng),
            pickWord(kStates, rng),
            pickWord(kColours, rng),
            pickWord(kMarks, rng),
            pickWord(kColours, rng),
            pickWord(kMarks, rng),
            "現金 " + QByteArray::number(int(rng() % 30000)) + "円在中",
            QByteArray("拾得者：") + pickWord(kStaff, rng) + " 様（連絡不要）",
            pickWord(kPlaces, rng),
            "棚番号 A-" + QByteArray::number(int(rng() % 50)),
            "03-" + QByteArray::number(1000 + int(rng() % 9000)) + "-" + QByteArray::number(1000 + int(rng() % 9000)),
            pickWord(kStaff, rng),
            pickWord(kPlaces, rng),
            "2025/" + QByteArray::number(1 + r % 12) + "/" + QByteArray::number(1 + r % 28) + " 10:"
                + QByteArray::number(r % 60),
        };
        for (int i = 0; i < 15; ++i)
            insert.setText(i, values[i].constData(), static_cast<unsigned>(values[i].size()));
        insert.execute();
    }
    insert.commit();
}

// The database with both ledgers; built under a temporary name and renamed,
// so that a build cut short is never reused.
QString ensureLedgers(int large, int small)
{
    const QString dir = benchFolder();
    QDir().mkpath(dir);
    const QString file = dir + QStringLiteral("/MEMORY-v1-%1-%2.FDB").arg(large).arg(small);
    if (QFile::exists(file))
        return file;
    const QString building = file + QStringLiteral(".building");
    QFile::remove(building);
    platform::Connection::createDatabase(paramsOf(building));
    {
        platform::Connection c;
        c.params() = paramsOf(building);
        c.open();
        BareClient client(c.params());
        for (const int rows : {large, small}) {
            const auto t0 = Clock::now();
            CreateLedgerTable(c, tableOf(rows));
            fillLedger(client, rows);
            std::printf("built the ledger of %d rows in %.1f s\n", rows, secondsSince(t0));
        }
    }
    if (!QFile::rename(building, file))
        throw std::runtime_error("cannot put the ledgers in place");
    return file;
}

// ------------------------------------------------------------------ the child

long lazyFreeKb()
{
    std::ifstream rollup("/proc/self/smaps_rollup");
    std::string line;
    while (std::getline(rollup, line))
        if (line.rfind("LazyFree:", 0) == 0)
            return std::stol(line.substr(9));
    return 0;
}

// One case: "only" opens the small ledger, "after" the large one first.
// Prints the resident size once the small one is read, in kB.
int child(const QString &mode, const QString &file, int large, int small)
{
    platform::Connection connection;
    connection.params() = paramsOf(file);
    connection.open();

    platform::SQLDataSet source(&connection);
    platform::DataSetProvider provider;
    provider.setDataSet(&source);
    platform::ClientDataSet shown;
    shown.setProvider(&provider);
    const auto show = [&](int rows) {
        source.setCommandText(QStringLiteral("SELECT * FROM ") + tableOf(rows));
        shown.Open();
        QElapsedTimer t;
        t.start();
        while (shown.Loading() && t.elapsed() < 600000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (shown.LoadedCount() != rows)
            throw std::runtime_error("the dataset holds other rows than the table");
    };
    if (mode == QLatin1String("after")) {
        show(large);
        shown.Close();
    }
    show(small);
    QCoreApplication::processEvents();
    std::printf("rss %ld hwm %ld rows %lld lazy %ld\n", StatusKb("VmRSS"), StatusKb("VmHWM"),
                static_cast<long long>(shown.CacheBytes()), lazyFreeKb());
    shown.Close();
    return 0;
}

struct Figures {
    long rssKb = -1;
    long hwmKb = -1;
    long long rowBytes = -1;
    long lazyKb = 0;
    long heldKb() const { return rssKb - lazyKb; }
};

Figures runChild(const QString &mode, const QString &file, int large, int small)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(),
            {QStringLiteral("--child"), mode, file, QString::number(large), QString::number(small)});
    if (!p.waitForFinished(1800000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("the " + mode.toStdString() + " process failed");
    Figures f;
    const QByteArray out = p.readAllStandardOutput();
    if (std::sscanf(out.constData(), "rss %ld hwm %ld rows %lld lazy %ld", &f.rssKb, &f.hwmKb, &f.rowBytes, &f.lazyKb)
        != 4)
        throw std::runtime_error("the " + mode.toStdString() + " process said nothing");
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    try {
        const QStringList args = app.arguments();
        if (args.size() == 6 && args[1] == QLatin1String("--child"))
            return child(args[2], args[3], args[4].toInt(), args[5].toInt());

        const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
        const int large = argc > 2 ? std::atoi(argv[2]) : 1000000;
        const int small = argc > 3 ? std::atoi(argv[3]) : 100000;
        const QString file = ensureLedgers(large, small);
        std::printf("ledgers: the table creation screen's layout, fifteen Japanese items of 2 to 30 characters,\n"
                    "pictures and texts NULL; %d and %d rows, in %s\n",
                    large, small, qPrintable(file));
        std::printf("load average before the rounds: %s\n", LoadAverage().c_str());

        std::vector<double> onlyMb, afterMb, ratios, afterHwmMb, onlyHeldMb, afterHeldMb, heldRatios;
        for (int round = 0; round < rounds; ++round) {
            Figures only, after;
            if (round % 2 == 0) {
                only = runChild(QStringLiteral("only"), file, large, small);
                after = runChild(QStringLiteral("after"), file, large, small);
            } else {
                after = runChild(QStringLiteral("after"), file, large, small);
                only = runChild(QStringLiteral("only"), file, large, small);
            }
            onlyMb.push_back(only.rssKb / 1024.0);
            afterMb.push_back(after.rssKb / 1024.0);
            afterHwmMb.push_back(after.hwmKb / 1024.0);
            ratios.push_back(double(after.rssKb) / double(only.rssKb));
            onlyHeldMb.push_back(only.heldKb() / 1024.0);
            afterHeldMb.push_back(after.heldKb() / 1024.0);
            heldRatios.push_back(double(after.heldKb()) / double(only.heldKb()));
            std::printf("round %d: only %.0f MB (held %.0f), after %.0f MB (held %.0f, its peak %.0f MB), rows on show "
                        "%.0f MB\n",
                        round + 1, only.rssKb / 1024.0, only.heldKb() / 1024.0, after.rssKb / 1024.0,
                        after.heldKb() / 1024.0, after.hwmKb / 1024.0, after.rowBytes / 1048576.0);
        }
        const auto range = [](const std::vector<double> &v, const char *format) {
            char text[64];
            std::snprintf(text, sizeof text, format, *std::min_element(v.begin(), v.end()),
                          *std::max_element(v.begin(), v.end()));
            return std::string(text);
        };
        std::printf("\n%-62s %9s %13s\n", "resident size once the small ledger is read", "median", "range");
        std::printf("%-62s %6.0f MB %13s\n", "opened only the small ledger", Median(onlyMb),
                    range(onlyMb, "%.0f-%.0f").c_str());
        std::printf("%-62s %6.0f MB %13s\n", "opened the large one, closed it, opened the small one",
                    Median(afterMb), range(afterMb, "%.0f-%.0f").c_str());
        std::printf("%-62s %6.0f MB %13s\n", "  held (resident less lazily freed), only the small one",
                    Median(onlyHeldMb), range(onlyHeldMb, "%.0f-%.0f").c_str());
        std::printf("%-62s %6.0f MB %13s\n", "  held, the large one first", Median(afterHeldMb),
                    range(afterHeldMb, "%.0f-%.0f").c_str());
        std::printf("\nresident, after / only = %.2f   (rounds %s; goal <= 1.3)\n", Median(ratios),
                    range(ratios, "%.2f-%.2f").c_str());
        std::printf("held, after / only = %.2f   (rounds %s)\n", Median(heldRatios),
                    range(heldRatios, "%.2f-%.2f").c_str());
        std::printf("%d rounds, each running both cases in processes of their own, the order turned each round.\n",
                    rounds);
        std::printf("load average at the end: %s\n", LoadAverage().c_str());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
