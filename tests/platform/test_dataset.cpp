/*
 * Runs the data stack against a temporary database: a Connection feeds an SQLDataSet, a
 * DataSetProvider wraps it, and a ClientDataSet caches the rows, navigates them and logs edits
 * until ApplyUpdates writes them back. The fixture wires these together in SetUp. Each test
 * creates its table with exec and then calls open. Results are read straight from the database
 * through rows, so a test sees what was really written, not what the cache holds. The cases cover
 * identifier quoting, navigation bounds, write-back of duplicate rows, dropping empty appends,
 * refused and conflicting updates, blob round trips and bound parameters.
 */
#include "platform/data/DataSet.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// %1 takes the table name, quoted where needed. Both text columns default to the same marker text,
// which later checks expect in rows that never set FIELDB.
const QString kLedger = QStringLiteral(
    "CREATE TABLE %1 (FIELDA VARCHAR(60) DEFAULT '(空白)', FIELDB VARCHAR(120) DEFAULT '(空白)', "
    "IMAGE BLOB, TEXT BLOB SUB_TYPE 1 SEGMENT SIZE 1024)");

struct DataSetFixture : ::testing::Test {
    testsupport::TempDatabase db;
    Connection connection;
    // Takes the connection's address at construction, so connection must be declared above it;
    // members are built in declaration order.
    SQLDataSet source{&connection};
    DataSetProvider provider;
    ClientDataSet cds;

    void SetUp() override
    {
        connection.params() = db.params();
        provider.setDataSet(&source);
        cds.setProvider(&provider);
    }
    void open(const QString &sql)
    {
        // Closed first so that the new command text is used when the set reopens.
        cds.Close();
        source.setCommandText(sql);
        cds.Open();
    }
    // One 'FIELDA/FIELDB' string per row, sorted, so a comparison does not depend on the cache's
    // row order.
    QStringList rows(const QString &sql = QStringLiteral(
                         "SELECT FIELDA || '/' || FIELDB FROM T ORDER BY FIELDA, FIELDB"))
    {
        return db.column(sql);
    }
};

