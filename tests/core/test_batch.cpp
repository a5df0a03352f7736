/*
 * Exercises BatchWriter and RowCursor against a temporary database. The cases cover rows written
 * through one insert, a refused row rolling back the whole batch and naming its row, a stop from
 * the progress callback, values of mixed shapes bound in any order, the table names
 * insertStatement accepts, and BLOBs read through a cursor. Each fixture case gets a fresh table T
 * with two VARCHAR columns, a BLOB and a text BLOB.
 */
#include "platform/data/Database.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// The insert member is built when the fixture is constructed, before SetUp creates T, so its text
// does not depend on the table.
struct BatchFixture : ::testing::Test {
    testsupport::TempDatabase db;
    Connection connection;

    void SetUp() override
    {
        connection.params() = db.params();
        db.exec({"CREATE TABLE T (FIELDA VARCHAR(10) DEFAULT '(空白)', FIELDB VARCHAR(10), "
                 "IMAGE BLOB, TEXT BLOB SUB_TYPE 1)"});
    }
    const QString insert = BatchWriter::insertStatement("T", {"FIELDA", "FIELDB", "IMAGE", "TEXT"});
};

TEST_F(BatchFixture, WritesEveryRowThroughOneStatementAndOneCommit)
{
    std::vector<long long> told;
    int next = 0;
    BatchWriter writer(connection, insert);
    const BatchResult result = writer.run(
        [&](BatchRow &row) {
            // The source ends when it returns false, here after rows 0 to 449.
            if (next == 450)
                return false;
            row.setText(0, QStringLiteral("行%1").arg(next));
            if (next % 2 == 0) // odd rows leave FIELDB unset: NULL, not the last row's value
                row.setText(1, QByteArray("even"));
            // Rows 0, 3, … 447 get a picture: 150 in all, each beginning with two bytes that
            // include a NUL, so binary content must survive.
            if (next % 3 == 0)
                row.setBlob(2, QByteArray("\x00\x01picture", 9) + QByteArray::number(next));
            row.setText(3, QStringLiteral("記述%1").arg(next));
            ++next;
            return true;
        },
        [&](long long rows) {
            told.push_back(rows);
            return true;
        });
    EXPECT_EQ(result.rows, 450);
    EXPECT_FALSE(result.cancelled);
    // Progress is reported every 200 rows by default, and once more at the end with the final
    // count of 450.
    EXPECT_EQ(told, (std::vector<long long>{200, 400, 450}));
    // The 225 even rows set FIELDB, the 150 multiples of three set IMAGE, and every row sets TEXT.
    EXPECT_EQ(db.column("SELECT COUNT(*) || '/' || COUNT(FIELDB) || '/' || COUNT(IMAGE) || '/' || COUNT(TEXT) FROM T"),
              QStringList{"450/225/150/450"});
    // Row 1 reads back '-', so its unset FIELDB was NULL rather than the "even" left over from row
    // 0.
    EXPECT_EQ(db.column("SELECT FIELDA || ':' || COALESCE(FIELDB, '-') || ':' || TEXT FROM T "
                        "WHERE FIELDA IN ('行0', '行1') ORDER BY FIELDA"),
              (QStringList{QStringLiteral("行0:even:記述0"), QStringLiteral("行1:-:記述1")}));
    Transaction tr(connection, true);
    Statement st(tr, "SELECT IMAGE FROM T WHERE FIELDA = '行3'");
    st.execute();
    ASSERT_TRUE(st.fetch());
    // 9 bytes plus the digit 3 make 10, read back whole, including the leading bytes.
    EXPECT_EQ(st.blob(0), QByteArray("\x00\x01picture3", 10));
}

