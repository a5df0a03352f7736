// How long the export of a large ledger takes (CSV and XML with all their
// side files), against a bare fetch of the same rows and BLOBs over the
// client library plus a raw write of the same bytes into as many files.
// The export writes the rows a screen shows: they are read into a client
// dataset first, as the screen reads them, and that reading is timed apart.
//
//   bench_export [rows [rounds [over]]]   (default 100000 rows, 5 rounds;
//                                   5 % of rows carry a 50 KB picture and a
//                                   2 KB text; "over": both sides write over
//                                   their own earlier files, else into an
//                                   empty folder)
//
// Rounds are interleaved, their order turned each round; the figures are
// medians, the ratio the median of the rounds' own ratios.
#include "common/BareClient.h"
#include "common/Timing.h"
#include "common/LedgerWords.h"
#include "platform/data/DataSet.h"
#include "transfer/ExportJob.h"
#include "transfer/TableExportRows.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace bench; // the ledger words and the timer

// ------------------------------------------------------------------ data

const char *const kFound[] = {"東京駅 丸の内北口 改札付近", "新宿駅 3番線ホーム ベンチ上", "渋谷駅 ハチ公口 <ロッカー前>"};

// Wraps bench::pickWord so the chosen word comes back as a QByteArray ready for binding. Each call
// advances the shared generator.
template <size_t N>
QByteArray pick(const char *const (&list)[N], std::mt19937 &rng)
{
    return QByteArray(bench::pickWord(list, rng));
}

constexpr int kPictureBytes = 50 * 1024;
constexpr int kTextBytes = 2 * 1024;

// Fills 50 KB with bytes from rng and then overwrites the first two. rng is shared with pick, and
// createLedger always seeds it with 7301 and calls in the same order, so each run with the same
// row count produces the same ledger.
QByteArray makePicture(std::mt19937 &rng)
{
    QByteArray picture(kPictureBytes, Qt::Uninitialized);
    for (char &c : picture)
        c = char(rng());
    picture[0] = 'B';
    picture[1] = 'M';
    return picture;
}

// Repeats one line, which ends with the row number, as many whole times as it fits in kTextBytes.
// No partial line is added, so the text never exceeds 2048 bytes and usually falls a little short.
QByteArray makeText(int row)
{
    QByteArray text;
    const QByteArray line = "届出時のメモ：本人確認の上で返却すること。連絡先は台帳の記載を参照。行" + QByteArray::number(row) + "\n";
    while (text.size() + line.size() <= kTextBytes)
        text += line;
    return text;
}

