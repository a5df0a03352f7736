// Under a real window manager (openbox on the X server): a border dragged
// with the real pointer never takes a screen below its minimum size, and a
// screen that takes the focus comes up above the windows it opened.
#include "AppFixture.h"
#include "UserInput.h"
#include "XServer.h"

#include "records/EditingSubForm.h"
#include "records/RecordSubForm.h"
#include "search/DetailExpSubForm.h"
#include "search/ImageTextSubForm.h"
#include "search/SeaSubForm.h"
#include "settings/TableSubForm.h"
#include "shell/AddMainForm.h"
#include "shell/Forms.h"
#include "transfer/PortSubForm.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QTest>

namespace {

using namespace x11test;

class UnderWindowManager : public testsupport::AppFixture {
protected:
    static void SetUpTestSuite()
    {
        s_openbox = new QProcess;
        s_openbox->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        s_openbox->start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
        ASSERT_TRUE(s_openbox->waitForStarted(10000))
            << "openbox is needed: " << s_openbox->errorString().toStdString();
        const QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired()
               && !x11test::Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id"))
            QTest::qWait(100);
        QTest::qWait(300); // the program hears of it
    }
    static void TearDownTestSuite()
    {
        s_openbox->terminate();
        if (!s_openbox->waitForFinished(10000))
            s_openbox->kill();
        delete s_openbox;
        s_openbox = nullptr;
    }
    void SetUp() override
    {
        ASSERT_EQ(QGuiApplication::platformName(), "xcb");
        ASSERT_TRUE(s_openbox && s_openbox->state() == QProcess::Running);
        AppFixture::SetUp();
        createLedger("LEDGER", {{"A001", "財布"}, {"A002", "傘"}, {"A003", "鍵"}});
    }

    static void openTable(platform::ComboBox *database, platform::ComboBox *table)
    {
        testsupport::PickWithMouse(database, 0);
        testsupport::PickWithMouse(table, "LEDGER");
    }

    // The window asks for its minimum size; a corner dragged outward
    // grows it, dragged far inward stops at that minimum with `last` (the
    // control at the bottom right) still whole inside.
    static void expectKeepsItsMinimum(platform::Form *window, QSize outerMinimum, QWidget *last)
    {
        SCOPED_TRACE(window->objectName().toStdString());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        const QSize minimum(outerMinimum.width() - platform::kFrameWidth,
                            outerMinimum.height() - platform::kFrameHeight);
        EXPECT_EQ(SizeHint(window, "minimum").value_or(QSize()), minimum);
        EXPECT_FALSE(SizeHint(window, "maximum").has_value()) << "resizable";

        const QRect before = SettledPlace(window);
        DragCorner(window, QPoint(60, 40));
        const QRect grown = SettledPlace(window);
        EXPECT_EQ(grown.size(), before.size() + QSize(60, 40)) << "the drag reached the window manager";

        DragCorner(window, QPoint(-500, -400));
        const QRect shrunk = SettledPlace(window);
        EXPECT_EQ(shrunk.size(), minimum);
        EXPECT_EQ(window->size(), minimum);
        const QRect shown(last->mapTo(window, QPoint(0, 0)), last->size());
        EXPECT_TRUE(window->rect().contains(shown)) << last->objectName().toStdString();
        EXPECT_TRUE(last->isVisible());
    }

    static QProcess *s_openbox;
};

QProcess *UnderWindowManager::s_openbox = nullptr;

TEST_F(UnderWindowManager, NoDraggedCornerTakesAResizableWindowBelowItsMinimum)
{
    // The search screen and the fifteen-item viewer it opens.
    testsupport::Click(AddMainForm->btnSeaMain);
    openTable(SeaSubForm->CombDBSea, SeaSubForm->CombTNSea);
    expectKeepsItsMinimum(SeaSubForm, {800, 600}, SeaSubForm->btnCloseSea);
    testsupport::Click(SeaSubForm->btnDetailSea);
    // The viewers open above the search screen, which keeps the focus.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ImageTextSubForm));
    QTest::qWait(300);
    EXPECT_EQ(Stacking().mid(Stacking().size() - 2),
              QList<quint64>({quint64(ImageTextSubForm->winId()), quint64(DetailExpSubForm->winId())}));
    EXPECT_EQ(ActiveWindow(), SeaSubForm->winId());
    expectKeepsItsMinimum(DetailExpSubForm, {800, 580}, DetailExpSubForm->btnLastDetailExp);
    // The picture and text viewer keeps its one size.
    EXPECT_EQ(SizeHint(ImageTextSubForm, "minimum"), SizeHint(ImageTextSubForm, "maximum"));
    testsupport::Click(SeaSubForm->btnDetailSea);
    testsupport::Click(SeaSubForm->btnCloseSea);

    testsupport::Click(AddMainForm->btnDisTableMain);
    expectKeepsItsMinimum(TableSubForm, {800, 600}, TableSubForm->btnCloseTable);
    testsupport::Click(TableSubForm->btnCloseTable);

    testsupport::Click(AddMainForm->btnRecordMain);
    openTable(RecordSubForm->CombDBRecord, RecordSubForm->CombTNRecord);
    expectKeepsItsMinimum(RecordSubForm, {800, 600}, RecordSubForm->btnCloseRecord);
    testsupport::Click(RecordSubForm->btnDetailRecord);
    expectKeepsItsMinimum(EditingSubForm, {800, 600}, EditingSubForm->btnCloseEditing);
    testsupport::Click(EditingSubForm->btnCloseEditing);
    testsupport::Click(RecordSubForm->btnCloseRecord);

    testsupport::Click(AddMainForm->btnInEXportMain);
    expectKeepsItsMinimum(PortSubForm, {800, 600}, PortSubForm->btnLastPort);
    testsupport::Click(PortSubForm->btnClosePort);

    // The main menu keeps its one size.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(AddMainForm));
    EXPECT_EQ(SizeHint(AddMainForm, "minimum"), QSize(794, 572));
    EXPECT_EQ(SizeHint(AddMainForm, "maximum"), QSize(794, 572));
}

TEST_F(UnderWindowManager, TheExportScreenIsActiveAndOnTopAfterATablePick)
{
    testsupport::Click(AddMainForm->btnInEXportMain);
    TPortSubForm *port = PortSubForm;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(port));
    testsupport::Click(port->ChbExPort);
    openTable(port->CombDBExPort, port->CombTNExPort);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(DetailExpSubForm));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(ImageTextSubForm));
    // As the window manager has it once everything has settled.
    const QDeadlineTimer deadline(3000);
    while (!deadline.hasExpired() && (ActiveWindow() != port->winId() || TopWindow() != port->winId()))
        QTest::qWait(100);
    EXPECT_EQ(ActiveWindow(), port->winId());
    EXPECT_EQ(TopWindow(), port->winId()) << "above both viewers";
    const QList<quint64> stack = Stacking();
    EXPECT_TRUE(stack.contains(DetailExpSubForm->winId()));
    EXPECT_TRUE(stack.contains(ImageTextSubForm->winId()));
    EXPECT_TRUE(port->isActiveWindow());

    // Picked again with the viewers open: the same.
    testsupport::PickWithMouse(port->CombTNExPort, "LEDGER");
    QTest::qWait(300);
    EXPECT_EQ(ActiveWindow(), port->winId());
    EXPECT_EQ(TopWindow(), port->winId());

    answer(platform::mrYes);
    testsupport::Click(port->btnClosePort);
    EXPECT_FALSE(DetailExpSubForm->isVisible());
}

} // namespace
