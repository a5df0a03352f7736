// Under a real X server: what the desktop shows of each window (its title as
// the window manager reads it, its place), reached with real clicks.
#include "AppFixture.h"
#include "UserInput.h"
#include "XServer.h"

#include "shell/AddMainForm.h"
#include "shell/Forms.h"

#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTest>

namespace {

using x11test::Placed;
using x11test::WmName;

// Checks each screen as the X server and the window manager see it rather than as Qt reports it.
class X11Windows : public testsupport::AppFixture {
protected:
    void expectShownAsDesigned(QWidget *window, const QString &caption)
    {
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
        // A short pause so the server's placement of a just-exposed window is read after it
        // settles.
        QTest::qWait(50);
        EXPECT_EQ(WmName(window), caption);
        const QRect r = Placed(window);
        // The available area leaves out panels, so centring is judged against the usable desktop.
        const QRect desktop = QGuiApplication::primaryScreen()->availableGeometry();
        // Centred, allowing for the frame a window manager would add.
        EXPECT_NEAR(r.center().x(), desktop.center().x(), 8) << caption.toStdString();
        // The vertical allowance is wider, because the reported place is the client area and a
        // title bar shifts its centre down more than side borders shift it across.
        EXPECT_NEAR(r.center().y(), desktop.center().y(), 20) << caption.toStdString();
    }
};

TEST_F(X11Windows, EveryScreenOpensCentredUnderItsOwnCaption)
{
    ASSERT_EQ(QGuiApplication::platformName(), "xcb");
    expectShownAsDesigned(AddMainForm, QStringLiteral("ホタル録　メニュー画面"));
    const struct {
        QPushButton *menuButton;
        const char *form, *close, *caption;
    } screens[] = {
        {AddMainForm->btnSeaMain, "SeaSubForm", "btnCloseSea", "ホタル録　検索画面"},
        {AddMainForm->btnDisTableMain, "TableSubForm", "btnCloseTable", "ホタル録　テーブル設定登録画面"},
        {AddMainForm->btnRecordMain, "RecordSubForm", "btnCloseRecord", "ホタル録　レコード編集画面"},
        {AddMainForm->btnMakeMain, "MakeSubForm", "btnCloseMake", "ホタル録　テーブル作成画面"},
        {AddMainForm->btnInEXportMain, "PortSubForm", "btnClosePort", "ホタル録　インポート・エクスポート画面"},
    };
    for (const auto &s : screens) {
        SCOPED_TRACE(s.caption);
        testsupport::Click(s.menuButton);
        QWidget *screen = nullptr;
        // Screens are found by object name among the top-level widgets; if several match, the last
        // one listed is used.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == QLatin1String(s.form))
                screen = w;
        ASSERT_NE(screen, nullptr);
        ASSERT_TRUE(screen->isVisible());
        // Opening a screen hides the main menu, which must be visible again once the screen
        // closes.
        EXPECT_FALSE(AddMainForm->isVisible());
        expectShownAsDesigned(screen, QString::fromUtf8(s.caption));
        auto *close = screen->findChild<QPushButton *>(QString::fromLatin1(s.close));
        ASSERT_NE(close, nullptr);
        answer(platform::mrYes); // a close that asks first is answered Yes
        testsupport::Click(close);
        // Cleared so an unused Yes is not left over for the next screen's close.
        answers.clear();
        EXPECT_FALSE(screen->isVisible());
        ASSERT_TRUE(AddMainForm->isVisible());
    }
}

} // namespace
