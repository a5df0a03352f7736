// How fast and how big the search screen's cache is on a large ledger,
// against a bare fetch loop over the client library on the same queries.
//
//   bench_search [rows]      (default 100000)
#include "common/BareClient.h"
#include "platform/data/DataSet.h"

#include <QByteArray>
#include <QCoreApplication>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <stdexcept>

namespace {

using Clock = std::chrono::steady_clock;


// ------------------------------------------------------------------ data

const char *const kKinds[] = {"財布", "傘", "携帯電話", "鍵", "眼鏡", "手袋", "帽子", "定期券", "腕時計", "カバン",
                              "イヤホン", "ハンカチ", "ノートパソコン", "水筒"};
const char *const kStates[] = {"保管中", "返却済", "警察へ引渡し済", "廃棄予定", "保管期限切れ"};
const char *const kColours[] = {"黒色", "茶色", "赤色", "紺色", "白色", "灰色", "緑色、一部に金色の装飾"};
const char *const kMaterials[] = {"革製", "布製", "ビニール製", "金属製", "プラスチック製", "ナイロン製"};
const char *const kMarks[] = {"ブランドロゴ入り", "無地", "花柄模様", "ストラップ付き", "名前の記載あり（ローマ字）",
                              "キーホルダー2個付き"};
const char *const kContents[] = {"現金 3,240円在中", "カード類 5枚", "中身なし", "領収書多数", "写真1枚、診察券",
                                 "小銭入れ付き"};
const char *const kSizes[] = {"長さ約20cm", "縦12cm×横9cm", "大きめ（A4サイズ程度）", "小型", "折りたたみ式 65cm"};
const char *const kPlaces[] = {"本館1階 総合案内所", "本館2階 事務室 保管庫A", "別館 地下1階 遺失物倉庫",
                               "駅務室 奥の保管棚"};
const char *const kShelves[] = {"棚番号 A-01 上段", "棚番号 B-12 3段目", "金庫 2番", "冷蔵保管 C-3"};
const char *const kStaff[] = {"山田 太郎", "佐藤 花子", "鈴木 一郎", "高橋 美咲", "田中 健太"};
const char *const kFound[] = {"東京駅 丸の内北口 改札付近", "新宿駅 3番線ホーム ベンチ上",
                              "渋谷駅 ハチ公口 コインロッカー前", "池袋駅 東口 階段下", "品川駅 中央改札内 トイレ前",
                              "上野駅 公園口 券売機横"};

// Returns a copy of one entry, the one at rng() % N.
template <size_t N>
QByteArray pick(const char *const (&list)[N], std::mt19937 &rng)
{
    return QByteArray(list[rng() % N]);
}

// Builds the ledger on a connection of its own and inserts every row in one transaction, committed
// at the end. The fixed seed makes each run produce the same rows.
void createLedger(const platform::ConnectionParams &params, int rows)
{
    platform::Connection c;
    c.params() = params;
    c.open();
    bench::CreateLedgerTable(c, QStringLiteral("T"));

    std::mt19937 rng(7301);
    // The picture is 3 KB of zeros that begins "BM". Byte 10 is set per row to char(r), which
    // wraps every 256 rows.
    QByteArray picture(3 * 1024, '\0');
    picture[0] = 'B';
    picture[1] = 'M';
    platform::Transaction tr(c);
    // There are 17 markers: the 15 texts, then the picture at 15 and the note at 16.
    platform::Statement st(tr, QStringLiteral("INSERT INTO T VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)"));
    for (int r = 0; r < rows; ++r) {
        // Days stop at 28, so every month gets a valid date. With r = 30 the stamp is month 7, day
        // 3, hour 6, minute 210 % 60 = 30, giving "2024/07/03 06:30".
        const int day = 1 + r % 28, hour = r % 24, minute = (r * 7) % 60;
        // For r = 42 the number is "HT-2024-000042" and the telephone is 1000+42 and 1000+546,
        // giving "03-1042-1546".
        const QByteArray values[15] = {
            QByteArray("HT-2024-") + QByteArray::number(r).rightJustified(6, '0'),
            pick(kKinds, rng),
            pick(kStates, rng),
            pick(kColours, rng),
            pick(kMaterials, rng),
            pick(kMarks, rng),
            pick(kContents, rng),
            pick(kSizes, rng),
            QByteArray("拾得者：") + pick(kStaff, rng) + " 様（連絡不要）",
            pick(kPlaces, rng),
            pick(kShelves, rng),
            QByteArray("03-") + QByteArray::number(1000 + r % 9000) + "-" + QByteArray::number(1000 + (r * 13) % 9000),
            pick(kStaff, rng),
            pick(kFound, rng),
            QStringLiteral("2024/%1/%2 %3:%4")
                .arg(1 + r % 12, 2, 10, QChar('0'))
                .arg(day, 2, 10, QChar('0'))
                .arg(hour, 2, 10, QChar('0'))
                .arg(minute, 2, 10, QChar('0'))
                .toUtf8(),
        };
        for (int i = 0; i < 15; ++i)
            st.bindText(i, values[i]);
        // One row in twenty gets a picture, which is 5000 of the default 100000.
        if (r % 20 == 0) {
            picture[10] = char(r);
            st.bindBlob(15, picture);
        } else {
            st.bindNull(15);
        }
        // One row in five gets a note made from its kind, colour and material.
        if (r % 5 == 0)
            st.bindBlob(16, QByteArray("届出時のメモ：") + values[1] + "。" + values[3] + "、" + values[4]
                                + "。本人確認の上で返却すること。連絡先は台帳の記載を参照。");
        else
            st.bindNull(16);
        st.execute();
    }
    tr.commit();
}

// ------------------------------------------------------------------ bare client loop

struct BareResult {
    long rows = 0;
    long long bytes = 0; // value bytes as fetched: text lengths, 8 per BLOB id
};

// Every row is fetched and its value sizes are added up. A NULL adds nothing, a VARCHAR adds its
// actual length, a BLOB adds only its 8-byte id without reading the content, and any other type
// adds its declared length.
BareResult bareRun(bench::BareClient &client, const char *sql, const QByteArray &param)
{
    bench::BareCursor cursor(client, sql, param);
    BareResult result;
    while (cursor.fetch()) {
        ++result.rows;
        for (int c = 0; c < cursor.columns(); ++c) {
            if (cursor.isNull(c))
                continue;
            switch (cursor.type(c)) {
            case SQL_VARYING:
                result.bytes += cursor.varying(c).size();
                break;
            case SQL_BLOB:
                result.bytes += 8; // the id only
                break;
            default:
                result.bytes += cursor.length(c);
            }
        }
    }
    // finish() commits; without it, the cursor's destructor would roll back.
    cursor.finish();
    return result;
}

// ------------------------------------------------------------------ ours

struct OursResult {
    long rows = 0;
    double ms = 0;
    long long heapBytes = 0; // memory the open cache holds
    long peakKb = 0;         // resident peak above the start of the open
};

OursResult runOurs(platform::SQLDataSet &source, platform::ClientDataSet &cache, const QString &sql,
                   const QByteArray &param)
{
    // Closing first frees the previous result, and malloc_trim hands freed heap back to the
    // system, so the resident baseline taken next does not include it.
    cache.Close();
    malloc_trim(0);
    source.setCommandText(sql);
    // A null param means a statement with no parameters, passed as an empty list.
    source.setParams(param.isNull() ? QVariantList() : QVariantList{QString::fromUtf8(param)});
    const long rssBefore = bench::StatusKb("VmRSS");
    bench::ResetPeak();
    const auto t0 = Clock::now();
    cache.Open();
    // Open returns with the first rows; the time is the whole result's.
    cache.FetchAll();
    const auto t1 = Clock::now();
    OursResult r;
    r.rows = cache.RecordCount();
    r.ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    // The rows live in blocks mapped apart from the heap: the cache's own count.
    r.heapBytes = cache.CacheBytes();
    // This is the growth from this open's start, because ResetPeak brought the high-water mark
    // down to the resident size just measured.
    r.peakKb = bench::StatusKb("VmHWM") - rssBefore;
    return r;
}

template <typename F>
double bestOf(int runs, F &&f)
{
    // The start value means that zero runs returns 1e300.
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    return best;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // A non-number gives atoi's 0 rows.
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    constexpr int kRuns = 3;

    try {
        const bench::ScratchDatabase scratch;
        const platform::ConnectionParams &params = scratch.params();
        auto t0 = Clock::now();
        createLedger(params, rows);
        std::printf("ledger of %d rows created in %.1f s\n\n", rows,
                    std::chrono::duration<double>(Clock::now() - t0).count());

        platform::Connection connection;
        connection.params() = params;
        connection.open();
        platform::SQLDataSet source(&connection);
        platform::DataSetProvider provider;
        provider.setDataSet(&source);
        // The cache fetches through the provider from source on its own connection, while bare
        // holds a separate attachment on the same database.
        platform::ClientDataSet cache;
        cache.setProvider(&provider);
        bench::BareClient bare(params);

        struct Query {
            const char *name;
            const char *sql;
            QByteArray param;
        };
        const Query queries[] = {
            {"open", "SELECT * FROM T", QByteArray()},
            {"sort", "SELECT * FROM T ORDER BY FIELDB", QByteArray()},
            {"contains", "SELECT * FROM T WHERE FIELDC LIKE ?", QByteArray("%返却%")},
        };

        std::printf("%-9s %8s %9s %9s %6s %8s %9s %9s %9s %6s\n", "query", "rows", "bare ms", "ours ms", "time×",
                    "raw MB", "cache MB", "bare pk", "ours pk", "mem×");
        for (const Query &q : queries) {
            // Warm the page cache and the engine once for both.
            BareResult raw = bareRun(bare, q.sql, q.param);
            // These results are thrown away: this pass only warms things up.
            runOurs(source, cache, QString::fromUtf8(q.sql), q.param);

            const long bareRss = bench::StatusKb("VmRSS");
            bench::ResetPeak();
            // raw is reassigned on every run, so the row count checked later is the last bare
            // run's.
            const double bareMs = bestOf(kRuns, [&] { raw = bareRun(bare, q.sql, q.param); });
            const long barePeakKb = bench::StatusKb("VmHWM") - bareRss;
            OursResult best;
            best.ms = 1e300;
            for (int i = 0; i < kRuns; ++i) {
                const OursResult r = runOurs(source, cache, QString::fromUtf8(q.sql), q.param);
                // The fastest run is kept as a whole, so its memory figures come from that same
                // run.
                if (r.ms < best.ms)
                    best = r;
            }
            if (best.rows != raw.rows)
                throw std::runtime_error("row counts differ");
            const double rawMb = raw.bytes / 1048576.0;
            const double cacheMb = best.heapBytes / 1048576.0;
            // time× divides our time by bare time, so 120 ms against 100 ms gives 1.20. mem× is
            // shown as 0 when no raw bytes were counted.
            std::printf("%-9s %8ld %9.1f %9.1f %6.2f %8.1f %9.1f %9.1f %9.1f %6.2f\n", q.name, best.rows, bareMs,
                        best.ms, best.ms / bareMs, rawMb, cacheMb, barePeakKb / 1024.0, best.peakKb / 1024.0,
                        rawMb > 0 ? cacheMb / rawMb : 0.0);
        }
        // This releases the cache's rows while its provider and source still exist.
        cache.Close();
        std::printf("\ntime× = ours / bare (goal ≤ 1.25); mem× = cache / raw value bytes (goal ≤ 2).\n"
                    "raw = text bytes as fetched plus 8 per BLOB id; cache = what the cache holds after the open;\n"
                    "pk = resident-size high-water mark above the start, in MB (the embedded engine's\n"
                    "sort space counts in both). Best of %d runs.\n",
                    kRuns);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
