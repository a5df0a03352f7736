// Opening and sorting a large ledger on the search screen, against a bare
// fetch of the same rows through the engine's object interface.
//
//   bench_load [--skip=sort,scroll] [rounds] [sizes...]
//                              (default 5 rounds; 100000 and 1000000 rows)
//
// Each round opens the ledger on the search screen, sorts it twice by a
// title click and then scrolls the loaded grid: jumps to random rows (the
// scroll bar dragged, the dataset moved) and Page Down presses, each followed
// by a whole repaint of the grid. --skip leaves the sorts or the scrolling
// out; the open always runs, the other measures need its rows.
//
// The ledgers (Japanese values of 5 to 30 characters, 5 % of rows with a
// 50 KB picture and a 2 KB text) are built once into
// /tmp/hotaru-bench/LEDGERS-v1.FDB (BENCH_DIR names another folder) and
// reused. Rounds are interleaved: each round runs every measure on every
// size; the figures are medians.
#include "common/BareClient.h"
#include "common/Ledgers.h"
#include "common/PaintWatch.h"
#include "platform/data/DataSet.h"
#include "platform/ui/DBGrid.h"
#include "search/SeaSubForm.h"
#include "shell/AddMainForm.h"
#include "shell/Application.h"
#include "shell/Forms.h"
#include "shell/Setup.h"
#include "tables/LedgerLayout.h"

#include <firebird/Interface.h>
#include <ibase.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QScrollBar>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double threadCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}
double msSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

Firebird::IMaster *master() { return Firebird::fb_get_master_interface(); }

struct Status {
    Firebird::IStatus *raw = master()->getStatus();
    Firebird::ThrowStatusWrapper w{raw};
    ~Status() { raw->dispose(); }
};

std::string statusText(const Firebird::FbException &e)
{
    char buf[1024];
    master()->getUtilInterface()->formatStatus(buf, sizeof buf, e.getStatus());
    return buf;
}

Firebird::IAttachment *attach(const QString &path, bool asyncWrites = false)
{
    Status st;
    Firebird::IUtil *util = master()->getUtilInterface();
    Firebird::IXpbBuilder *dpb = util->getXpbBuilder(&st.w, Firebird::IXpbBuilder::DPB, nullptr, 0);
    dpb->insertString(&st.w, isc_dpb_user_name, "SYSDBA");
    dpb->insertString(&st.w, isc_dpb_lc_ctype, "UTF8");
    if (asyncWrites)
        dpb->insertInt(&st.w, isc_dpb_force_write, 0);
    Firebird::IProvider *prov = master()->getDispatcher();
    const QByteArray p = path.toUtf8();
    Firebird::IAttachment *att =
        prov->attachDatabase(&st.w, p.constData(), dpb->getBufferLength(&st.w), dpb->getBuffer(&st.w));
    dpb->dispose();
    prov->release();
    return att;
}

// ------------------------------------------------------------------ ledger

const char *const kWords[] = {
    "財布", "傘", "携帯電話", "鍵", "眼鏡", "手袋", "帽子", "定期券", "腕時計", "鞄", "イヤホン", "ハンカチ",
    "ノートパソコン", "水筒", "保管中", "返却済", "警察へ引渡し", "黒色", "茶色", "赤色", "紺色", "白い", "革製",
    "布製", "金属製", "ブランドロゴ入り", "無地", "花柄", "ストラップ付き", "名前の記載あり", "現金", "カード類",
    "領収書", "写真", "診察券", "小銭入れ", "本館", "別館", "地下", "遺失物倉庫", "総合案内所", "事務室", "棚番号",
    "上段", "下段", "金庫", "山田", "佐藤", "鈴木", "高橋", "田中", "太郎", "花子", "東京駅", "新宿駅", "渋谷駅",
    "改札付近", "ホーム", "ベンチ上", "階段下", "トイレ前", "券売機横", "１階", "２番", "３段目", "Ａ－０１",
    "約２０ｃｍ", "小型", "大きめ", "折りたたみ式", "、", "。", "（", "）", "の", "に", "で", "と",
};

