// Message dialogs and windows as the desktop shows them: every message fits
// the size it is given, and everything opens centred.
#include "AppFixture.h"
#include "UserInput.h"

#include "records/RecordSubForm.h"
#include "search/SeaSubForm.h"
#include "settings/TableSubForm.h"
#include "shell/AddMainForm.h"
#include "tables/MakeSubForm.h"
#include "transfer/PortSubForm.h"
#include "shell/Forms.h"

#include <QGuiApplication>
#include <QScreen>

using platform::DialogRecord;

namespace {

// Placement is measured against the primary screen's available area.
class LayoutTest : public testsupport::AppFixture {
protected:
    static QPoint desktopCentre() { return QGuiApplication::primaryScreen()->availableGeometry().center(); }
    static void expectCentred(QPoint topLeft, int outerWidth, int outerHeight)
    {
        // The centre comes from the outer size, frame included. The 2-pixel tolerance allows for
        // integer halving; an outer width of 381, for example, halves to 190.
        const QPoint centre = topLeft + QPoint(outerWidth / 2, outerHeight / 2);
        EXPECT_NEAR(centre.x(), desktopCentre().x(), 2);
        EXPECT_NEAR(centre.y(), desktopCentre().y(), 2);
    }
};

// Each case is a real message with the dialog height, width and button top it is shown with. The
// recorded dialog must have that outer size, and its text must end at least 4 pixels inside the
// client width and at least 2 pixels above the buttons. It must also sit centred.
TEST_F(LayoutTest, TheLongestMessagesFitTheirDialogs)
{
    const struct {
        bool question;
        QStringList lines;
        int height, width, top;
    } cases[] = {
        {true, {"指定したレコードを削除します。", "＜ 詳細 ＞", "1.削除したレコード内容は元に戻りません。　　　　　　", "本当によろしいですか？"}, 165, 380, 95},
        {true, {"編集内容がデータベースに登録されていません。", "＜ 詳細 ＞", "1.このまま画面を閉じると全ての編集内容は失われます。",
                "登録せずに終了する場合は＝「はい」を選択", "登録する場合は＝「いいえ」を選択", "このまま編集内容を登録せずに終了しますか?"}, 200, 380, 130},
        {false, {"インポートするファイル内容を調べました。", "総行数は、100000行です。", "１行当りの最小列数は、3列です。",
                 "１行当りの最大列数は、15列です。", "列数は、統一されていません。", "テーブル仕様の総列数は15列です。",
                 "総列数15列に達していない列には、仮データを強制入力します。"}, 220, 420, 150},
        {false, {"インポートするファイル内容を調べました。", "１行当りの列数が、テーブル仕様の15列を超える情報量が存在します。",
                 "テーブル仕様の総列数15列を超えてインポートする事はできません。", "インポート作業を中止します。"}, 170, 460, 100},
        {false, {"テーブル設定情報を保存するディレクトリが見つかりません。", "テーブル設定作業を中断します。", ""}, 130, 410, 60},
        {true, {"外部ファイルXML(Excel保存ファイル)を読込みますか。", ""}, 115, 380, 45},
        {true, {"新規にテーブルを作成します。", "＜ 詳細 ＞", "1.テーブル編集中の場合、全ての編集内容は破棄されます。",
                "2.破棄された内容は元に戻りません。", "本当によろしいですか？"}, 190, 400, 115},
        {false, {"XMLファイル内のノード数に問題があり、", "読込んだファイル内容を解析できません。", "＜考えられる原因＞",
                 "１．XML保存ファイル規格に該当していない。", "２．XMLファイル書式で、一部書式情報が欠落している。",
                 "３．余分なノード名が存在している。", "４．XMLファイルに不適切なノード名指定が存在している。",
                 "５．XMLファイルの書式情報が欠落および解析不可能な状態である。", "", "XMLファイルのインポート作業を中止します。"}, 270, 450, 200},
        {true, {"編集された項目が保存されていません。", "＜ 詳細 ＞", "1.保存してから次の動作に移る＝「はい」を選択",
                "2.保存しない(編集内容をキャンセル)＝「いいえ」を選択", "※「いいえ」を選択しても編集した内容は画面",
                "　に残りますが、データベースには登録されていません。"}, 200, 400, 130},
        {true, {"検索途中の場合、入力内容が全て消えます。", "検索条件をクリアしますか？"}, 130, 320, 60},
        {true, {"テーブル設定編集中です。", "設定編集を中止して画面を閉じますか？", ""}, 130, 300, 60},
    };
    for (const auto &c : cases) {
        const QString text = c.lines.join('\n');
        SCOPED_TRACE(text.toStdString());
        dialogs.clear();
        if (c.question) {
            // The call needs a reply slot; the reply's value is not checked here.
            int result = 0;
            AddMainForm->MessYesNoButtonSet(text, QStringLiteral("注意事項"), c.height, c.width, c.top, &result);
        } else {
            // Messages with only an OK button are shown here as warnings.
            AddMainForm->MessOKButtonSet(text, QStringLiteral("注意事項"), c.height, c.width, c.top, 150,
                                         platform::MsgDlgType::Warning);
        }
        ASSERT_EQ(dialogs.size(), 1u);
        const DialogRecord &d = dialogs[0];
        EXPECT_EQ(QSize(d.outerWidth, d.outerHeight), QSize(c.width, c.height));
        // The client width is the outer width less the frame, so a dialog 380 wide lays out its
        // text in 380 minus kFrameWidth.
        const int clientWidth = d.outerWidth - platform::kFrameWidth;
        EXPECT_LE(d.textRect.right(), clientWidth - 4) << "a line is cut off at the right";
        for (const auto &b : d.buttons) {
            EXPECT_EQ(b.geometry.top(), c.top);
            EXPECT_LE(d.textRect.bottom(), b.geometry.top() - 2) << "the text runs into the buttons";
        }
        expectCentred(d.position, d.outerWidth, d.outerHeight);
    }
}

// Opens each screen from its main menu button, finds the screen that became visible, and checks
// that it is centred.
TEST_F(LayoutTest, EveryScreenOpensCentred)
{
    for (QPushButton *menu : {AddMainForm->btnSeaMain, AddMainForm->btnDisTableMain, AddMainForm->btnRecordMain,
                              AddMainForm->btnMakeMain, AddMainForm->btnInEXportMain}) {
        SCOPED_TRACE(menu->objectName().toStdString());
        testsupport::Click(menu);
        platform::Form *shown = nullptr;
        // If more than one form in this list is visible, the last one is taken as the shown
        // screen.
        for (platform::Form *f : {static_cast<platform::Form *>(SeaSubForm), static_cast<platform::Form *>(TableSubForm),
                                  static_cast<platform::Form *>(RecordSubForm), static_cast<platform::Form *>(MakeSubForm),
                                  static_cast<platform::Form *>(PortSubForm)})
            if (f->isVisible())
                shown = f;
        ASSERT_NE(shown, nullptr);
        expectCentred(shown->pos(), shown->Width(), shown->Height());
        // Hiding the screen and showing the main menu again prepares for the next button.
        shown->hide();
        AddMainForm->show();
    }
}

} // namespace