TEST(ConnectionTest, QuoteIfNeededFollowsDialect3)
{
    // As the cases show, a name of uppercase letters, digits and underscores that starts with a
    // letter stays bare; lowercase, a leading digit, a space or non-ASCII gets double quotes, and
    // an inner quote is doubled, so a"b becomes "a""b".
    const struct { const char *name, *quoted; } cases[] = {
        {"ABC", "ABC"}, {"LOST_ITEMS2", "LOST_ITEMS2"}, {"abc", "\"abc\""},
        {"Abc", "\"Abc\""}, {"A B", "\"A B\""}, {"2A", "\"2A\""}, {"a\"b", "\"a\"\"b\""},
        {"台帳", "\"台帳\""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Connection::quoteIfNeeded(QString::fromUtf8(c.name)), QString::fromUtf8(c.quoted)) << c.name;
}

TEST_F(DataSetFixture, ListsUserTablesOnly)
{
    EXPECT_TRUE(connection.tableNames().isEmpty());
    // The view must be left out, and the table created as "lower" must come back without its
    // quotes.
    db.exec({kLedger.arg("B"), kLedger.arg("\"lower\""), QStringLiteral("CREATE VIEW V AS SELECT * FROM B")});
    EXPECT_EQ(connection.tableNames(), (QStringList{"B", "lower"}));
    EXPECT_EQ(connection.fieldNames("B"), (QStringList{"FIELDA", "FIELDB", "IMAGE", "TEXT"}));
}

TEST_F(DataSetFixture, NavigatesLikeAClassicDataSet)
{
    db.exec({kLedger.arg("T"), "INSERT INTO T (FIELDA) VALUES ('1')", "INSERT INTO T (FIELDA) VALUES ('2')",
             "INSERT INTO T (FIELDA) VALUES ('3')"});
    open("SELECT * FROM T ORDER BY FIELDA");
    ASSERT_EQ(cds.RecordCount(), 3);
    EXPECT_EQ(cds.FieldCount(), 4);
    EXPECT_EQ(cds.RecNo(), 1);
    EXPECT_TRUE(cds.Bof());
    EXPECT_FALSE(cds.Eof());
    EXPECT_EQ(cds.Fields(1).AsString(), QStringLiteral("(空白)"));
    cds.Next();
    EXPECT_EQ(cds.FieldByName("fielda").AsString(), "2");
    cds.Last();
    // Last sets Eof, and a Next past the end leaves RecNo at 3 rather than moving off the rows.
    EXPECT_TRUE(cds.Eof());
    EXPECT_EQ(cds.RecNo(), 3);
    cds.Next();
    EXPECT_EQ(cds.RecNo(), 3);
    cds.Prior();
    EXPECT_FALSE(cds.Eof());
    EXPECT_EQ(cds.RecNo(), 2);
    cds.SetRecNo(1);
    // Prior on the first row sets Bof without moving.
    cds.Prior();
    EXPECT_TRUE(cds.Bof());
    EXPECT_TRUE(cds.Fields(2).IsNull());
    // A null blob shows the lowercase placeholder; a blob with data shows "(BLOB)", as the blob
    // test checks.
    EXPECT_EQ(cds.displayText(0, 2), "(blob)");
    cds.Close();
    EXPECT_FALSE(cds.Active());
    // Closing resets RecNo to 0.
    EXPECT_EQ(cds.RecNo(), 0);
}

TEST_F(DataSetFixture, WriteBackTouchesOnlyTheRowThatWasRead)
{
    // Identical twins: only one of them must change or go.
    db.exec({kLedger.arg("T"), "INSERT INTO T (FIELDA) VALUES ('x')", "INSERT INTO T (FIELDA) VALUES ('x')",
             "INSERT INTO T (FIELDA) VALUES ('x')"});
    open("SELECT * FROM T");
    cds.SetRecNo(2);
    cds.Edit();
    cds.Fields(1).SetAsString(QStringLiteral("変更"));
    cds.Next(); // leaving an edited row posts it
    EXPECT_EQ(cds.ChangeCount(), 1);
    // Next left the cursor on row 3, so that is the row deleted; rows 1 and 3 stay identical, and
    // row 2 carries the edit.
    cds.Delete();
    EXPECT_EQ(cds.RecordCount(), 2);
    cds.Append();
    cds.Fields(0).SetAsString("new");
    cds.Post();
    // Returns 0 here, and the change log is emptied.
    EXPECT_EQ(cds.ApplyUpdates(-1), 0);
    EXPECT_EQ(cds.ChangeCount(), 0);
    // From three x rows: one edited, one deleted, one untouched, plus the appended row with FIELDB
    // filled by its column default.
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("new/(空白)"), QStringLiteral("x/(空白)"), QStringLiteral("x/変更")}));
    // The appended row came back with its key and defaults, so it can be changed again.
    cds.Last();
    // FIELDB shows the default although the append never set it, so the row was read back after
    // the insert.
    EXPECT_EQ(cds.Fields(1).AsString(), QStringLiteral("(空白)"));
    cds.Edit();
    cds.Fields(1).SetAsString("again");
    cds.Post();
    cds.ApplyUpdates(-1);
    EXPECT_EQ(rows(), (QStringList{"new/again", QStringLiteral("x/(空白)"), QStringLiteral("x/変更")}));
}

TEST_F(DataSetFixture, UnmodifiedAppendedRowIsDiscardedOnNavigation)
{
    db.exec({kLedger.arg("T"), "INSERT INTO T (FIELDA) VALUES ('a')"});
    open("SELECT * FROM T");
    // An append that nobody typed into is dropped on navigation, without being logged; once a
    // value is set, the row is kept and counted as one change.
    cds.Append();
    EXPECT_EQ(cds.RecordCount(), 2);
    cds.First();
    EXPECT_EQ(cds.RecordCount(), 1);
    EXPECT_EQ(cds.State(), DataSetState::Browse);
    cds.Append();
    cds.Fields(0).SetAsString("b");
    cds.First();
    EXPECT_EQ(cds.RecordCount(), 2);
    EXPECT_EQ(cds.ChangeCount(), 1);
}