struct Generator {
    std::mt19937 rng;
    explicit Generator(unsigned seed) : rng(seed) {}
    // Japanese text of 5 to 30 characters.
    QByteArray value()
    {
        const int target = 5 + int(rng() % 26);
        QString s;
        while (s.size() < target)
            s += QString::fromUtf8(kWords[rng() % std::size(kWords)]);
        s.truncate(target);
        return s.toUtf8();
    }
};

constexpr int kPictureBytes = 50 * 1024;
constexpr int kTextBytes = 2 * 1024;

QByteArray picture(int row)
{
    QByteArray p(kPictureBytes, Qt::Uninitialized);
    std::mt19937 rng(row);
    for (int i = 0; i < p.size(); i += 4) {
        const quint32 x = rng();
        std::memcpy(p.data() + i, &x, 4);
    }
    p[0] = 'B';
    p[1] = 'M';
    return p;
}

QByteArray freeText(Generator &g)
{
    QByteArray t;
    while (t.size() < kTextBytes)
        t += g.value() + "\r\n";
    t.truncate(kTextBytes);
    // Cut back to a whole character.
    while (!t.isEmpty() && (quint8(t.back()) & 0xC0) == 0x80)
        t.chop(1);
    if (!t.isEmpty() && quint8(t.back()) >= 0xC0)
        t.chop(1);
    return t;
}

void buildLedger(const QString &path, const QString &table, int rows)
{
    Status st;
    Firebird::IAttachment *att = attach(path, true);
    {
        std::vector<tables::FieldDefinition> def = tables::DefaultDefinition();
        const QByteArray ddl = tables::CreateTableStatement(table, def).toUtf8();
        Firebird::ITransaction *ddlTra = att->startTransaction(&st.w, 0, nullptr);
        att->execute(&st.w, ddlTra, 0, ddl.constData(), 3, nullptr, nullptr, nullptr, nullptr);
        ddlTra->commit(&st.w);
    }
    QString sql = QStringLiteral("INSERT INTO %1 VALUES (").arg(table);
    for (int i = 0; i < 17; ++i)
        sql += i ? QStringLiteral(",?") : QStringLiteral("?");
    sql += QLatin1Char(')');
    const QByteArray sqlText = sql.toUtf8();

    Firebird::ITransaction *tra = att->startTransaction(&st.w, 0, nullptr);
    Firebird::IStatement *stmt = att->prepare(&st.w, tra, 0, sqlText.constData(), 3, 0);
    Firebird::IMessageMetadata *in = stmt->getInputMetadata(&st.w);
    std::vector<unsigned char> msg(in->getMessageLength(&st.w));
    Generator g(7301);
    const auto t0 = Clock::now();
    for (int r = 0; r < rows; ++r) {
        for (unsigned c = 0; c < 15; ++c) {
            const QByteArray v = c == 0 ? QByteArray("HT-") + QByteArray::number(r).rightJustified(7, '0') + "-" + g.value().left(30)
                                        : g.value();
            unsigned char *p = msg.data() + in->getOffset(&st.w, c);
            const unsigned short len = static_cast<unsigned short>(std::min<int>(v.size(), in->getLength(&st.w, c)));
            std::memcpy(p, &len, 2);
            std::memcpy(p + 2, v.constData(), len);
            *reinterpret_cast<short *>(msg.data() + in->getNullOffset(&st.w, c)) = 0;
        }
        const bool withBlobs = r % 20 == 7;
        for (unsigned c = 15; c < 17; ++c) {
            short *null = reinterpret_cast<short *>(msg.data() + in->getNullOffset(&st.w, c));
            if (!withBlobs) {
                *null = -1;
                continue;
            }
            const QByteArray bytes = c == 15 ? picture(r) : freeText(g);
            ISC_QUAD id;
            Firebird::IBlob *blob = att->createBlob(&st.w, tra, &id, 0, nullptr);
            for (int pos = 0; pos < bytes.size(); pos += 32768)
                blob->putSegment(&st.w, std::min(32768, int(bytes.size() - pos)), bytes.constData() + pos);
            blob->close(&st.w);
            std::memcpy(msg.data() + in->getOffset(&st.w, c), &id, sizeof id);
            *null = 0;
        }
        stmt->execute(&st.w, tra, in, msg.data(), nullptr, nullptr);
        if ((r + 1) % 50000 == 0) {
            tra->commitRetaining(&st.w);
            std::fprintf(stderr, "  %s: %d rows, %.0f s\n", qPrintable(table), r + 1, msSince(t0) / 1000);
        }
    }
    in->release();
    stmt->free(&st.w);
    tra->commit(&st.w);
    att->detach(&st.w);
}

