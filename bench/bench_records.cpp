// What saving one edited row costs on the record editing screen, on a small
// and on a large ledger: the whole "編集内容登録" step (post, write-back of
// the change log, the grid following the saved cache, the message), and the
// cache's write-back alone.
//
//   bench_records [large rows]      (default 100000)
#include "common/BareClient.h"
#include "platform/Dialogs.h"
#include "platform/data/DataSet.h"
#include "records/RecordSubForm.h"
#include "shell/AddMainForm.h"
#include "shell/Application.h"
#include "shell/Forms.h"
#include "shell/Setup.h"

#include <QApplication>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

void createLedger(const QString &name, int rows)
{
    platform::Connection c;
    c.params() = AddMainForm->SQLConnectionMainMenu->params();
    c.params().roleName.clear();
    c.open();
    bench::CreateLedgerTable(c, name);
    platform::Transaction tr(c);
    platform::Statement st(tr, QStringLiteral("INSERT INTO %1 VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)").arg(name));
    const QByteArray picture = QByteArray("BM") + QByteArray(3000, '\x20');
    for (int r = 0; r < rows; ++r) {
        st.bindText(0, QByteArray("HT-") + QByteArray::number(r).rightJustified(6, '0'));
        for (int i = 1; i < 15; ++i)
            st.bindText(i, QStringLiteral("拾得物 %1 の項目 %2 保管中・連絡先記載あり").arg(r).arg(i));
        if (r % 20 == 0)
            st.bindBlob(15, picture);
        else
            st.bindNull(15);
        st.bindBlob(16, QStringLiteral("届出時のメモ %1").arg(r).toUtf8());
        st.execute();
    }
    tr.commit();
}

struct Figures {
    int rows = 0;
    double open = 0;         // the pick until the screen answers, its first rows on show
    double loaded = 0;       // the pick until every row is in
    double screenSave = 0;   // median of the whole save step
    double applyUpdates = 0; // median of the write-back alone
};

Figures measure(const QString &table, int rows, int rounds)
{
    Figures f;
    f.rows = rows;
    TRecordSubForm *s = RecordSubForm;
    s->show();
    s->CombDBRecord->setCurrentIndex(0);
    s->CombDBRecordCloseUp();
    s->CombTNRecord->setCurrentIndex(s->CombTNRecord->findText(table));
    auto start = Clock::now();
    s->CombTNRecordCloseUp();
    f.open = msSince(start);
    platform::ClientDataSet *cache = s->ClientDataSetRecord;
    const int count = cache->RecordCount(); // waits for the rest of the load
    f.loaded = msSince(start);
    if (count != rows) {
        std::fprintf(stderr, "table %s holds %d rows, expected %d\n", qPrintable(table), cache->RecordCount(), rows);
        return f;
    }

    // The screen's save step, one edited cell in the middle of the table each round.
    std::vector<double> screen;
    for (int round = 0; round < rounds; ++round) {
        s->ChbEntryRecord->setChecked(true);
        const QModelIndex cell = s->DBGridRecord->model()->index(rows / 2 + round % 7, 1);
        s->DBGridRecord->model()->setData(cell, QStringLiteral("変更 %1").arg(round), Qt::EditRole);
        start = Clock::now();
        s->btnEntryRecordClick();
        screen.push_back(msSince(start));
        if (cache->ChangeCount() != 0)
            std::fprintf(stderr, "round %d left %d changes\n", round, cache->ChangeCount());
    }
    f.screenSave = median(screen);

    // The cache's write-back alone.
    std::vector<double> apply;
    for (int round = 0; round < rounds; ++round) {
        cache->SetRecNo(rows / 2 + round % 7 + 1);
        cache->Edit();
        cache->Fields(2).SetAsString(QStringLiteral("直接 %1").arg(round));
        cache->Post();
        start = Clock::now();
        cache->ApplyUpdates(-1);
        apply.push_back(msSince(start));
    }
    f.applyUpdates = median(apply);
    s->btnCloseClearCreateRecord();
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    shell::ConfigureApplication();
    const int large = argc > 1 ? std::max(1000, atoi(argv[1])) : 100000;
    const int rounds = 15;

    QTemporaryDir dir;
    qputenv("HOTARU_ROOT", dir.path().toUtf8());
    const QString error = shell::PrepareDataRoot(false);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    // Every message is taken as read at once.
    platform::SetDialogResponder([](const platform::DialogRecord &) { return platform::DialogAnswer{platform::mrOk, {}}; });
    if (!shell::CreateAllForms())
        return 1;

    auto start = Clock::now();
    createLedger(QStringLiteral("SMALL"), 100);
    createLedger(QStringLiteral("LARGE"), large);
    std::printf("ledgers created in %.0f ms\n", msSince(start));

    const Figures small = measure(QStringLiteral("SMALL"), 100, rounds);
    const Figures big = measure(QStringLiteral("LARGE"), large, rounds);
    std::printf("%10s %12s %14s %22s %22s\n", "rows", "open (ms)", "all in (ms)", "save step, median (ms)",
                "write-back, median (ms)");
    for (const Figures &f : {small, big})
        std::printf("%10d %12.1f %14.1f %22.2f %22.2f\n", f.rows, f.open, f.loaded, f.screenSave, f.applyUpdates);
    std::printf("\nopen: the pick until the screen answers with its first rows; all in: until the\n"
                "whole table is loaded. Medians of %d saves, one edited cell each.\n",
                rounds);

    shell::DestroyAllForms();
    platform::SetDialogResponder({});
    return 0;
}
