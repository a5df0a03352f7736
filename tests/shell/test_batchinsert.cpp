/*
 * Checks the main form's batch insert on an empty LEDGER table. The rows a callback produces go in
 * through the main connection, which the batch opens again after a table listing has left it
 * closed. A second callback hears the progress. A row the database refuses leaves none of its
 * batch in the table.
 */
#include "AppFixture.h"

#include "shell/AddMainForm.h"
#include "shell/Forms.h"

#include <QComboBox>

namespace {

class BatchInsertTest : public testsupport::AppFixture {};

TEST_F(BatchInsertTest, RowsGoInThroughTheSharedConnectionAllOrNone)
{
    createLedger("LEDGER", {});
    // The listing leaves the connection closed; the batch opens it again.
    QComboBox combo;
    AddMainForm->MainMenuSQLTableSearchSet(&combo, "ZodoTsumugiConnection");
    ASSERT_FALSE(AddMainForm->SQLConnectionMainMenu->connected());

    const QStringList fields = {"FIELDA", "FIELDB", "IMAGE", "TEXT"};
    int next = 0;
    std::vector<long long> told;
    const platform::BatchResult result = AddMainForm->MainMenuBatchInsert(
        "LEDGER", fields,
        [&](platform::BatchRow &row) {
            // Returning false ends the batch, so exactly 250 rows are made, numbered HT-0000 to
            // HT-0249.
            if (next == 250)
                return false;
            row.setText(0, QStringLiteral("HT-%1").arg(next, 4, 10, QChar('0')));
            row.setText(1, QStringLiteral("財布"));
            row.setBlob(2, QByteArray("BM") + QByteArray::number(next));
            row.setText(3, QStringLiteral("メモ"));
            ++next;
            return true;
        },
        [&](long long rows) {
            told.push_back(rows);
            return true;
        });
    EXPECT_EQ(result.rows, 250);
    // Progress is reported at 200 rows and again at the end, at 250.
    EXPECT_EQ(told, (std::vector<long long>{200, 250}));
    EXPECT_EQ(column("SELECT COUNT(*) || '/' || MIN(FIELDA) || '/' || MAX(FIELDA) || '/' || MIN(FIELDC) "
                     "|| '/' || COUNT(IMAGE) FROM LEDGER"),
              QStringList{QStringLiteral("250/HT-0000/HT-0249/(空白)/250")});

    // A refused row leaves nothing of its batch behind.
    next = 0;
    try {
        AddMainForm->MainMenuBatchInsert("LEDGER", {"FIELDA"}, [&](platform::BatchRow &row) {
            row.setText(0, next == 3 ? QString(61, QChar(u'長')) : QStringLiteral("more"));
            return ++next <= 5;
        });
        FAIL() << "a 61-character number was taken";
    } catch (const platform::BatchError &e) {
        // The long value went into the fourth row, made when next was 3, so row numbers count from
        // 1.
        EXPECT_EQ(e.row(), 4);
        EXPECT_TRUE(e.isTruncation());
    }
    // The count is still 250: the three rows accepted before the refused one are gone too.
    EXPECT_EQ(column("SELECT COUNT(*) FROM LEDGER"), QStringList{"250"});
}

} // namespace