// ------------------------------------------------------------------ bare fetches

struct Fetched {
    long rows = 0;
    long long rawBytes = 0;
    double cpuMs = 0;
    double wallMs = 0;
};

Fetched bareObjectFetch(Firebird::IAttachment *att, const char *sql)
{
    Status st;
    const double c0 = threadCpuMs();
    const auto t0 = Clock::now();
    static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                        isc_tpb_wait};
    Firebird::ITransaction *tra = att->startTransaction(&st.w, sizeof tpb, tpb);
    Firebird::IStatement *stmt = att->prepare(&st.w, tra, 0, sql, 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    Firebird::IMessageMetadata *meta = stmt->getOutputMetadata(&st.w);
    Firebird::IResultSet *rs = stmt->openCursor(&st.w, tra, nullptr, nullptr, meta, 0);
    std::vector<unsigned char> buf(meta->getMessageLength(&st.w));
    const unsigned n = meta->getCount(&st.w);
    std::vector<unsigned> offs(n), nulls(n), types(n), lens(n);
    for (unsigned i = 0; i < n; ++i) {
        offs[i] = meta->getOffset(&st.w, i);
        nulls[i] = meta->getNullOffset(&st.w, i);
        types[i] = meta->getType(&st.w, i) & ~1u;
        lens[i] = meta->getLength(&st.w, i);
    }
    Fetched f;
    while (rs->fetchNext(&st.w, buf.data()) == Firebird::IStatus::RESULT_OK) {
        ++f.rows;
        for (unsigned i = 0; i < n; ++i) {
            if (*reinterpret_cast<short *>(buf.data() + nulls[i]))
                continue;
            if (types[i] == SQL_VARYING)
                f.rawBytes += *reinterpret_cast<unsigned short *>(buf.data() + offs[i]);
            else if (types[i] == SQL_BLOB)
                f.rawBytes += 8;
            else
                f.rawBytes += lens[i];
        }
    }
    rs->close(&st.w);
    meta->release();
    stmt->free(&st.w);
    tra->commit(&st.w);
    f.cpuMs = threadCpuMs() - c0;
    f.wallMs = msSince(t0);
    return f;
}


// ------------------------------------------------------------------ the screen

using Watch = bench::PaintWatch;
using bench::runUntil;

struct OpenResult {
    double firstPaintMs = 0, cpuMs = 0, gapMs = 0;
    long long cacheBytes = 0;
    long rows = 0;
};

OpenResult openOnScreen(Watch &watch, const QString &table)
{
    TSeaSubForm *s = SeaSubForm;
    platform::ClientDataSet *ds = s->ClientDataSetSea;
    s->CombTNSea->setCurrentIndex(s->CombTNSea->findText(table));
    watch.start([ds] { return ds->Active() && ds->LoadedCount() > 0; });
    const double cpu0 = threadCpuMs();
    s->CombTNSeaCloseUp(); // the pick
    runUntil([&] { return watch.painted() && !ds->Loading(); });
    OpenResult r;
    r.cpuMs = threadCpuMs() - cpu0;
    r.firstPaintMs = watch.paintedMs();
    r.gapMs = watch.longestGapMs();
    watch.stop();
    r.rows = ds->LoadedCount();
    r.cacheBytes = ds->CacheBytes();
    return r;
}

struct SortResult {
    double paintMs = 0, gapMs = 0;
    bool ordered = false;
};

SortResult sortOnScreen(Watch &watch, int column)
{
    TSeaSubForm *s = SeaSubForm;
    platform::ClientDataSet *ds = s->ClientDataSetSea;
    watch.start([ds] { return !ds->Reordering() && ds->LoadedCount() > 0; });
    s->DBGridSeaTitleClick(column);
    runUntil([&] { return watch.painted() && !ds->Loading(); });
    SortResult r;
    r.paintMs = watch.paintedMs();
    r.gapMs = watch.longestGapMs();
    watch.stop();
    // Every row in order by code point (no NULLs in these columns).
    r.ordered = true;
    QByteArray previous;
    for (int i = 0; i < ds->LoadedCount() && r.ordered; ++i) {
        const QByteArray v = ds->displayText(i, column).toUtf8();
        r.ordered = i == 0 || previous <= v;
        previous = v;
    }
    return r;
}

