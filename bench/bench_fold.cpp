// Searching a large ledger on the search conditions screen by the kind that
// ignores variant spellings ("表記ゆれを無視して検索する"), set against the
// same search by "特定文字列で検索する", which compares exactly.
//
//   bench_fold [rounds] [sizes...]   (default 5 rounds; 100000 and 1000000 rows)
//
// On the ledgers bench_load builds once into /tmp/hotaru-bench/LEDGERS-v1.FDB
// (run it first; BENCH_DIR names another folder for both). Rounds are interleaved: each round, on every size, the
// table is picked on the search screen and read whole, the search box
// ticked, and then:
//   fold, first        FIELDB contains いやほん: the first search after the
//                      load, which folds the column as it goes
//   fold, again        FIELDB contains ﾉｰﾄﾊﾟｿｺﾝ: the column's folded texts kept
//   fold, OR           FIELDB いやほん OR FIELDC ほーむ: a second column folded
//   fold, checked      "fold, first" after another user's read: the rows
//                      read are searched and shown at once, and the table is
//                      checked by a pass after them; the whole result is
//                      the end of that pass
//   fold, changed      "fold, first" after another user's write (one row
//                      written as it was): the rows read are searched and
//                      shown at once; the pass after them finds the table
//                      changed, and the table read and searched again
//                      takes their place; the whole result is that one
//   contains           FIELDB LIKE '%イヤホン%' (the exact kind)
//   contains, OR       FIELDB LIKE '%イヤホン%' OR FIELDC LIKE '%ホーム%'
//   fold, read again   "fold, first" after the exact kind replaced the
//                      rows on show: the table is read again
// Each search: the values typed (keys and input-method commits), kind and
// conjunction picked with keys, then a click sent to 検索開始; the start and
// end messages are answered at once. Timed from the click: the end of the
// grid's first paint that shows the result, and the end of the dataset's
// work (for the two above: the rows proved, or replaced); the longest time
// the event loop did not run. Each fold result is
// checked against its exact twin (the data hold these words in katakana
// only, so both find the same rows).
#include "common/BareClient.h"
#include "common/Ledgers.h"
#include "common/Program.h"
#include "common/PaintWatch.h"
#include "platform/data/DataSet.h"
#include "search/SeaParamSubForm.h"
#include "search/SeaSubForm.h"
#include "shell/AddMainForm.h"
#include "shell/Application.h"
#include "shell/Forms.h"
#include "shell/Setup.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using bench::PaintWatch;
using bench::runUntil;

// ------------------------------------------------------------------ a user's hands

void send(QWidget *target, QEvent &event) { QApplication::sendEvent(target, &event); }

