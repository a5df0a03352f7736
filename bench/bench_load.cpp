// Opening and sorting a large ledger on the search screen as a user does,
// against a bare fetch of the same rows through the engine's object
// interface.
//
//   bench_load [--skip=sort,scroll] [rounds] [sizes...]
//                              (default 9 rounds; 100000 and 1000000 rows)
//
// Each round picks the ledger with a mouse click on its entry in the
// drop-down, sorts it by clicks on column titles (once as read, once after
// another user committed a change to another ledger, once after a change
// to this one) and then scrolls the loaded grid: jumps to random rows (the
// scroll bar dragged, the dataset moved) and Page Down presses, each
// followed by a whole repaint of the grid. --skip leaves the sorts or the
// scrolling out; the pick always runs, the other measures need its rows.
//
// The ledgers (Japanese values of 5 to 30 characters, 5 % of rows with a
// 50 KB picture and a 2 KB text) are built once into
// /tmp/hotaru-bench/LEDGERS-v1.FDB (BENCH_DIR names another folder) and
// reused. Rounds are rotated: each round runs every measure on every size,
// starting with another size; the figures are medians of the rounds'
// figures and ratios, with their range. It runs offscreen unless
// QT_QPA_PLATFORM says otherwise; under an X server it needs a window
// manager (openbox) for the drop-down's list.
#include "common/BareClient.h"
#include "common/Ledgers.h"
#include "common/Program.h"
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

#include <QAbstractItemDelegate>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPaintEvent>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <malloc.h>
#include <stdlib.h>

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
// Every thread of the process: the engine's own threads (its garbage
// collector, say) as well as this one.
double processCpuMs() { return bench::processCpuSeconds() * 1e3; }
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
    double processMs = 0;
    double wallMs = 0;
};

// The yardstick: the statement's rows fetched one by one into one message
// buffer and nothing else done with them, in a read-only snapshot as the
// dataset reads. With countBytes the values' sizes are added up instead
// (not a timed run).
Fetched bareObjectFetch(Firebird::IAttachment *att, const char *sql, bool countBytes = false)
{
    Status st;
    const double c0 = threadCpuMs();
    const double p0 = processCpuMs();
    const auto t0 = Clock::now();
    static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_concurrency, isc_tpb_wait};
    Firebird::ITransaction *tra = att->startTransaction(&st.w, sizeof tpb, tpb);
    Firebird::IStatement *stmt = att->prepare(&st.w, tra, 0, sql, 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    Firebird::IMessageMetadata *meta = stmt->getOutputMetadata(&st.w);
    Firebird::IResultSet *rs = stmt->openCursor(&st.w, tra, nullptr, nullptr, meta, 0);
    std::vector<unsigned char> buf(meta->getMessageLength(&st.w));
    Fetched f;
    if (!countBytes) {
        while (rs->fetchNext(&st.w, buf.data()) == Firebird::IStatus::RESULT_OK)
            ++f.rows;
    } else {
        const unsigned n = meta->getCount(&st.w);
        std::vector<unsigned> offs(n), nulls(n), types(n), lens(n);
        for (unsigned i = 0; i < n; ++i) {
            offs[i] = meta->getOffset(&st.w, i);
            nulls[i] = meta->getNullOffset(&st.w, i);
            types[i] = meta->getType(&st.w, i) & ~1u;
            lens[i] = meta->getLength(&st.w, i);
        }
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
    }
    rs->close(&st.w);
    meta->release();
    stmt->free(&st.w);
    tra->commit(&st.w);
    f.cpuMs = threadCpuMs() - c0;
    f.processMs = processCpuMs() - p0;
    f.wallMs = msSince(t0);
    return f;
}

// Another user changes one row of a table and commits.
void otherUserWrites(Firebird::IAttachment *att, const QString &table)
{
    Status st;
    Firebird::ITransaction *tra = att->startTransaction(&st.w, 0, nullptr);
    const QByteArray sql = "UPDATE " + table.toUtf8() + " SET FIELDO = FIELDO ROWS 1";
    att->execute(&st.w, tra, 0, sql.constData(), 3, nullptr, nullptr, nullptr, nullptr);
    tra->commit(&st.w);
}