// Scrolling the loaded grid the ways a user does, each step followed by a
// whole repaint of the rows on show; every step timed on its own.
struct ScrollResult {
    std::vector<double> drag, jump, pageDown; // ms per step
    int childWidgets = 0;                      // of the grid, at any depth
    bool followed = true;                      // every step showed the row asked for
};

ScrollResult scrollOnScreen(std::mt19937 &rng)
{
    platform::DBGrid *grid = SeaSubForm->DBGridSea;
    platform::ClientDataSet *ds = SeaSubForm->ClientDataSetSea;
    QWidget *viewport = grid->viewport();
    QScrollBar *bar = grid->verticalScrollBar();
    ScrollResult r;
    QCoreApplication::processEvents();
    auto rowOnShow = [&](int row) {
        const int y = grid->rowViewportPosition(row);
        return y >= 0 && y < viewport->height();
    };
    // The repaint first: it paints the rows the step dirtied, so the events
    // after it find nothing left to paint and each step costs one paint.
    auto timed = [&](auto &&step) {
        const auto t0 = Clock::now();
        step();
        viewport->repaint();
        QCoreApplication::processEvents(); // whatever else the step posted
        return msSince(t0);
    };

    // The scroll bar dragged to random places: the rows move, the current row stays.
    for (int i = 0; i < 50; ++i) {
        const int value = std::uniform_int_distribution<int>(bar->minimum(), bar->maximum())(rng);
        r.drag.push_back(timed([&] { bar->setValue(value); }));
        const bool perItem = grid->verticalScrollMode() == QAbstractItemView::ScrollPerItem;
        r.followed = r.followed && bar->value() == value && grid->rowAt(0) >= 0
                     && (!perItem || grid->rowAt(0) == value);
    }
    // The dataset moved to random rows: the grid follows its current row.
    const int count = ds->RecordCount();
    for (int i = 0; i < 50; ++i) {
        const int recNo = std::uniform_int_distribution<int>(1, count)(rng);
        r.jump.push_back(timed([&] { ds->SetRecNo(recNo); }));
        r.followed = r.followed && grid->currentIndex().row() == recNo - 1 && rowOnShow(recNo - 1);
    }
    // Page Down on the grid from a random row in the first half.
    ds->SetRecNo(std::uniform_int_distribution<int>(1, count / 2)(rng));
    QCoreApplication::processEvents();
    for (int i = 0; i < 200; ++i) {
        const int before = grid->currentIndex().row();
        r.pageDown.push_back(timed([&] {
            QKeyEvent press(QEvent::KeyPress, Qt::Key_PageDown, Qt::NoModifier);
            QKeyEvent release(QEvent::KeyRelease, Qt::Key_PageDown, Qt::NoModifier);
            QCoreApplication::sendEvent(grid, &press);
            QCoreApplication::sendEvent(grid, &release);
        }));
        const int after = grid->currentIndex().row();
        r.followed = r.followed && after > before && ds->RecNo() == after + 1 && rowOnShow(after);
    }
    r.childWidgets = int(grid->findChildren<QWidget *>().size());
    return r;
}

double worst(const std::vector<double> &v) { return v.empty() ? 0 : *std::max_element(v.begin(), v.end()); }