void click(QWidget *w)
{
    const QPoint at = w->rect().center();
    QMouseEvent press(QEvent::MouseButtonPress, at, w->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, at, w->mapToGlobal(at), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    send(w, press);
    send(w, release);
}

void key(QWidget *w, int k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent press(QEvent::KeyPress, k, modifiers);
    QKeyEvent release(QEvent::KeyRelease, k, modifiers);
    send(w, press);
    send(w, release);
}

// Empties the edit with keys, then types the text as Japanese input does.
void retype(QWidget *edit, const QString &text)
{
    edit->setFocus();
    key(edit, Qt::Key_A, Qt::ControlModifier);
    key(edit, Qt::Key_Delete);
    if (text.isEmpty())
        return;
    QInputMethodEvent commit;
    commit.setCommitString(text);
    send(edit, commit);
}

// ------------------------------------------------------------------ one search

enum class Kind { Contains, Folded };

struct Search {
    const char *name;
    Kind kind;
    QString fieldB, fieldC; // FIELDB and FIELDC rows; empty: not searched
    bool any = false;
};

double threadCpuMs()
{
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

struct Result {
    double firstMs = 0, wholeMs = 0, gapMs = 0, cpuMs = 0;
    QStringList numbers; // FIELDA of the rows found, in order
};

Result searchOnScreen(PaintWatch &watch, const Search &s)
{
    TSeaParamSubForm *p = SeaParamSubForm;
    platform::ClientDataSet *ds = SeaSubForm->ClientDataSetSea;
    for (int i = 0; i < p->RowCount(); ++i)
        retype(p->ParamEdits[i], i == 1 ? s.fieldB : i == 2 ? s.fieldC : QString());
    // The kinds in order: the last is the fold, the one before it "contains".
    p->CombTypeSetSeaParam->setFocus();
    key(p->CombTypeSetSeaParam, Qt::Key_End);
    if (s.kind == Kind::Contains)
        key(p->CombTypeSetSeaParam, Qt::Key_Up);
    p->CombTermsSeaParam->setFocus();
    key(p->CombTermsSeaParam, s.any ? Qt::Key_End : Qt::Key_Home);
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents();

    bool opened = false;
    double doneAt = -1, cpuDone = 0;
    const auto onOpen = QObject::connect(ds, &platform::ClientDataSet::activeChanged, [&] {
        if (ds->Active())
            opened = true;
    });
    const auto onDone = QObject::connect(ds, &platform::ClientDataSet::loadFinished, [&] {
        doneAt = watch.elapsedMs();
        cpuDone = threadCpuMs();
    });
    watch.start([&] { return opened && ds->LoadedCount() > 0; });
    const double cpu0 = threadCpuMs();
    click(p->btnSeaStartSeaParam);
    runUntil([&] { return watch.painted() && !ds->Loading(); });
    Result r;
    r.firstMs = watch.paintedMs();
    r.gapMs = watch.longestGapMs();
    r.wholeMs = doneAt;
    r.cpuMs = cpuDone - cpu0;
    watch.stop();
    QObject::disconnect(onOpen);
    QObject::disconnect(onDone);
    if (!watch.painted() || doneAt < 0)
        throw std::runtime_error(std::string("the search did not end: ") + s.name);
    for (int row = 0; row < ds->RecordCount(); ++row)
        r.numbers << ds->displayText(row, 0);
    return r;
}

// ------------------------------------------------------------------ figures

// "median (lowest-highest)" of the rounds.
std::string spread(const std::vector<double> &v)
{
    if (v.empty())
        return "-";
    const auto [low, high] = std::minmax_element(v.begin(), v.end());
    char out[64];
    std::snprintf(out, sizeof out, "%.0f (%.0f-%.0f)", bench::Median(v), *low, *high);
    return out;
}

// Text bytes as fetched plus 8 per BLOB id, as bench_load counts them.
double rawValueBytes(const platform::ConnectionParams &params, const QString &table)
{
    bench::BareClient client(params);
    bench::BareCursor cursor(client, ("SELECT * FROM " + table).toUtf8().constData());
    double bytes = 0;
    while (cursor.fetch()) {
        for (int c = 0; c < cursor.columns(); ++c) {
            if (cursor.isNull(c))
                continue;
            bytes += cursor.type(c) == SQL_VARYING ? cursor.varying(c).size()
                : cursor.type(c) == SQL_BLOB       ? 8
                                                   : cursor.length(c);
        }
    }
    cursor.finish();
    return bytes;
}

} // namespace

int main(int argc, char **argv)
{
    bench::OffscreenUnlessTold();
    QApplication app(argc, argv);
    shell::ConfigureApplication();
    std::vector<int> numbers;
    for (int i = 1; i < argc; ++i)
        numbers.push_back(std::atoi(argv[i]));
    const int rounds = numbers.empty() ? 5 : std::max(1, numbers.front());
    std::vector<int> sizes(numbers.size() > 1 ? numbers.begin() + 1 : numbers.end(), numbers.end());
    if (sizes.empty())
        sizes = {100000, 1000000};
    auto tableOf = [](int rows) { return rows >= 1000000 ? QStringLiteral("LEDGER1M") : QStringLiteral("LEDGER100K"); };

    const QString path = bench::ledgerFile();
    if (!QFileInfo::exists(path)) {
        std::fprintf(stderr, "%s is missing: run bench_load once, it builds the ledgers.\n", qPrintable(path));
        return 1;
    }
    const Search searches[] = {
        {"fold, first", Kind::Folded, QStringLiteral("いやほん"), {}},
        {"fold, again", Kind::Folded, QStringLiteral("ﾉｰﾄﾊﾟｿｺﾝ"), {}},
        {"fold, OR", Kind::Folded, QStringLiteral("いやほん"), QStringLiteral("ほーむ"), true},
        {"fold, checked", Kind::Folded, QStringLiteral("いやほん"), {}},
        {"fold, changed", Kind::Folded, QStringLiteral("いやほん"), {}},
        {"contains", Kind::Contains, QStringLiteral("イヤホン"), {}},
        {"contains, OR", Kind::Contains, QStringLiteral("イヤホン"), QStringLiteral("ホーム"), true},
        {"fold, read again", Kind::Folded, QStringLiteral("いやほん"), {}},
    };
    constexpr size_t kSearches = std::size(searches);
    // Which exact search each fold must agree with.
    const int twin[kSearches] = {5, -1, 6, 5, 5, -1, -1, 5};

    try {
        const QString startLoad = QString::fromStdString(bench::LoadAverage());
        QTemporaryDir root;
        bench::StartProgram(path, root.path());
        platform::SetDialogResponder([](const platform::DialogRecord &) {
            return platform::DialogAnswer{platform::mrOk, {}};
        });
        AddMainForm->btnSeaMainClick();
        SeaSubForm->resize(1024, 768);
        runUntil([] { return SeaSubForm->isVisible(); });
        SeaSubForm->CombDBSea->setCurrentIndex(0);
        SeaSubForm->CombDBSeaCloseUp();
        PaintWatch watch(SeaSubForm->DBGridSea);
        platform::Connection other; // another user
        other.params() = AddMainForm->SQLConnectionMainMenu->params();

        struct Series {
            std::vector<double> first[kSearches], whole[kSearches], gap[kSearches], cpu[kSearches];
            std::vector<double> indexToRaw, indexToCache;
            long found[kSearches] = {};
            long rows = 0;
            double rawMb = 0, cacheMb = 0;
            bool agree = true;
        };
        std::vector<Series> series(sizes.size());
        for (size_t k = 0; k < sizes.size(); ++k)
            series[k].rawMb = rawValueBytes(other.params(), tableOf(sizes[k])) / 1048576.0;

        for (int round = 0; round < rounds; ++round) {
            for (size_t k = 0; k < sizes.size(); ++k) {
                Series &sr = series[k];
                const QString table = tableOf(sizes[k]);
                platform::ClientDataSet *ds = SeaSubForm->ClientDataSetSea;
                ds->Close();
                SeaSubForm->CombTNSea->setCurrentIndex(SeaSubForm->CombTNSea->findText(table));
                SeaSubForm->CombTNSeaCloseUp();
                runUntil([&] { return !ds->Loading(); });
                sr.rows = ds->LoadedCount();
                sr.cacheMb = ds->CacheBytes() / 1048576.0;
                click(SeaSubForm->ChbTermTwoSea);
                runUntil([] { return SeaParamSubForm->isVisible(); }, 5000);

                Result results[kSearches];
                for (size_t i = 0; i < kSearches; ++i) {
                    if (i == 3)
                        platform::RowCursor::forEach(other, QStringLiteral("SELECT COUNT(*) FROM RDB$DATABASE"), {},
                                                     [](const platform::RowCursor &) { return true; });
                    if (i == 4) {
                        platform::Transaction write(other);
                        platform::Statement st(write, "UPDATE " + table + " SET FIELDA = FIELDA ROWS 1");
                        st.execute();
                        write.commit();
                    }
                    results[i] = searchOnScreen(watch, searches[i]);
                    sr.first[i].push_back(results[i].firstMs);
                    sr.whole[i].push_back(results[i].wholeMs);
                    sr.gap[i].push_back(results[i].gapMs);
                    sr.cpu[i].push_back(results[i].cpuMs);
                    sr.found[i] = results[i].numbers.size();
                    if (i == 2) {
                        sr.indexToRaw.push_back(ds->FoldIndexBytes() / (sr.rawMb * 1048576.0));
                        sr.indexToCache.push_back(ds->FoldIndexBytes() / (sr.cacheMb * 1048576.0));
                    }
                }
                for (size_t i = 0; i < kSearches; ++i)
                    if (twin[i] >= 0 && results[i].numbers != results[twin[i]].numbers)
                        sr.agree = false;
                std::printf("round %d %-10s", round + 1, qPrintable(table));
                for (size_t i = 0; i < kSearches; ++i)
                    std::printf(" | %s %.0f/%.0f gap %.0f", searches[i].name, results[i].firstMs, results[i].wholeMs,
                                results[i].gapMs);
                std::printf("\n");
                std::fflush(stdout);
                click(SeaSubForm->ChbTermTwoSea);
            }
        }
        SeaSubForm->ClientDataSetSea->Close();

        std::printf("\nmedians (lowest-highest) of %d interleaved rounds, times in ms from the click on 検索開始\n",
                    rounds);
        std::printf("ledgers of bench_load: 15 text columns of 5 to 30 characters drawn from a register's words\n"
                    "(katakana, kanji, full-width digits), 5 %% of rows with a 50 KB picture and a 2 KB text;\n"
                    "FIELDB and FIELDC searched\n");
        std::printf("load average: %s at the start, %s at the end (%u processors)\n", qPrintable(startLoad),
                    qPrintable(QString::fromStdString(bench::LoadAverage())), std::thread::hardware_concurrency());
        for (size_t k = 0; k < sizes.size(); ++k) {
            const Series &sr = series[k];
            std::printf("\n%ld rows (raw value bytes %.1f MB, cache %.1f MB)\n", sr.rows, sr.rawMb, sr.cacheMb);
            std::printf("  %-18s %8s %16s %18s %18s %14s\n", "search", "rows", "first rows", "whole result", "its CPU",
                        "longest");
            std::printf("  %-18s %8s %16s %18s %18s %14s\n", "", "found", "painted", "", "", "unanswered");
            for (size_t i = 0; i < kSearches; ++i)
                std::printf("  %-18s %8ld %16s %18s %18s %14s\n", searches[i].name, sr.found[i],
                            spread(sr.first[i]).c_str(), spread(sr.whole[i]).c_str(), spread(sr.cpu[i]).c_str(),
                            spread(sr.gap[i]).c_str());
            std::printf("  folded texts kept (FIELDB and FIELDC) / raw value bytes %.3f, / cache memory %.3f "
                        "(goal <= 0.5)\n",
                        bench::Median(sr.indexToRaw), bench::Median(sr.indexToCache));
            std::printf("  every fold found what its exact twin found: %s\n", sr.agree ? "yes" : "NO");
        }
        std::printf("\ngoals: first rows painted <= 150, longest unanswered <= 100, whole result <= 500 at\n"
                    "1,000,000 rows for a search of the table on show (fold, first / again / OR).\n"
                    "fold, checked / changed: whole result is the result proved by the pass after it, or\n"
                    "replaced by the table read and searched again.\n"
                    "its CPU: thread CPU time of the window's thread from the click to the end of the work.\n");
        shell::DestroyAllForms();
    } catch (const platform::DatabaseError &e) {
        std::fprintf(stderr, "error: %s\n", qPrintable(e.message()));
        return 1;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "error: %s\n", e.what());
        return 1;
    }
    return 0;
}