TEST_F(BatchFixture, RefusedRowRollsBackTheWholeBatchAndIsNamed)
{
    int next = 0;
    BatchWriter writer(connection, insert);
    try {
        writer.run([&](BatchRow &row) {
            ++next;
            // Thirteen characters do not fit the VARCHAR(10) of FIELDA.
            row.setText(0, next == 37 ? QStringLiteral("much too long") : QString::number(next));
            return next < 100;
        });
        FAIL() << "the long value was taken";
    } catch (const BatchError &e) {
        // Rows are counted from 1 in the order the source filled them, so the 37th call is row 37.
        EXPECT_EQ(e.row(), 37);
        EXPECT_TRUE(e.isTruncation());
        EXPECT_TRUE(e.message().startsWith("Row 37 ")) << e.message().toStdString();
    }
    // The 36 rows accepted before the refused one are rolled back as well.
    EXPECT_EQ(db.column("SELECT COUNT(*) FROM T"), QStringList{"0"});
}

TEST_F(BatchFixture, StopFromProgressKeepsNothing)
{
    long long made = 0;
    BatchWriter writer(connection, insert);
    const BatchResult result = writer.run(
        [&](BatchRow &row) {
            row.setText(0, QString::number(made++));
            return true; // an endless source: only the stop ends it
        },
        [](long long rows) { return rows < 600; }, 100);
    EXPECT_TRUE(result.cancelled);
    // The rollback leaves a count of 0, and made stays at 600: the source is not asked again after
    // the stop.
    EXPECT_EQ(result.rows, 0);
    EXPECT_EQ(made, 600);
    EXPECT_EQ(db.column("SELECT COUNT(*) FROM T"), QStringList{"0"});
}

// Values the message was not laid out for: a text the engine converts to a
// number or a date, one longer than its parameter was described, BLOB
// content for a text column and text again after it, a character beyond
// the BMP and a lone surrogate ('?', as everywhere). A value widened in the
// middle of a row keeps the ones set before it.
TEST(Batch, ValuesOfAnyShapeGoInAsBound)
{
    testsupport::TempDatabase db;
    db.exec({"CREATE TABLE S (N INTEGER, D DATE, V VARCHAR(4), X VARCHAR(10), B BLOB SUB_TYPE 1)"});
    Connection connection;
    connection.params() = db.params();
    const QString insert = BatchWriter::insertStatement("S", {"N", "D", "V", "X", "B"});
    // A null member means the value is left unset, so that column gets NULL.
    struct Row {
        QString n, d, v;
        QByteArray xBlob;
        QString x, b;
    };
    const std::vector<Row> rows = {
        {"42", "2026-12-17", "ab", "x1", {}, "長い記述"},
        {QString(40, ' ') + "7", "2026-01-02", "四文字列", QByteArray("x2"), {}, {}},
        {"-3", {}, {}, {}, QStringLiteral("x3😀") + QChar(0xD800), "三"},
    };
    size_t next = 0;
    BatchWriter writer(connection, insert);
    writer.run([&](BatchRow &row) {
        if (next == rows.size())
            return false;
        const Row &r = rows[next++];
        // Parameters are set out of column order, and X gets BLOB content in the first two rows
        // and text in the third.
        for (const auto &[i, text] : {std::pair{2, r.v}, std::pair{1, r.d}, std::pair{0, r.n}, std::pair{3, r.x},
                                      std::pair{4, r.b}})
            if (!text.isNull())
                row.setText(i, text);
        if (!r.xBlob.isNull())
            row.setBlob(3, r.xBlob);
        return true;
    });
    // Ordered by N: 40 blanks before 7 still convert to 7, the lone surrogate reads back as '?',
    // and row 2's unset B shows as '-'.
    EXPECT_EQ(db.column("SELECT N || '|' || COALESCE(CAST(D AS VARCHAR(10)), '-') || '|' || COALESCE(V, '-') || '|' "
                        "|| X || '|' || COALESCE(B, '-') FROM S ORDER BY N"),
              (QStringList{QStringLiteral("-3|-|-|x3😀?|三"), QStringLiteral("7|2026-01-02|四文字列|x2|-"),
                           QStringLiteral("42|2026-12-17|ab|x1|長い記述")}));

    // Longer than its column in bytes too: the engine refuses it, and the row is named.
    BatchWriter refused(connection, insert);
    int made = 0;
    try {
        refused.run([&](BatchRow &row) {
            // The second row gets 21 characters for V's four, so the error names row 2.
            row.setText(2, made == 1 ? QStringLiteral("much longer than four") : QStringLiteral("ok"));
            return ++made < 5;
        });
        FAIL() << "the long value was taken";
    } catch (const BatchError &e) {
        EXPECT_EQ(e.row(), 2);
        EXPECT_TRUE(e.isTruncation());
    }
    // Still 3: the refused batch keeps none of its rows and leaves the earlier ones untouched.
    EXPECT_EQ(db.column("SELECT COUNT(*) FROM S"), QStringList{"3"});
}