// The dataset alone, without a screen, its rows read between events.
double loadAlone(platform::Connection &connection, const QString &table)
{
    platform::SQLDataSet source(&connection);
    platform::DataSetProvider provider;
    provider.setDataSet(&source);
    platform::ClientDataSet cds;
    cds.setProvider(&provider);
    source.setCommandText(QStringLiteral("SELECT * FROM ") + table);
    const double cpu0 = threadCpuMs();
    cds.Open();
    runUntil([&] { return !cds.Loading(); });
    return threadCpuMs() - cpu0;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : (v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    shell::ConfigureApplication();
    bool doSort = true, doScroll = true;
    std::vector<int> numbers;
    for (int i = 1; i < argc; ++i) {
        const QByteArray a = argv[i];
        if (a.startsWith("--skip=")) {
            for (const QByteArray &part : a.mid(7).split(',')) {
                if (part == "sort")
                    doSort = false;
                else if (part == "scroll")
                    doScroll = false;
                else {
                    std::fprintf(stderr, "unknown part to skip: %s (sort, scroll)\n", part.constData());
                    return 2;
                }
            }
        } else {
            numbers.push_back(std::atoi(a.constData()));
        }
    }
    const int rounds = numbers.empty() ? 5 : std::max(1, numbers.front());
    std::vector<int> sizes(numbers.size() > 1 ? numbers.begin() + 1 : numbers.end(), numbers.end());
    if (sizes.empty())
        sizes = {100000, 1000000};

    QDir().mkpath(bench::ledgerFolder());
    const QString path = bench::ledgerFile();
    auto tableOf = [](int rows) { return rows >= 1000000 ? QStringLiteral("LEDGER1M") : QStringLiteral("LEDGER100K"); };
    try {
        if (!QFileInfo::exists(path)) {
            std::printf("building the ledgers once into %s ...\n", qPrintable(path));
            const QString tmp = path + QStringLiteral(".building");
            QFile::remove(tmp);
            platform::ConnectionParams p;
            p.database = tmp;
            p.userName = QStringLiteral("SYSDBA");
            platform::Connection::createDatabase(p);
            buildLedger(tmp, QStringLiteral("LEDGER100K"), 100000);
            buildLedger(tmp, QStringLiteral("LEDGER1M"), 1000000);
            QFile::rename(tmp, path);
        }

        if (qEnvironmentVariableIsSet("BENCH_SORT")) {
            platform::SetWaitReporter({});
            platform::Connection c;
            c.params().database = path;
            c.params().userName = QStringLiteral("SYSDBA");
            platform::SQLDataSet source(&c);
            platform::DataSetProvider provider;
            provider.setDataSet(&source);
            platform::ClientDataSet cds;
            cds.setProvider(&provider);
            for (int rows : sizes) {
                source.setCommandText(QStringLiteral("SELECT * FROM ") + tableOf(rows));
                cds.Open();
                cds.FetchAll();
                for (int round = 0; round < rounds; ++round)
                    for (const char *field : {"FIELDB", "FIELDC", "FIELDN"}) {
                        source.setCommandText(QStringLiteral("SELECT * FROM %1 ORDER BY %2").arg(tableOf(rows), field));
                        QElapsedTimer t;
                        t.start();
                        const double c0 = threadCpuMs();
                        cds.Requery();
                        cds.FetchAll();
                        std::printf("%d rows sort by %s: %lld ms wall, %.0f ms cpu\n", rows, field, t.elapsed(),
                                    threadCpuMs() - c0);
                    }
                cds.Close();
            }
            return 0;
        }
        QTemporaryDir root;
        qputenv("HOTARU_ROOT", root.path().toUtf8());
        qputenv("HOTARU_DATABASE", path.toUtf8());
        qputenv("HOTARU_USER", "SYSDBA");
        qputenv("HOTARU_ROLE", "");
        const QString error = shell::PrepareDataRoot(false);
        if (!error.isEmpty())
            throw std::runtime_error(error.toStdString());
        if (!shell::CreateAllForms())
            throw std::runtime_error("the windows could not be created");
        AddMainForm->btnSeaMainClick();
        SeaSubForm->resize(1024, 768);
        runUntil([] { return SeaSubForm->isVisible(); });
        SeaSubForm->CombDBSea->setCurrentIndex(0);
        SeaSubForm->CombDBSeaCloseUp();
        Watch watch(SeaSubForm->DBGridSea->viewport());
        Firebird::IAttachment *other = attach(path); // the bare fetches, and another user

        struct Series {
            std::vector<double> bare, bareSame, alone, aloneRatio, sameRatio, first, screenCpu, gapOpen, sortQuick, gapQuick, sortScan,
                gapScan, mem, rss, drag, jump, pageDown;
            long rows = 0;
            int childWidgets = -1;
            bool followed = true;
            double rawMb = 0;
            bool ordered = true;
        };
        std::vector<Series> series(sizes.size());
        std::mt19937 rng(4242);
        for (int round = 0; round < rounds; ++round) {
            for (size_t k = 0; k < sizes.size(); ++k) {
                const QString table = tableOf(sizes[k]);
                const QByteArray t = table.toUtf8();
                Series &sr = series[k];
                SeaSubForm->ClientDataSetSea->Close();

                // The same rows through a bare loop: as a plain SELECT * asks
                // for them, and as this dataset asks for them.
                const Fetched bare = bareObjectFetch(other, ("SELECT * FROM " + t).constData());
                QByteArray same = "SELECT " + t + ".RDB$RECORD_VERSION, " + t + ".RDB$DB_KEY";
                for (char f = 'A'; f <= 'O'; ++f)
                    same += ", " + t + ".FIELD" + f;
                same += " FROM " + t;
                const Fetched bareSame = bareObjectFetch(other, same.constData());

                const double alone = loadAlone(*AddMainForm->SQLConnectionMainMenu, table);
                // The bare loop again: the load is set against the mean of
                // the loops on either side, which cancels drift of the machine.
                const Fetched bareAfter = bareObjectFetch(other, ("SELECT * FROM " + t).constData());
                const double bareAround = (bare.cpuMs + bareAfter.cpuMs) / 2;
                const OpenResult o = openOnScreen(watch, table);
                if (o.rows != bare.rows)
                    throw std::runtime_error("row counts differ");
                const double rssMb = bench::StatusKb("VmRSS") / 1024.0;
                SortResult quick, scan;
                if (doSort) {
                    quick = sortOnScreen(watch, 1); // FIELDB
                    // Another user reads something: nothing changes, but the
                    // table now needs the pass that proves it.
                    bareObjectFetch(other, "SELECT COUNT(*) FROM RDB$DATABASE");
                    scan = sortOnScreen(watch, 2); // FIELDC
                }
                ScrollResult scroll;
                if (doScroll) {
                    scroll = scrollOnScreen(rng);
                    sr.drag.insert(sr.drag.end(), scroll.drag.begin(), scroll.drag.end());
                    sr.jump.insert(sr.jump.end(), scroll.jump.begin(), scroll.jump.end());
                    sr.pageDown.insert(sr.pageDown.end(), scroll.pageDown.begin(), scroll.pageDown.end());
                    sr.childWidgets = std::max(sr.childWidgets, scroll.childWidgets);
                    sr.followed = sr.followed && scroll.followed;
                }

                sr.rows = bare.rows;
                sr.rawMb = bare.rawBytes / 1048576.0;
                sr.bare.push_back(bare.cpuMs);
                sr.bareSame.push_back(bareSame.cpuMs);
                sr.alone.push_back(alone);
                sr.aloneRatio.push_back(alone / bareAround);
                sr.sameRatio.push_back(bareSame.cpuMs / bareAround);
                sr.first.push_back(o.firstPaintMs);
                sr.screenCpu.push_back(o.cpuMs);
                sr.gapOpen.push_back(o.gapMs);
                if (doSort) {
                    sr.sortQuick.push_back(quick.paintMs);
                    sr.gapQuick.push_back(quick.gapMs);
                    sr.sortScan.push_back(scan.paintMs);
                    sr.gapScan.push_back(scan.gapMs);
                    sr.ordered = sr.ordered && quick.ordered && scan.ordered;
                }
                sr.mem.push_back(double(o.cacheBytes) / double(bare.rawBytes));
                sr.rss.push_back(rssMb);
                std::printf("round %d %-10s bare %5.0f/%5.0f | alone %5.0f | first %5.1f gap %5.1f screen %5.0f | "
                            "sort %5.0f gap %5.1f | sort after another user %5.0f gap %5.1f | cache %5.0f MB "
                            "rss %5.0f MB | scroll drag %4.1f/%4.1f jump %4.1f/%4.1f page down %4.1f/%4.1f\n",
                            round + 1, qPrintable(table), bare.cpuMs, bareSame.cpuMs, alone, o.firstPaintMs, o.gapMs,
                            o.cpuMs, quick.paintMs, quick.gapMs, scan.paintMs, scan.gapMs, o.cacheBytes / 1048576.0,
                            rssMb, median(scroll.drag), worst(scroll.drag), median(scroll.jump), worst(scroll.jump),
                            median(scroll.pageDown), worst(scroll.pageDown));
                std::fflush(stdout);
            }
        }
        SeaSubForm->ClientDataSetSea->Close();
        Status st;
        other->detach(&st.w);

        std::printf("\nmedians of %d interleaved rounds (times in ms, CPU = thread CPU of the window's thread)\n",
                    rounds);
        for (size_t k = 0; k < sizes.size(); ++k) {
            const Series &sr = series[k];
            const double bare = median(sr.bare);
            std::printf("\n%ld rows (raw value bytes %.1f MB)\n", sr.rows, sr.rawMb);
            std::printf("  pick to first screen painted        %8.1f   (goal <= 150)\n", median(sr.first));
            std::printf("  longest unanswered, load            %8.1f   (goal <= 100)\n", median(sr.gapOpen));
            std::printf("  bare fetch, SELECT *                %8.0f\n", bare);
            std::printf("  bare fetch, the dataset's statement %8.0f   x %.3f\n", median(sr.bareSame),
                        median(sr.sameRatio));
            std::printf("  load CPU, dataset between events    %8.0f   x %.3f  (goal <= 1.10)\n", median(sr.alone),
                        median(sr.aloneRatio));
            std::printf("  load CPU, search screen, pick to last row %2s %5.0f   x %.3f  (painting included)\n", "",
                        median(sr.screenCpu), median(sr.screenCpu) / bare);
            if (doSort) {
                std::printf("  title-click sort to sorted screen   %8.0f   (goal <= 3000 at 1M)\n",
                            median(sr.sortQuick));
                std::printf("  longest unanswered, sort            %8.1f   (goal <= 100)\n", median(sr.gapQuick));
                std::printf("  sort after another user's read      %8.0f   (the table is checked by a pass)\n",
                            median(sr.sortScan));
                std::printf("  longest unanswered, that sort       %8.1f\n", median(sr.gapScan));
            }
            std::printf("  cache memory / raw value bytes      %8.3f   (goal <= 1.5; no BLOB read)\n",
                        median(sr.mem));
            std::printf("  process resident after the load     %8.0f MB   (the row blocks of an earlier, larger\n"
                        "                                                   load are kept for the next one)\n",
                        median(sr.rss));
            if (doSort)
                std::printf("  rows in the code-point order after every sort: %s\n", sr.ordered ? "yes" : "NO");
            if (doScroll) {
                std::printf("  scroll bar dragged to a random row  %8.1f   worst %6.1f   (%zu steps)\n", median(sr.drag),
                            worst(sr.drag), sr.drag.size());
                std::printf("  dataset moved to a random row       %8.1f   worst %6.1f   (%zu steps)\n", median(sr.jump),
                            worst(sr.jump), sr.jump.size());
                std::printf("  Page Down                           %8.1f   worst %6.1f   (%zu steps)\n",
                            median(sr.pageDown), worst(sr.pageDown), sr.pageDown.size());
                std::printf("  widgets inside the grid             %8d\n", sr.childWidgets);
                std::printf("  every step showed the row asked for: %s\n", sr.followed ? "yes" : "NO");
            }
        }
        std::printf("\nprocess resident high-water mark, whole run: %.0f MB\n", bench::StatusKb("VmHWM") / 1024.0);
        std::printf("\nbare fetch: IResultSet::fetchNext into one message buffer, nothing kept.\n"
                    "x for the dataset's statement and the load: median of each round's ratio to the mean of\n"
                    "the bare SELECT * loops run just before and just after the load.\n"
                    "raw value bytes: text bytes as fetched plus 8 per BLOB id.\n"
                    "cache memory: blocks of rows, the row index and rows held apart.\n"
                    "scroll steps: each one timed from the step to the end of a whole repaint of the grid's rows\n"
                    "(ms; median and worst of every step of every round).\n");
        shell::DestroyAllForms();
    } catch (const Firebird::FbException &e) {
        std::fprintf(stderr, "error: %s\n", statusText(e).c_str());
        return 1;
    } catch (const platform::DatabaseError &e) {
        std::fprintf(stderr, "error: %s\n", qPrintable(e.message()));
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
