// The search screen while a ledger's rows are still coming in: what it
// shows, and how picking another table, closing the screen or leaving the
// program stops the load.
#include "SearchFixture.h"

#include <QLabel>
#include <QProgressBar>
#include <QScopeGuard>
#include <QTest>
#include <QTimer>

using searchtest::SearchFixture;

namespace {

class SearchWhileLoading : public SearchFixture {
protected:
    void SetUp() override
    {
        SearchFixture::SetUp();
        saved = platform::ClientDataSet::CurrentLoadSlices();
        // Exact slices: a few rows before the pick returns, a few a turn.
        platform::LoadSlices slices;
        slices.firstRows = 5;
        slices.sliceRows = 3;
        platform::ClientDataSet::SetLoadSlices(slices);
        std::vector<QStringList> rows;
        for (int i = 1; i <= 300; ++i)
            rows.push_back({QStringLiteral("L%1").arg(i, 3, 10, QLatin1Char('0')),
                            QString(QChar(u'ア' + (i * 37) % 40))});
        createLedger("BIG", rows);
        createLedger("SMALL", {{"S1"}, {"S2"}});
    }
    void TearDown() override
    {
        platform::ClientDataSet::SetLoadSlices(saved);
        SearchFixture::TearDown();
    }

    // What the database engine sees of this process apart from the checker.
    int attachments()
    {
        return column("SELECT COUNT(*) FROM MON$ATTACHMENTS "
                      "WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0")
            .value(0)
            .toInt();
    }
    int transactions()
    {
        return column("SELECT COUNT(*) FROM MON$TRANSACTIONS T JOIN MON$ATTACHMENTS A "
                      "ON A.MON$ATTACHMENT_ID = T.MON$ATTACHMENT_ID "
                      "WHERE A.MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND A.MON$SYSTEM_FLAG = 0")
            .value(0)
            .toInt();
    }
    static void runEvents(int turns = 20)
    {
        for (int i = 0; i < turns; ++i)
            QCoreApplication::processEvents();
    }
    void pickBig()
    {
        openSearch("BIG");
        ASSERT_TRUE(SeaSubForm->ClientDataSetSea->Loading()) << "the load ended before the case was set up";
    }

    platform::LoadSlices saved;
};

TEST_F(SearchWhileLoading, TheGridShowsTheRowsInSoFarAndTheRowButtonsSeeThemAll)
{
    pickBig();
    TSeaSubForm *s = SeaSubForm;
    platform::ClientDataSet *ds = s->ClientDataSetSea;
    // The rows in so far, added to the grid a few times a second.
    const int shownRows = s->DBGridSea->model()->rowCount();
    EXPECT_GE(shownRows, 5);
    EXPECT_LE(shownRows, ds->LoadedCount());
    EXPECT_LT(ds->LoadedCount(), 300);
    EXPECT_EQ(s->DBGridSea->model()->index(0, 0).data().toString(), QStringLiteral("L001"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return s->DBGridSea->model()->rowCount() > shownRows; }, 5000));
    EXPECT_LE(s->DBGridSea->model()->rowCount(), ds->LoadedCount());