TEST_F(BatchFixture, InsertStatementTakesOnlyATableName)
{
    // A quoted table name is kept as given; a field name with lower-case letters is quoted, while
    // an upper-case one is not.
    EXPECT_EQ(BatchWriter::insertStatement("\"my table\"", {"FIELDA", "mixed"}),
              "INSERT INTO \"my table\" (FIELDA, \"mixed\") VALUES (?, ?)");
    // Added statements, two quoted names, an empty name and a lower-case unquoted name are all
    // refused.
    for (const char *bad : {"T; DROP TABLE T", "T (FIELDA) VALUES (1); --", "\"a\" \"b\"", "", "t"})
        EXPECT_THROW(BatchWriter::insertStatement(QString::fromUtf8(bad), {"FIELDA"}), DatabaseError) << bad;
    EXPECT_THROW(BatchWriter::insertStatement("T", {}), DatabaseError);
}

TEST_F(BatchFixture, CursorReadsBlobsWithTheRows)
{
    db.exec({"INSERT INTO T (FIELDA, TEXT) VALUES ('a', 'first text')", "INSERT INTO T (FIELDA) VALUES ('b')",
             "INSERT INTO T (FIELDA, IMAGE, TEXT) VALUES ('c', x'00FF10', '三番目')"});
    QStringList seen;
    // The parameter "z" binds to the ?, and no row has it, so all three rows pass.
    const long long rows = RowCursor::forEach(
        connection, "SELECT FIELDA, FIELDB, IMAGE, TEXT FROM T WHERE FIELDA <> ? ORDER BY FIELDA", {"z"},
        [&](const RowCursor &row) {
            EXPECT_EQ(row.fieldCount(), 4);
            EXPECT_TRUE(row.isNull(1));
            seen << row.text(0) + "|" + (row.isNull(2) ? "-" : QString::fromLatin1(row.bytes(2).toHex())) + "|"
                        + (row.isNull(3) ? "-" : row.text(3));
            return true;
        });
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(seen, (QStringList{"a|-|first text", "b|-|-", QStringLiteral("c|00ff10|三番目")}));

    // A callback can stop early; the cursor then simply ends.
    EXPECT_EQ(RowCursor::forEach(connection, "SELECT FIELDA FROM T", {}, [](const RowCursor &) { return false; }), 1);
    RowCursor cursor(connection, "SELECT TEXT FROM T ORDER BY FIELDA");
    ASSERT_TRUE(cursor.next());
    EXPECT_EQ(cursor.text(0), "first text");
    // TEXT BLOB SUB_TYPE 1 is reported as TextBlob.
    EXPECT_EQ(cursor.fields()[0].type, FieldType::TextBlob);
    while (cursor.next()) {
    }
    EXPECT_FALSE(cursor.next());
    // A statement that is not a SELECT is refused at construction, and the count of 3 that follows
    // shows the DELETE did not run.
    EXPECT_THROW(RowCursor(connection, "DELETE FROM T"), DatabaseError);
    EXPECT_EQ(db.column("SELECT COUNT(*) FROM T"), QStringList{"3"});
}

} // namespace