double loadAverage()
{
    double l[1] = {0};
    return getloadavg(l, 1) == 1 ? l[0] : -1;
}

// ------------------------------------------------------------------ the screen

using Watch = bench::PaintWatch;
using bench::runUntil;

// Opens the drop-down with a click on the box and moves the mouse onto the
// entry as a hand does; the click on the entry is left to the caller.
QPoint openListAt(QComboBox *box, int index, QAbstractItemView **view)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, box->rect().center());
    runUntil([&] { return box->view() && box->view()->isVisible(); }, 5000);
    QAbstractItemView *list = box->view();
    if (!list || !list->isVisible())
        throw std::runtime_error("the drop-down did not open");
    const QModelIndex item = box->model()->index(index, box->modelColumn(), box->rootModelIndex());
    list->scrollTo(item);
    const QPoint at = list->visualRect(item).center();
    // Qt ignores a release soon after the opening click unless the mouse
    // travelled first.
    QTest::mouseMove(list->viewport(), list->viewport()->rect().bottomRight());
    QTest::mouseMove(list->viewport(), at);
    QCoreApplication::processEvents();
    *view = list;
    return at;
}

struct OpenResult {
    double firstPaintMs = 0, cpuMs = 0, gapMs = 0;
    long cells = 0;
    long long cacheBytes = 0;
    long rows = 0;
};

// The pick: a mouse click on the ledger's entry in the drop-down, timed
// from the click to the first screen of rows and to the last row read.
OpenResult openOnScreen(Watch &watch, const QString &table)
{
    TSeaSubForm *s = SeaSubForm;
    platform::ClientDataSet *ds = s->ClientDataSetSea;
    QAbstractItemView *list = nullptr;
    const QPoint at = openListAt(s->CombTNSea, s->CombTNSea->findText(table), &list);
    watch.start([ds] { return ds->Active() && ds->LoadedCount() > 0; });
    const double cpu0 = threadCpuMs();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    runUntil([&] { return watch.painted() && ds->Active() && !ds->Loading(); });
    OpenResult r;
    r.cpuMs = threadCpuMs() - cpu0;
    r.firstPaintMs = watch.paintedMs();
    r.gapMs = watch.longestGapMs();
    r.cells = watch.cellsInFirstPaint();
    watch.stop();
    if (s->SeaTableName != table)
        throw std::runtime_error("the pick did not open the ledger");
    r.rows = ds->LoadedCount();
    r.cacheBytes = ds->CacheBytes();
    return r;
}

struct SortResult {
    double paintMs = 0, paintCpuMs = 0, doneMs = 0, gapMs = 0;
    long cells = 0;
    bool ordered = false;
};

