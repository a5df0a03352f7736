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

    DBMemo memo;
    memo.setDataSource(&source);
    memo.setDataField("TEXT");
    EXPECT_EQ(memo.toPlainText(), "first text");
    EXPECT_TRUE(dialogs.empty());

    db.exec({"UPDATE T SET TEXT = 'their text' WHERE FIELDA = 'two'"});
    cds.Next();
    EXPECT_EQ(memo.toPlainText(), "");
    ASSERT_EQ(dialogs.size(), 1u); // one move, one message
    for (const DialogRecord &d : dialogs) {
        EXPECT_EQ(d.kind, DialogRecord::Kind::Exception);
        EXPECT_TRUE(d.text.contains("changed or deleted by another user")) << d.text.toStdString();
    }
    // The row as read stays readable.
    cds.First();
    EXPECT_EQ(memo.toPlainText(), "first text");
}

} // namespace
