#include "platform/Dialogs.h"
#include "platform/ui/DBControls.h"
#include "support/TestDatabase.h"

#include <QScopeGuard>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// A viewer bound to a row that another user has since changed shows nothing
// of the newer (or another item's) picture and text, and says why.
TEST(BlobConflict, ViewerOfAChangedRowShowsNothingAndSaysWhy)
{
    testsupport::TempDatabase db;
    db.exec({"CREATE TABLE T (FIELDA VARCHAR(60), IMAGE BLOB, TEXT BLOB SUB_TYPE 1)",
             "INSERT INTO T (FIELDA, TEXT) VALUES ('one', 'first text')",
             "INSERT INTO T (FIELDA, TEXT) VALUES ('two', 'second text')"});
    Connection connection;
    connection.params() = db.params();
    SQLDataSet sql(&connection);
    DataSetProvider provider;
    provider.setDataSet(&sql);
    ClientDataSet cds;
    cds.setProvider(&provider);
    DataSource source;
    source.setDataSet(&cds);
    sql.setCommandText("SELECT * FROM T ORDER BY FIELDA");
    cds.Open();

    std::vector<DialogRecord> dialogs;
    SetDialogResponder([&](const DialogRecord &r) {
        dialogs.push_back(r);
        return DialogAnswer{mrOk, {}};
    });
    const auto restore = qScopeGuard([] { SetDialogResponder({}); });

    // As the viewer shows a row: its picture and its text.
    DBImage image;
    image.setDataSource(&source);
    image.setDataField("IMAGE");
    DBMemo memo;
    memo.setDataSource(&source);
    memo.setDataField("TEXT");
    EXPECT_EQ(memo.toPlainText(), "first text");
    EXPECT_TRUE(dialogs.empty());

    db.exec({"UPDATE T SET TEXT = 'their text' WHERE FIELDA = 'two'"});
    cds.Next();
    EXPECT_EQ(memo.toPlainText(), "");
    ASSERT_EQ(dialogs.size(), 1u); // one move, one message, for picture and text together
    // Said as the program's cautions are, in its words.
    const DialogRecord &d = dialogs.front();
    EXPECT_EQ(d.kind, DialogRecord::Kind::Message);
    EXPECT_EQ(d.title, QStringLiteral("注意事項"));
    EXPECT_EQ(d.type, MsgDlgType::Warning);
    EXPECT_EQ(d.text, QStringLiteral("他のユーザーがこのレコードを変更または削除しました。\n"
                                     "画像マップとテキストは表示できません。\nテーブルを開き直して下さい。"));
    EXPECT_LT(d.textRect.right(), d.outerWidth - 8);
    ASSERT_EQ(d.buttons.size(), 1u);
    EXPECT_GT(d.buttons[0].geometry.top(), d.textRect.bottom());
    // Moving away and back says nothing more.
    cds.First();
    cds.Next();
    EXPECT_EQ(dialogs.size(), 1u);
    // The row as read stays readable.
    cds.First();
    EXPECT_EQ(memo.toPlainText(), "first text");
}

} // namespace