    // The last row is the table's last, not the last one in so far.
    testsupport::Click(s->btnLastSea);
    EXPECT_FALSE(ds->Loading());
    EXPECT_EQ(ds->RecNo(), 300);
    EXPECT_EQ(s->DBGridSea->model()->rowCount(), 300);
    EXPECT_EQ(s->DBGridSea->currentIndex().row(), 299);
    EXPECT_EQ(ds->Fields(0).AsString(), QStringLiteral("L300"));
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(SearchWhileLoading, PickingAnotherTableStopsTheLoad)
{
    pickBig();
    EXPECT_EQ(transactions(), 1); // the reading
    const int index = SeaSubForm->CombTNSea->findText("SMALL");
    testsupport::PickWithMouse(SeaSubForm->CombTNSea, index);
    platform::ClientDataSet *ds = SeaSubForm->ClientDataSetSea;
    EXPECT_FALSE(ds->Loading());
    EXPECT_EQ(transactions(), 0);
    runEvents();
    EXPECT_EQ(ds->RecordCount(), 2);
    EXPECT_EQ(shown(), QStringList({"S1", "S2"}));
    EXPECT_EQ(SeaSubForm->DBGridSea->model()->rowCount(), 2);
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(SearchWhileLoading, ClosingTheScreenStopsTheLoadAndLetsGoOfTheDatabase)
{
    pickBig();
    testsupport::Click(SeaSubForm->btnCloseSea);
    EXPECT_TRUE(AddMainForm->isVisible());
    EXPECT_FALSE(SeaSubForm->ClientDataSetSea->Active());
    EXPECT_FALSE(SeaSubForm->ClientDataSetSea->Loading());
    runEvents();
    // The screen's reset lists the database again, which leaves the
    // connection closed: nothing of this process stays attached.
    EXPECT_EQ(transactions(), 0);
    EXPECT_EQ(attachments(), 0);
}

TEST_F(SearchWhileLoading, LeavingTheProgramStopsTheLoad)
{
    pickBig();
    EXPECT_EQ(attachments(), 1);
    shell::DestroyAllForms(); // as the program ends
    EXPECT_EQ(attachments(), 0);
    runEvents();
}

TEST_F(SearchWhileLoading, ATitleClickDuringTheLoadSortsTheWholeTable)
{
    pickBig();
    clickTitle(1); // FIELDB
    platform::ClientDataSet *ds = SeaSubForm->ClientDataSetSea;
    EXPECT_TRUE(ds->Reordering());
    // Clicking a row meanwhile changes nothing: the new order starts on its first row.
    clickCell(2, 0);
    runEvents(200);
    EXPECT_FALSE(ds->Loading());
    EXPECT_EQ(shown(1), column("SELECT FIELDB FROM BIG ORDER BY FIELDB"));
    EXPECT_EQ(ds->RecNo(), 1);
    EXPECT_EQ(SeaSubForm->DBGridSea->model()->rowCount(), 300);
    EXPECT_EQ(transactions(), 0);
    EXPECT_TRUE(dialogs.empty());
}

TEST_F(SearchWhileLoading, ALongWaitShowsRowsInOfRowsExpected)
{
    platform::LoadSlices slices = platform::ClientDataSet::CurrentLoadSlices();
    slices.noticeAfterMs = 0;
    platform::ClientDataSet::SetLoadSlices(slices);
    pickBig();
    // Looked at while the wait goes on: the window paints between slices.
    QStringList texts;
    bool fits = true;
    QTimer::singleShot(0, [&] {
        QWidget *w = nullptr;
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->objectName() == QLatin1String("DataSetWaitWindow") && top->isVisible())
                w = top;
        if (!w)
            return;
        for (const char *name : {"LabelWaitWhat", "LabelWaitCount"}) {
            auto *label = w->findChild<QLabel *>(QString::fromLatin1(name));
            texts << label->text();
            fits = fits && label->width() >= label->sizeHint().width();
        }
        EXPECT_TRUE(w->isModal());
        if (qEnvironmentVariableIsSet("HOTARU_SHOT_DIR"))
            w->grab().save(qEnvironmentVariable("HOTARU_SHOT_DIR") + QStringLiteral("/wait-window.png"));
    });
    testsupport::Click(SeaSubForm->btnLastSea);
    ASSERT_EQ(texts.size(), 2);
    EXPECT_EQ(texts[0], QStringLiteral("データを読み込んでいます。"));
    EXPECT_TRUE(texts[1].endsWith(QStringLiteral(" 件 / 300 件"))) << texts[1].toStdString();
    EXPECT_TRUE(fits);
    EXPECT_EQ(SeaSubForm->ClientDataSetSea->RecNo(), 300);
    for (QWidget *top : QApplication::topLevelWidgets())
        EXPECT_FALSE(top->objectName() == QLatin1String("DataSetWaitWindow") && top->isVisible());
}

} // namespace