// A mouse click on the column's title, timed to the first paint of the rows
// in their new order, and to the end of every piece of work it started.
SortResult sortOnScreen(Watch &watch, int column)
{
    TSeaSubForm *s = SeaSubForm;
    platform::ClientDataSet *ds = s->ClientDataSetSea;
    QHeaderView *header = s->DBGridSea->horizontalHeader();
    const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
    QTest::mouseMove(header->viewport(), at);
    QCoreApplication::processEvents();
    bool reordered = false;
    const QMetaObject::Connection c =
        QObject::connect(ds, &platform::ClientDataSet::dataSetChanged, [&] { reordered = true; });
    watch.start([&] { return reordered && ds->Active() && ds->LoadedCount() > 0; });
    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
    runUntil([&] { return watch.painted() && !ds->Loading(); });
    SortResult r;
    r.doneMs = clock.nsecsElapsed() / 1e6;
    r.paintMs = watch.paintedMs();
    r.paintCpuMs = watch.paintedCpuMs();
    r.gapMs = watch.longestGapMs();
    r.cells = watch.cellsInFirstPaint();
    watch.stop();
    QObject::disconnect(c);
    // Every row in order by code point (no NULLs in these columns).
    r.ordered = reordered;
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

// The dataset alone, without a screen, its rows read between events; then
// closed, as the screen's dataset is before its load, so that both loads
// find the row blocks in the same state.
struct AloneResult {
    double cpuMs = 0, processMs = 0;
};
AloneResult loadAlone(platform::Connection &connection, const QString &table)
{
    platform::SQLDataSet source(&connection);
    platform::DataSetProvider provider;
    provider.setDataSet(&source);
    platform::ClientDataSet cds;
    cds.setProvider(&provider);
    source.setCommandText(QStringLiteral("SELECT * FROM ") + table);
    const double cpu0 = threadCpuMs();
    const double process0 = processCpuMs();
    cds.Open();
    runUntil([&] { return !cds.Loading(); });
    AloneResult r{threadCpuMs() - cpu0, processCpuMs() - process0};
    cds.Close();
    return r;
}

} // namespace