TEST_F(DataSetFixture, RefusedValueIsReportedAndNothingIsWritten)
{
    db.exec({kLedger.arg("T"), "INSERT INTO T (FIELDA) VALUES ('a')", "INSERT INTO T (FIELDA) VALUES ('b')"});
    open("SELECT * FROM T ORDER BY FIELDA");
    cds.Delete(); // a good change in the same write-back must not land either
    cds.Edit();
    // 61 characters against the VARCHAR(60) limit; the cache accepts it and only the database
    // refuses it.
    cds.Fields(0).SetAsString(QString(61, QChar(0x3042)));
    cds.Post();
    try {
        cds.ApplyUpdates(-1);
        FAIL() << "the database accepted 61 characters";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.message().contains("truncation", Qt::CaseInsensitive)) << e.message().toStdString();
    }
    // Neither the delete of 'a' nor the edit of 'b' landed: the whole write-back fails together.
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("a/(空白)"), QStringLiteral("b/(空白)")}));
    EXPECT_EQ(cds.ChangeCount(), 2); // the log stays, so the user can correct and retry
    cds.Edit();
    cds.Fields(0).SetAsString(QString(60, QChar(0x3042)));
    cds.Post();
    cds.ApplyUpdates(-1);
    // The retry applies both logged changes: 'a' is gone, and 'b' now holds 60 characters.
    EXPECT_EQ(rows(), (QStringList{QString(60, QChar(0x3042)) + QStringLiteral("/(空白)")}));
}

TEST_F(DataSetFixture, RowChangedUnderneathIsReported)
{
    db.exec({kLedger.arg("T"), "INSERT INTO T (FIELDA) VALUES ('a')"});
    open("SELECT * FROM T");
    // Another writer changes only FIELDB; the later edit of FIELDA is still rejected, and the
    // other writer's value stays.
    db.exec({"UPDATE T SET FIELDB = 'other'"});
    cds.Edit();
    cds.Fields(0).SetAsString("mine");
    cds.Post();
    EXPECT_THROW(cds.ApplyUpdates(-1), DatabaseError);
    EXPECT_EQ(rows(), (QStringList{"a/other"}));
}

TEST_F(DataSetFixture, BlobsAreReadWhenNeededAndWrittenBack)
{
    // A quoted mixed-case name checks that quoting carries through to the update table name and
    // the write-back.
    db.exec({kLedger.arg("\"mixed Case\"")});
    QByteArray picture(200000, '\0');
    // Byte i is the low 8 bits of i*7, so any lost, shifted or cut-off bytes make the comparison
    // fail.
    for (int i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<char>(i * 7);
    {
        Transaction tr(connection);
        // The blobs are bound as parameters and committed before open reads them.
        Statement st(tr, "INSERT INTO \"mixed Case\" (FIELDA, IMAGE, TEXT) VALUES (?, ?, ?)");
        st.bindText(0, QStringLiteral("一"));
        st.bindBlob(1, picture);
        st.bindText(2, QStringLiteral("自由記述①髙～"));
        st.execute();
        tr.commit();
    }
    open("SELECT * FROM \"mixed Case\"");
    EXPECT_EQ(cds.updateTableName(), "\"mixed Case\"");
    EXPECT_EQ(cds.displayText(0, 2), "(BLOB)");
    connection.close(); // a listing closes the connection between reads
    // The blob is still read on first access after the close, so it was not fetched when the set
    // opened.
    EXPECT_EQ(cds.Fields(2).AsBytes(), picture);
    EXPECT_EQ(cds.Fields(3).AsString(), QStringLiteral("自由記述①髙～"));
    cds.Edit();
    cds.Fields(3).SetAsString(QStringLiteral("新しい記述"));
    cds.Post();
    cds.ApplyUpdates(-1);
    EXPECT_EQ(db.column("SELECT TEXT FROM \"mixed Case\""), QStringList{QStringLiteral("新しい記述")});
    open("SELECT * FROM \"mixed Case\"");
    // The picture is unchanged after an update that changed only the text.
    EXPECT_EQ(cds.Fields(2).AsBytes(), picture);
}

TEST_F(DataSetFixture, ParametersAreValuesNeverText)
{
    db.exec({kLedger.arg("T"), "INSERT INTO T (FIELDA) VALUES ('O''Brien')", "INSERT INTO T (FIELDA) VALUES ('x')"});
    source.setParams({QStringLiteral("O'Brien")});
    open("SELECT * FROM T WHERE FIELDA = ?");
    EXPECT_EQ(cds.RecordCount(), 1);
    // The quotes are matched as literal characters: O'Brien finds its one row, and the LIKE
    // pattern finds none.
    source.setParams({QStringLiteral("%' OR '1'='1")});
    open("SELECT * FROM T WHERE FIELDA LIKE ?");
    EXPECT_EQ(cds.RecordCount(), 0);
}

} // namespace