// Creates table T and fills it through one prepared statement inside a single transaction,
// committing once after the last row.
void createLedger(const platform::ConnectionParams &params, int rows)
{
    platform::Connection c;
    c.params() = params;
    c.open();
    bench::CreateLedgerTable(c, QStringLiteral("T"));

    std::mt19937 rng(7301);
    platform::Transaction tr(c);
    platform::Statement st(tr, QStringLiteral("INSERT INTO T VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    for (int r = 0; r < rows; ++r) {
        // The fifteen text values are in column order. The last one gives month, day, hour and
        // minute two digits each: r = 30 gives month 7, day 03, hour 06 and minute 30 (210 % 60).
        const QByteArray values[15] = {
            QByteArray("HT-2024-") + QByteArray::number(r).rightJustified(6, '0'),
            pick(kKinds, rng),
            pick(kStates, rng),
            pick(kColours, rng),
            pick(kMarks, rng),
            "現金 3,240円在中",
            "(空白)",
            "",
            QByteArray("拾得者：") + pick(kStaff, rng) + " 様（連絡不要）",
            pick(kPlaces, rng),
            "棚番号 A-01 上段",
            QByteArray("03-") + QByteArray::number(1000 + r % 9000) + "-" + QByteArray::number(1000 + (r * 13) % 9000),
            pick(kStaff, rng),
            pick(kFound, rng),
            QStringLiteral("2024/%1/%2 %3:%4")
                .arg(1 + r % 12, 2, 10, QChar('0'))
                .arg(1 + r % 28, 2, 10, QChar('0'))
                .arg(r % 24, 2, 10, QChar('0'))
                .arg((r * 7) % 60, 2, 10, QChar('0'))
                .toUtf8(),
        };
        for (int i = 0; i < 15; ++i)
            st.bindText(i, values[i]);
        // Rows 0, 20, 40 and so on carry a picture and a text; all others bind null. A ledger of n
        // rows therefore has (n + 19) / 20 such rows, for example 5000 of 100000.
        if (r % 20 == 0) {
            st.bindBlob(15, makePicture(rng));
            st.bindBlob(16, makeText(r));
        } else {
            st.bindNull(15);
            st.bindNull(16);
        }
        st.execute();
    }
    tr.commit();
}

// ------------------------------------------------------------------ bare client

struct BareRow {
    QByteArray values; // the fifteen items as fetched, one after another
    QByteArray picture;
    QByteArray text;
};

// One cursor over the table, BLOBs read as it walks; every row is handed to
// the callback, which writes it.
template <typename F>
long bareRun(bench::BareClient &client, F &&onRow)
{
    bench::BareCursor cursor(client, "SELECT * FROM T");
    long rows = 0;
    BareRow row;
    while (cursor.fetch()) {
        ++rows;
        // The three buffers are emptied for each row so that values from an earlier row never
        // carry into a row whose BLOB columns are null.
        row.values.resize(0);
        row.picture.resize(0);
        row.text.resize(0);
        for (int c = 0; c < cursor.columns(); ++c) {
            // Null columns add nothing, so a row without a picture leaves both picture and text
            // empty.
            if (cursor.isNull(c))
                continue;
            if (cursor.type(c) == SQL_BLOB) {
                // Column 15 is read into the picture and any other BLOB column into the text,
                // matching the column order createLedger binds.
                cursor.readBlob(c, c == 15 ? row.picture : row.text);
            } else if (cursor.type(c) == SQL_VARYING) {
                // Every text item is followed by a comma, so a row's values end with a trailing
                // comma. Empty items still add a comma because only null columns are skipped.
                row.values.append(cursor.varying(c));
                row.values.append(',');
            }
        }
        // The callback receives the 1-based count of rows fetched so far, which writeRaw uses as
        // the file number.
        onRow(rows, row);
    }
    cursor.finish();
    return rows;
}

// ------------------------------------------------------------------ raw writes

// Plain files: create, write, close; one flush of the file system at the end.
class RawWriter {
public:
    // Creates the root and the four side-file folders. mkpath also succeeds when a folder already
    // exists, which matters when later rounds reuse the root.
    explicit RawWriter(const QString &folder) : m_folder(folder)
    {
        for (const char *sub : {"", "/Image", "/Text", "/XMLImage", "/XMLText"})
            QDir().mkpath(folder + sub);
    }
    void write(const QByteArray &relative, const QByteArray &data)
    {
        const QByteArray path = QFile::encodeName(m_folder) + relative;
        // O_TRUNC lets a later round replace the content of an earlier file of the same name,
        // which the "over" mode relies on.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0 || ::write(fd, data.constData(), data.size()) != data.size())
            throw std::runtime_error("raw write failed: " + path.toStdString());
        ::close(fd);
        // The byte and file counters advance only after the whole buffer has been written.
        m_bytes += data.size();
        ++m_files;
    }
    void sync()
    {
        // syncfs flushes the entire file system that holds the folder. writeRaw calls it once at
        // the end, matching the export's single flush.
        const int fd = ::open(QFile::encodeName(m_folder).constData(), O_RDONLY | O_DIRECTORY);
        ::syncfs(fd);
        ::close(fd);
    }
    long long bytes() const { return m_bytes; }
    long files() const { return m_files; }

private:
    QString m_folder;
    long long m_bytes = 0;
    long m_files = 0;
};

struct DiskUse {
    long files = 0;
    long long bytes = 0;
};

// Walks the folder recursively and counts every entry that is not a folder, with its size. The
// lambda receives itself as self because a lambda cannot name itself.
DiskUse diskUse(const QString &folder)
{
    DiskUse use;
    const auto walk = [&](const auto &self, const QString &dir) -> void {
        for (const QFileInfo &i : QDir(dir).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot)) {
            if (i.isDir()) {
                self(self, i.filePath());
            } else {
                ++use.files;
                use.bytes += i.size();
            }
        }
    };
    walk(walk, folder);
    return use;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    // The number of rounds is at least 1 even for a zero or non-numeric argument.
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    // Only the exact word "over" as the third argument selects writing over earlier files; any
    // other word means writing into an empty folder.
    const bool over = argc > 3 && std::strcmp(argv[3], "over") == 0;

    try {
        const bench::ScratchDatabase scratch;
        const platform::ConnectionParams &params = scratch.params();
        auto t0 = Clock::now();
        createLedger(params, rows);
        // (rows + 19) / 20 counts the rows with r % 20 == 0: for 100000 rows it gives 5000.
        std::printf("ledger: the table creation screen's layout, %d rows of fifteen Japanese items (2 to 30\n"
                    "characters), %d of them with a %d KB picture and a %d KB text; created in %.1f s\n\n",
                    rows, (rows + 19) / 20, kPictureBytes / 1024, kTextBytes / 1024, secondsSince(t0));

        platform::Connection connection;
        connection.params() = params;
        connection.open();
        bench::BareClient bare(params);

        transfer::ExportRequest request;
        request.databaseName = QStringLiteral("BENCH");
        request.tableName = QStringLiteral("T");
        // The request's columns are FIELDA to FIELDO, with captions numbered 1 to 15.
        for (int i = 0; i < 15; ++i)
            request.columns.push_back({QStringLiteral("FIELD") + QChar('A' + i), QStringLiteral("項目%1").arg(i + 1)});
        request.textCaption = QStringLiteral("テキスト");
        request.csv = true;
        request.xml = true;
        // itemFields lists dataset fields 0 to 14. The 15 and 16 passed to TableExportRows below
        // are the picture and text fields.
        request.rowCount = rows;
        std::vector<int> itemFields;
        for (int i = 0; i < 15; ++i)
            itemFields.push_back(i);
        // The rows on show, as the import/export screen holds them.
        platform::SQLDataSet query(&connection);
        query.setCommandText(QStringLiteral("SELECT * FROM T"));
        platform::DataSetProvider provider;
        provider.setDataSet(&query);
        platform::ClientDataSet shown;
        shown.setProvider(&provider);
        t0 = Clock::now();
        shown.Open();
        // FetchAll brings every row into the dataset before the rounds, and that time is printed
        // apart. The following count check makes sure the export sees the whole table.
        shown.FetchAll();
        const double shownSeconds = secondsSince(t0);
        if (shown.RecordCount() != rows)
            throw std::runtime_error("the dataset holds other rows than the table");

        // Warm the page cache and the engine once.
        bareRun(bare, [](long, const BareRow &) {});
        // Bare fetch plus raw writes of the same data into as many files.
        long long rawBytes = 0;
        long rawFiles = 0;
        const QString rawRoot = scratch.filePath(QStringLiteral("raw"));
        // One bare fetch builds the CSV and XML text in memory and writes two side files per row.
        // rawBytes and rawFiles keep the figures of the latest call.
        const auto writeRaw = [&] {
            RawWriter raw(rawRoot);
            QByteArray csv, xml;
            bareRun(bare, [&](long r, const BareRow &row) {
                csv += row.values;
                csv += "\r\n";
                xml += row.values;
                xml += row.values; // the XML file is about twice the CSV
                const QByteArray n = QByteArray::number(qlonglong(r));
                // A picture file is written only when the row has a picture, but both text files
                // are written for every row, empty when the row has no text.
                if (!row.picture.isEmpty()) {
                    raw.write("/Image/T_Image" + n + ".jpg", row.picture);
                    raw.write("/XMLImage/T_Image" + n + ".jpg", row.picture);
                }
                raw.write("/Text/T_Text" + n + ".txt", row.text);
                raw.write("/XMLText/T_Text" + n + ".txt", row.text);
            });
            raw.write("/T_Character.csv", csv);
            raw.write("/T_SHIFTJIS.xml", xml);
            raw.sync();
            rawBytes = raw.bytes();
            rawFiles = raw.files();
        };
        request.root = scratch.filePath(QStringLiteral("R730ExPortFile"));
        // In over mode, both sides produce their output once before timing, so every timed round
        // writes over existing files.
        if (over) { // both sides go over their own earlier files
            writeRaw();
            transfer::TableExportRows source(shown, itemFields, 15, 16, request);
            transfer::RunExport(request, source);
        }

        // Rounds interleave the three measures, each round in an order turned by one.
        enum Measure { Fetch, Raw, Ours };
        // Each array is indexed by Measure, and each vector gets one entry per round.
        std::vector<double> seconds[3], cpuSeconds[3];
        std::vector<double> ratios, cpuRatios, processRatios;
        // A peak stays -1 if ResetPeak never succeeded; divided by 1024, it then prints as -0.0.
        long peakBareKb = -1, peakOursKb = -1; // high-water mark above the resident size before
        DiskUse oursUse;
        std::printf("load average before the rounds: %s\n", bench::LoadAverage().c_str());
        for (int round = 0; round < rounds; ++round) {
            double took[3] = {}, cpu[3] = {}, processCpu[3] = {};
            for (int k = 0; k < 3; ++k) {
                // m = (k + round) % 3. Round 0 runs Fetch, Raw, Ours; round 1 runs Raw, Ours,
                // Fetch; round 2 runs Ours, Fetch, Raw; round 3 repeats round 0's order.
                const Measure m = Measure((k + round) % 3);
                // Wall and CPU over the same span: the clean-up of a round
                // into an empty folder stays outside both.
                double cpu0 = 0, process0 = 0;
                // start and stop bracket only the timed work, so folder removal before and after a
                // measure is never counted.
                const auto start = [&] {
                    cpu0 = threadCpuSeconds();
                    process0 = processCpuSeconds();
                    t0 = Clock::now();
                };
                const auto stop = [&] {
                    took[m] = secondsSince(t0);
                    cpu[m] = threadCpuSeconds() - cpu0;
                    processCpu[m] = processCpuSeconds() - process0;
                };
                switch (m) {
                case Fetch: {
                    // Bare fetch alone.
                    start();
                    const long fetched = bareRun(bare, [](long, const BareRow &) {});
                    stop();
                    if (fetched != rows)
                        throw std::runtime_error("row count differs");
                    break;
                }
                case Raw: {
                    if (!over)
                        QDir(rawRoot).removeRecursively();
                    // Resident size is read before the peak is reset. Peak minus that value is the
                    // memory this side added. When ResetPeak returns false, no peak is recorded
                    // for the round.
                    const long rssBefore = bench::StatusKb("VmRSS");
                    const bool reset = bench::ResetPeak();
                    start();
                    writeRaw();
                    stop();
                    if (reset)
                        peakBareKb = std::max(peakBareKb, bench::StatusKb("VmHWM") - rssBefore);
                    if (!over)
                        QDir(rawRoot).removeRecursively();
                    break;
                }
                case Ours: {
                    if (!over)
                        QDir(request.root).removeRecursively();
                    const long rssBefore = bench::StatusKb("VmRSS");
                    const bool reset = bench::ResetPeak();
                    start();
                    {
                        // The row source is built and destroyed inside the timed block, so its
                        // setup and teardown count toward the export.
                        transfer::TableExportRows source(shown, itemFields, 15, 16, request);
                        const transfer::ExportOutcome outcome = transfer::RunExport(request, source);
                        // Any nonzero lostCharacters, or a row count other than rows, stops the
                        // run.
                        if (outcome.rows != rows || outcome.lostCharacters != 0)
                            throw std::runtime_error("export wrote other rows than expected");
                    }
                    stop();
                    if (reset)
                        peakOursKb = std::max(peakOursKb, bench::StatusKb("VmHWM") - rssBefore);
                    // Disk use is taken before the folder is removed. What is printed is the
                    // figure from the last round that ran Ours.
                    oursUse = diskUse(request.root);
                    if (!over)
                        QDir(request.root).removeRecursively();
                    break;
                }
                }
            }
            for (int m = 0; m < 3; ++m) {
                seconds[m].push_back(took[m]);
                cpuSeconds[m].push_back(cpu[m]);
            }
            // Each round's ratio divides that round's own times. The medians of these ratios are
            // reported, not ratios of medians.
            ratios.push_back(took[Ours] / took[Raw]);
            cpuRatios.push_back(cpu[Ours] / cpu[Raw]);
            processRatios.push_back(processCpu[Ours] / processCpu[Raw]);
        }

        // Formats the lowest and highest value as "low-high" with two decimals.
        const auto range = [](const std::vector<double> &v) {
            char text[64];
            std::snprintf(text, sizeof text, "%.2f-%.2f", *std::min_element(v.begin(), v.end()),
                          *std::max_element(v.begin(), v.end()));
            return std::string(text);
        };
        std::printf("%-30s %6s %11s %6s %11s %6s %10s %7s\n", "", "wall s", "range", "CPU s", "range", "files",
                    "MB written", "peak MB");
        const auto row = [&](const char *what, Measure m, const char *files, const char *written, const char *peak) {
            std::printf("%-30s %6.2f %11s %6.2f %11s %6s %10s %7s\n", what, bench::Median(seconds[m]),
                        range(seconds[m]).c_str(), bench::Median(cpuSeconds[m]), range(cpuSeconds[m]).c_str(), files,
                        written, peak);
        };
        // Formats one number into a short string for the table columns.
        const auto number = [](const char *format, double x) {
            char text[32];
            std::snprintf(text, sizeof text, format, x);
            return std::string(text);
        };
        row("bare fetch (rows and BLOBs)", Fetch, "-", "-", "-");
        // The file count and size come from the last writeRaw call; the peak is the highest across
        // rounds.
        row("bare fetch + raw write", Raw, number("%.0f", rawFiles).c_str(), number("%.1f", rawBytes / 1048576.0).c_str(),
            number("%.1f", peakBareKb / 1024.0).c_str());
        row("export (CSV + XML, side files)", Ours, number("%.0f", oursUse.files).c_str(),
            number("%.1f", oursUse.bytes / 1048576.0).c_str(), number("%.1f", peakOursKb / 1024.0).c_str());
        std::printf("%-30s %6.2f\n", "(rows read for show, before)", shownSeconds);
        std::printf("\nexport / (bare fetch + raw write): wall %.2f (rounds %s), CPU %.2f (rounds %s)   (goal <= 1.5)\n",
                    bench::Median(ratios), range(ratios).c_str(), bench::Median(cpuRatios), range(cpuRatios).c_str());
        std::printf("  CPU of the whole process %.2f (rounds %s)\n", bench::Median(processRatios),
                    range(processRatios).c_str());
        std::printf("%d rounds, each running the three measures, the order turned by one each round; medians\n"
                    "of the rounds, the ratio the median of each round's own ratio. Both sides write every file\n"
                    "and flush the file system once at the end; the export also encodes to Windows-31J, formats\n"
                    "both files and puts its files in place from temporary names (%s). peak:\n"
                    "resident-size high-water mark above the start of each side (the raw side holds both\n"
                    "files' text in memory until it writes them). CPU: the bench's thread, in which the embedded\n"
                    "engine runs each fetch (its background threads left out on both sides); CPU of the whole\n"
                    "process: every thread, the threads that empty old side-file folders among them.\n",
                    rounds,
                    over ? "over an earlier export's files: each side-file folder swapped whole for the old\n"
                           "one, whose files then go; the raw side writes over its own earlier files"
                         : "into an empty folder: each side-file folder renamed as one");
        std::printf("load average at the end: %s\n", bench::LoadAverage().c_str());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