int main(int argc, char **argv)
{
    bench::OffscreenUnlessTold();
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
    const int rounds = numbers.empty() ? 9 : std::max(1, numbers.front());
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
        bench::StartProgram(path, root.path());
        // The search screen opened from the main menu's button, the database
        // picked from its drop-down, as a user does.
        QTest::mouseClick(AddMainForm->btnSeaMain, Qt::LeftButton, {}, AddMainForm->btnSeaMain->rect().center());
        runUntil([] { return SeaSubForm->isVisible(); });
        SeaSubForm->resize(1024, 768);
        {
            QAbstractItemView *list = nullptr;
            const QPoint at = openListAt(SeaSubForm->CombDBSea, 0, &list);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            runUntil([] { return SeaSubForm->CombTNSea->count() > 0; }, 10000);
        }
        Watch watch(SeaSubForm->DBGridSea);
        Firebird::IAttachment *other = attach(path); // the bare fetches, and another user
        const double loadAtStart = loadAverage();

        std::printf(
            "ledger: %s, tables LEDGER100K and LEDGER1M made by the table layout code: 15 text items\n"
            "(Japanese values of 5 to 30 characters), a picture and a text; 5 %% of the rows carry a 50 KB\n"
            "picture and a 2 KB text. Search screen 1024 x 768, QPA platform %s, %d rounds after one pick of each\n"
            "size not counted.\n\n",
            qPrintable(path), qPrintable(QGuiApplication::platformName()), rounds);

        struct Series {
            std::vector<double> bare, sameRatio, aloneRatio, processRatio, screenRatio, first, gapOpen, sortQuick, gapQuick,
                sortElsewhere, cpuElsewhere, doneElsewhere, gapElsewhere, sortHere, doneHere, gapHere, mem, rss, load,
                drag, jump, pageDown;
            long rows = 0;
            long cellsOpen = 0, cellsSort = 0;
            int childWidgets = -1;
            bool followed = true;
            double rawMb = 0;
            bool ordered = true;
        };
        std::vector<Series> series(sizes.size());
        for (size_t k = 0; k < sizes.size(); ++k) {
            const QByteArray t = tableOf(sizes[k]).toUtf8();
            const Fetched counted = bareObjectFetch(other, ("SELECT * FROM " + t).constData(), true);
            series[k].rows = counted.rows;
            series[k].rawMb = counted.rawBytes / 1048576.0;
        }
        // A running program has loaded before: one pick of each size first,
        // not counted.
        for (size_t k = 0; k < sizes.size(); ++k) {
            openOnScreen(watch, tableOf(sizes[k]));
            SeaSubForm->ClientDataSetSea->Close();
        }
        std::mt19937 rng(4242);
        for (int round = 0; round < rounds; ++round) {
            // Rotated rounds: each round starts with another size, and the
            // two loads take turns in going first.
            for (size_t step = 0; step < sizes.size(); ++step) {
                const size_t k = (step + round) % sizes.size();
                const QString table = tableOf(sizes[k]);
                const QString elsewhere = tableOf(sizes[k] >= 1000000 ? 100000 : 1000000);
                const QByteArray t = table.toUtf8();
                const QByteArray selectAll = "SELECT * FROM " + t;
                Series &sr = series[k];
                SeaSubForm->ClientDataSetSea->Close();
                const double loadNow = loadAverage();

                // The rows as this dataset asks for them (with each record's
                // version and DB key), through the bare loop.
                QByteArray same = "SELECT " + t + ".RDB$RECORD_VERSION, " + t + ".RDB$DB_KEY";
                for (char f = 'A'; f <= 'O'; ++f)
                    same += ", " + t + ".FIELD" + f;
                same += " FROM " + t;

                // The load on the screen is set against the mean of the
                // bare loops run just before and just after it; the load
                // alone runs twice between two bare loops (A B B A), the
                // two loads' CPU over the two loops', which cancels a drift
                // of the machine over the four. Each round the two kinds of
                // load take turns in going first.
                const Fetched bare0 = bareObjectFetch(other, selectAll.constData());
                double aloneRatio = 0, screenRatio = 0, processRatio = 0;
                auto aloneTwice = [&](const Fetched &before) {
                    const AloneResult a1 = loadAlone(*AddMainForm->SQLConnectionMainMenu, table);
                    const AloneResult a2 = loadAlone(*AddMainForm->SQLConnectionMainMenu, table);
                    const Fetched after = bareObjectFetch(other, selectAll.constData());
                    aloneRatio = (a1.cpuMs + a2.cpuMs) / (before.cpuMs + after.cpuMs);
                    processRatio = (a1.processMs + a2.processMs) / (before.processMs + after.processMs);
                    return after;
                };
                double bareMean = 0;
                OpenResult o;
                if (round % 2 == 0) {
                    const Fetched bare1 = aloneTwice(bare0);
                    o = openOnScreen(watch, table);
                    const Fetched bare2 = bareObjectFetch(other, selectAll.constData());
                    screenRatio = o.cpuMs / ((bare1.cpuMs + bare2.cpuMs) / 2);
                    bareMean = (bare0.cpuMs + bare1.cpuMs + bare2.cpuMs) / 3;
                } else {
                    o = openOnScreen(watch, table);
                    SeaSubForm->ClientDataSetSea->Close();
                    const Fetched bare1 = bareObjectFetch(other, selectAll.constData());
                    const Fetched bare2 = aloneTwice(bare1);
                    screenRatio = o.cpuMs / ((bare0.cpuMs + bare1.cpuMs) / 2);
                    bareMean = (bare0.cpuMs + bare1.cpuMs + bare2.cpuMs) / 3;
                    // The rows on show again for the sorts (not timed).
                    const OpenResult again = openOnScreen(watch, table);
                    o.rows = again.rows;
                    o.cacheBytes = again.cacheBytes;
                }
                const Fetched bareSame = bareObjectFetch(other, same.constData());
                if (o.rows != bare0.rows)
                    throw std::runtime_error("row counts differ");
                const double rssMb = bench::StatusKb("VmRSS") / 1024.0;

                SortResult quick, writeElsewhere, writeHere;
                if (doSort) {
                    // The bare loops above were another user's reads.
                    quick = sortOnScreen(watch, 1); // FIELDB
                    // Another user commits a change to another ledger: this
                    // one is unchanged, but that must now be proved.
                    otherUserWrites(other, elsewhere);
                    writeElsewhere = sortOnScreen(watch, 2); // FIELDC
                    // Another user commits a change to this ledger: the
                    // sorted screen must show it.
                    otherUserWrites(other, table);
                    writeHere = sortOnScreen(watch, 3); // FIELDD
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

                sr.bare.push_back(bareMean);
                sr.sameRatio.push_back(bareSame.cpuMs / bareMean);
                sr.aloneRatio.push_back(aloneRatio);
                sr.processRatio.push_back(processRatio);
                sr.screenRatio.push_back(screenRatio);
                sr.first.push_back(o.firstPaintMs);
                sr.gapOpen.push_back(o.gapMs);
                sr.cellsOpen = o.cells;
                if (doSort) {
                    sr.sortQuick.push_back(quick.paintMs);
                    sr.gapQuick.push_back(std::max({quick.gapMs, writeElsewhere.gapMs, writeHere.gapMs}));
                    sr.sortElsewhere.push_back(writeElsewhere.paintMs);
                    sr.doneElsewhere.push_back(writeElsewhere.doneMs);
                    sr.cpuElsewhere.push_back(writeElsewhere.paintCpuMs);
                    sr.gapElsewhere.push_back(writeElsewhere.gapMs);
                    sr.sortHere.push_back(writeHere.paintMs);
                    sr.doneHere.push_back(writeHere.doneMs);
                    sr.gapHere.push_back(writeHere.gapMs);
                    sr.cellsSort = quick.cells;
                    sr.ordered = sr.ordered && quick.ordered && writeElsewhere.ordered && writeHere.ordered;
                }
                sr.mem.push_back(double(o.cacheBytes) / (sr.rawMb * 1048576.0));
                sr.rss.push_back(rssMb);
                sr.load.push_back(loadNow);
                std::printf("round %d %-10s load avg %5.2f | bare %5.0f same x%.3f | alone x%.3f (process x%.3f) screen x%.3f | "
                            "first %5.1f (%ld cells) gap %5.1f | sort %5.0f gap %5.1f | after a write elsewhere %5.0f "
                            "(cpu %5.0f, done %5.0f) gap %5.1f | after a write here %5.0f (done %5.0f) gap %5.1f | rss "
                            "%5.0f MB\n",
                            round + 1, qPrintable(table), loadNow, bareMean, bareSame.cpuMs / bareMean, aloneRatio,
                            processRatio, screenRatio, o.firstPaintMs, o.cells, o.gapMs, quick.paintMs, quick.gapMs,
                            writeElsewhere.paintMs, writeElsewhere.paintCpuMs, writeElsewhere.doneMs,
                            writeElsewhere.gapMs, writeHere.paintMs, writeHere.doneMs, writeHere.gapMs, rssMb);
                std::fflush(stdout);
            }
        }
        SeaSubForm->ClientDataSetSea->Close();
        Status st;
        other->detach(&st.w);

        auto range = [](const std::vector<double> &v, const char *format) {
            if (v.empty())
                return std::string();
            char buf[64];
            const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
            std::snprintf(buf, sizeof buf, format, *lo, *hi);
            return std::string(buf);
        };
        auto row = [&](const char *what, const std::vector<double> &v, const char *fig, const char *goal) {
            char f[32];
            std::snprintf(f, sizeof f, fig, bench::Median(v));
            const char *numbers = std::strchr(fig, '%');
            const std::string one(numbers, std::strcspn(numbers, " "));
            std::printf("  %-46s %10s  %-17s %s\n", what, f, range(v, (one + "-" + one).c_str()).c_str(), goal);
        };
        std::printf("\nmedians of %d rotated rounds, range across rounds (times in ms; CPU = thread CPU of the\n"
                    "window's thread); load average: %.2f at the start, %.2f at the end\n",
                    rounds, loadAtStart, loadAverage());
        for (size_t k = 0; k < sizes.size(); ++k) {
            const Series &sr = series[k];
            std::printf("\n%ld rows (raw value bytes %.1f MB), load average %s\n", sr.rows, sr.rawMb,
                        range(sr.load, "%.2f-%.2f").c_str());
            std::printf("  %-46s %10s  %-17s %s\n", "measure", "median", "range", "goal");
            row("pick (click on the entry) to first rows painted", sr.first, "%.1f", "<= 50");
            row("longest unanswered, load", sr.gapOpen, "%.1f", "<= 50");
            row("bare fetch CPU, SELECT *", sr.bare, "%.0f", "");
            row("bare fetch, the dataset's statement", sr.sameRatio, "x %.3f", "");
            row("load CPU, dataset between events", sr.aloneRatio, "x %.3f", "<= 1.10 every round");
            row("  the same, CPU of the whole process", sr.processRatio, "x %.3f", "(every thread, both sides)");
            row("load CPU, search screen, click to last row", sr.screenRatio, "x %.3f", "(painting included)");
            if (doSort) {
                row("sort after another user's reads", sr.sortQuick, "%.0f", "");
                row("sort after another user's write elsewhere", sr.sortElsewhere, "%.0f", "<= 1200 at 1M");
                row("  the same, thread CPU to the sorted screen", sr.cpuElsewhere, "%.0f", "");
                row("  the same, to the end of its work", sr.doneElsewhere, "%.0f", "");
                row("sort after another user's write here", sr.sortHere, "%.0f", "");
                row("  the same, to the end of its work", sr.doneHere, "%.0f", "(read again)");
                row("longest unanswered, sorts", sr.gapQuick, "%.1f", "<= 50");
            }
            row("cache memory / raw value bytes", sr.mem, "%.3f", "(no BLOB read)");
            row("process resident after the load, MB", sr.rss, "%.0f", "");
            std::printf("  cells in the first paint: %ld after the pick, %ld after a sort\n", sr.cellsOpen,
                        sr.cellsSort);
            std::printf("  every load CPU ratio within 1.10: %s\n",
                        std::all_of(sr.aloneRatio.begin(), sr.aloneRatio.end(), [](double r) { return r <= 1.10; })
                            ? "yes"
                            : "NO");
            if (doSort)
                std::printf("  rows in the code-point order after every sort: %s\n", sr.ordered ? "yes" : "NO");
            if (doScroll) {
                std::printf("  scroll bar dragged to a random row  %8.1f   worst %6.1f   (%zu steps)\n", bench::Median(sr.drag),
                            worst(sr.drag), sr.drag.size());
                std::printf("  dataset moved to a random row       %8.1f   worst %6.1f   (%zu steps)\n", bench::Median(sr.jump),
                            worst(sr.jump), sr.jump.size());
                std::printf("  Page Down                           %8.1f   worst %6.1f   (%zu steps)\n",
                            bench::Median(sr.pageDown), worst(sr.pageDown), sr.pageDown.size());
                std::printf("  widgets inside the grid             %8d\n", sr.childWidgets);
                std::printf("  every step showed the row asked for: %s\n", sr.followed ? "yes" : "NO");
            }
        }
        std::printf("\nprocess resident high-water mark, whole run: %.0f MB\n", bench::StatusKb("VmHWM") / 1024.0);
        std::printf("\nbare fetch: IResultSet::fetchNext into one message buffer in a read-only snapshot, nothing\n"
                    "else done (object API). x: median of each round's ratio to the mean of the bare SELECT * loops\n"
                    "run just before and just after that load; the load alone: two loads between two bare loops\n"
                    "(A B B A), their CPU over the loops'. CPU of the whole process: every thread, the engine's\n"
                    "own among them, on both sides.\n"
                    "pick and sorts: real mouse clicks (QTest) on the drop-down's entry and on the column title;\n"
                    "first rows painted: the end of the last data cell of the first paint of the viewport that shows\n"
                    "rows (the grid's own delegate paints them; the paint event comes through the scroll area).\n"
                    "longest unanswered: the longest gap between turns of the event loop (a 1 ms timer).\n"
                    "a write: a second attachment updates one row and commits, before the title click.\n"
                    "raw value bytes: text bytes as fetched plus 8 per BLOB id.\n"
                    "scroll steps: each one timed from the step to the end of a whole repaint of the grid's rows.\n");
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
