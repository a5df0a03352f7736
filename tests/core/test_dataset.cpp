#include "platform/data/DataSet.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

const QString kLedger = QStringLiteral(
    "CREATE TABLE %1 (FIELDA VARCHAR(60) DEFAULT '(空白)', FIELDB VARCHAR(120) DEFAULT '(空白)', "
    "IMAGE BLOB, TEXT BLOB SUB_TYPE 1 SEGMENT SIZE 1024)");

struct DataSetFixture : ::testing::Test {
    testsupport::TempDatabase db;
    Connection connection;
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
        cds.Close();
        source.setCommandText(sql);
        cds.Open();
    }
    QStringList rows(const QString &sql = QStringLiteral(
                         "SELECT FIELDA || '/' || FIELDB FROM T ORDER BY FIELDA, FIELDB"))
    {
        return db.column(sql);
    }
    // Runs one statement on a connection of its own, as another user would;
    // the first column of its first row comes back raw (a DB key, say).
    QByteArray other(const QString &sql, const QVariantList &values = {})
    {
        Connection c;
        c.params() = db.params();
        Transaction tr(c);
        Statement st(tr, sql);
        for (int i = 0; i < values.size(); ++i)
            values[i].typeId() == QMetaType::QByteArray ? st.bindRaw(i, values[i].toByteArray())
                                                         : st.bindText(i, values[i].toString());
        st.execute();
        const QByteArray first = st.fetch() ? st.value(0) : QByteArray();
        st.closeCursor();
        tr.commit();
        return first;
    }
};

template <typename F>
void expectConflict(F &&f)
{
    try {
        f();
        ADD_FAILURE() << "no conflict reported";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.isConflict()) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains("changed or deleted by another user")) << e.message().toStdString();
    }
}

TEST(ConnectionTest, QuoteIfNeededFollowsDialect3)
{
    const struct { const char *name, *quoted; } cases[] = {
        {"ABC", "ABC"}, {"LOST_ITEMS2", "LOST_ITEMS2"}, {"abc", "\"abc\""},
        {"Abc", "\"Abc\""}, {"A B", "\"A B\""}, {"2A", "\"2A\""}, {"a\"b", "\"a\"\"b\""},
        {"台帳", "\"台帳\""},
        // Reserved words only reach their table quoted; other key words and
        // names that merely hold a reserved word stay plain.
        {"ORDER", "\"ORDER\""}, {"SELECT", "\"SELECT\""}, {"USER", "\"USER\""}, {"ORDERS", "ORDERS"},
        {"ACTIVE", "ACTIVE"}, {"NAME", "NAME"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Connection::quoteIfNeeded(QString::fromUtf8(c.name)), QString::fromUtf8(c.quoted)) << c.name;
}

// A picture or text read late from a row another user changed: refused,
// in the words the viewers show.
template <typename F>
void expectBlobConflict(F &&f)
{
    try {
        f();
        ADD_FAILURE() << "no conflict reported";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.isConflict()) << e.message().toStdString();
        EXPECT_EQ(e.message(), QStringLiteral("他のユーザーがこのレコードを変更または削除しました。\n"
                                              "画像マップとテキストは表示できません。\nテーブルを開き直して下さい。"));
    }
}

TEST_F(DataSetFixture, ListsUserTablesOnly)
{
    EXPECT_TRUE(connection.tableNames().isEmpty());
    db.exec({kLedger.arg("B"), kLedger.arg("\"lower\""), QStringLiteral("CREATE VIEW V AS SELECT * FROM B")});
    EXPECT_EQ(connection.tableNames(), (QStringList{"B", "lower"}));
    EXPECT_EQ(connection.fieldNames("B"), (QStringList{"FIELDA", "FIELDB", "IMAGE", "TEXT"}));
}

TEST_F(DataSetFixture, NameWithLeadingBlanksIsListedAndOpenedAsItself)
{
    db.exec({kLedger.arg("TWIN"), kLedger.arg("\" TWIN\""), "INSERT INTO TWIN (FIELDA) VALUES ('plain')",
             "INSERT INTO \" TWIN\" (FIELDA) VALUES ('blanks')"});
    const QStringList names = connection.tableNames();
    ASSERT_EQ(names, (QStringList{" TWIN", "TWIN"}));
    EXPECT_EQ(Connection::quoteIfNeeded(names[0]), "\" TWIN\"");
    EXPECT_EQ(Connection::quoteIfNeeded(names[1]), "TWIN");
    EXPECT_EQ(connection.fieldNames(names[0]), (QStringList{"FIELDA", "FIELDB", "IMAGE", "TEXT"}));

    open("SELECT * FROM " + Connection::quoteIfNeeded(names[0]));
    EXPECT_EQ(cds.Fields(0).AsString(), "blanks");
    cds.Edit();
    cds.Fields(1).SetAsString("written");
    cds.ApplyUpdates(-1);
    EXPECT_EQ(db.column("SELECT FIELDA || '/' || FIELDB FROM \" TWIN\""), QStringList{"blanks/written"});
    EXPECT_EQ(db.column("SELECT FIELDA || '/' || FIELDB FROM TWIN"), QStringList{QStringLiteral("plain/(空白)")});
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
    EXPECT_TRUE(cds.Eof());
    EXPECT_EQ(cds.RecNo(), 3);
    cds.Next();
    EXPECT_EQ(cds.RecNo(), 3);
    cds.Prior();
    EXPECT_FALSE(cds.Eof());
    EXPECT_EQ(cds.RecNo(), 2);
    cds.SetRecNo(1);
    cds.Prior();
    EXPECT_TRUE(cds.Bof());
    EXPECT_TRUE(cds.Fields(2).IsNull());
    EXPECT_EQ(cds.displayText(0, 2), "(blob)");
    cds.Close();
    EXPECT_FALSE(cds.Active());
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
    cds.Delete();
    EXPECT_EQ(cds.RecordCount(), 2);
    cds.Append();
    cds.Fields(0).SetAsString("new");
    cds.Post();
    EXPECT_EQ(cds.ApplyUpdates(-1), 0);
    EXPECT_EQ(cds.ChangeCount(), 0);
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("new/(空白)"), QStringLiteral("x/(空白)"), QStringLiteral("x/変更")}));
    // The appended row came back with its key and defaults, so it can be changed again.
    cds.Last();
    EXPECT_EQ(cds.Fields(1).AsString(), QStringLiteral("(空白)"));
    cds.Edit();
    cds.Fields(1).SetAsString("again");
    cds.Post();
    cds.ApplyUpdates(-1);
    EXPECT_EQ(rows(), (QStringList{"new/again", QStringLiteral("x/(空白)"), QStringLiteral("x/変更")}));
}

TEST_F(DataSetFixture, PriorFromAnUntouchedAppendedRowGoesToTheRowBeforeIt)
{
    db.exec({kLedger.arg("T"), "INSERT INTO T (FIELDA) VALUES ('1')", "INSERT INTO T (FIELDA) VALUES ('2')",
             "INSERT INTO T (FIELDA) VALUES ('3')"});
    // The appended row stands after the last one, wherever the cursor was.
    for (int from : {1, 3}) {
        SCOPED_TRACE(from);
        open("SELECT * FROM T ORDER BY FIELDA");
        cds.SetRecNo(from);
        cds.Append();
        EXPECT_EQ(cds.RecNo(), 4);
        cds.Prior();
        EXPECT_EQ(cds.RecordCount(), 3);
        EXPECT_EQ(cds.RecNo(), 3);
        EXPECT_EQ(cds.Fields(0).AsString(), "3");
        EXPECT_FALSE(cds.Bof());
        EXPECT_FALSE(cds.Eof());
        cds.Prior();
        EXPECT_EQ(cds.RecNo(), 2);
    }
    // A typed appended row is kept, and Prior steps back from it.
    cds.Append();
    cds.Fields(0).SetAsString("4");
    cds.Prior();
    EXPECT_EQ(cds.RecordCount(), 4);
    EXPECT_EQ(cds.RecNo(), 3);
    // Appending to an empty set and leaving it untouched leaves nothing.
    db.exec({kLedger.arg("E")});
    open("SELECT * FROM E");
    cds.Append();
    cds.Prior();
    EXPECT_EQ(cds.RecordCount(), 0);
    EXPECT_EQ(cds.RecNo(), 0);
    EXPECT_TRUE(cds.Bof());
}

TEST_F(DataSetFixture, UnmodifiedAppendedRowIsDiscardedOnNavigation)
{
    db.exec({kLedger.arg("T"), "INSERT INTO T (FIELDA) VALUES ('a')"});
    open("SELECT * FROM T");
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

TEST_F(DataSetFixture, RevertedFieldsAreNeverWrittenAndTheRestOfTheRowIs)
{
    db.exec({kLedger.arg("T"), "INSERT INTO T (FIELDA, FIELDB) VALUES ('a', 'b')"});
    const QStringList asRead{"a/b"};

    // Edited and left: one field taken back, the other written.
    open("SELECT * FROM T");
    cds.Edit();
    cds.Fields(0).SetAsString("A");
    cds.Fields(1).SetAsString("B");
    cds.Post();
    cds.RevertFields({0});
    EXPECT_EQ(cds.Fields(0).AsString(), "a");
    EXPECT_EQ(cds.ChangeCount(), 1);
    cds.ApplyUpdates(-1);
    EXPECT_EQ(rows(), QStringList{"a/B"});
    db.exec({"UPDATE T SET FIELDB = 'b'"});

    // Every changed field taken back, still being edited, a picture among
    // them: no change is left, and the save writes nothing.
    open("SELECT * FROM T");
    cds.Edit();
    cds.Fields(0).SetAsString("A");
    cds.Fields(2).SetAsBytes("BMpicture");
    cds.RevertFields({0, 2});
    EXPECT_FALSE(cds.Modified());
    EXPECT_TRUE(cds.Fields(2).IsNull());
    cds.Post();
    EXPECT_EQ(cds.ChangeCount(), 0);
    cds.ApplyUpdates(-1);
    EXPECT_EQ(rows(), asRead);
    EXPECT_EQ(db.column("SELECT COUNT(*) FROM T WHERE IMAGE IS NULL"), QStringList{"1"});

    // A row being appended, given one value then taken back: leaving it drops it.
    cds.Append();
    cds.Fields(0).SetAsString("new");
    cds.RevertFields({0});
    EXPECT_TRUE(cds.Fields(0).IsNull());
    cds.First();
    EXPECT_EQ(cds.RecordCount(), 1);
    EXPECT_EQ(cds.ChangeCount(), 0);

    // An appended row keeps what was not taken back; the rest gets its default.
    cds.Append();
    cds.Fields(0).SetAsString("c");
    cds.Fields(1).SetAsString("d");
    cds.Post();
    cds.RevertFields({1});
    cds.ApplyUpdates(-1);
    EXPECT_EQ(rows(), (QStringList{"a/b", QStringLiteral("c/(空白)")}));
}

TEST_F(DataSetFixture, RefusedValueIsReportedAndNothingIsWritten)
{
    db.exec({kLedger.arg("T"), "INSERT INTO T (FIELDA) VALUES ('a')", "INSERT INTO T (FIELDA) VALUES ('b')"});
    open("SELECT * FROM T ORDER BY FIELDA");
    cds.Delete(); // with no refusal allowed, a good change must not land either
    cds.Edit();
    cds.Fields(0).SetAsString(QString(61, QChar(0x3042)));
    cds.Post();
    try {
        cds.ApplyUpdates(0);
        FAIL() << "the database accepted 61 characters";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.isTruncation()) << e.message().toStdString();
        EXPECT_TRUE(e.hasEngineCode(EngineCode::StringTruncation));
    }
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("a/(空白)"), QStringLiteral("b/(空白)")}));
    EXPECT_EQ(cds.ChangeCount(), 2); // the log stays, so the user can correct and retry
    cds.Edit();
    cds.Fields(0).SetAsString(QString(60, QChar(0x3042)));
    cds.Post();
    cds.ApplyUpdates(-1);
    EXPECT_EQ(rows(), (QStringList{QString(60, QChar(0x3042)) + QStringLiteral("/(空白)")}));
}

TEST_F(DataSetFixture, RowChangedUnderneathIsReported)
{
    db.exec({kLedger.arg("T"), "INSERT INTO T (FIELDA) VALUES ('a')"});
    open("SELECT * FROM T");
    db.exec({"UPDATE T SET FIELDB = 'other'"});
    cds.Edit();
    cds.Fields(0).SetAsString("mine");
    cds.Post();
    expectConflict([&] { cds.ApplyUpdates(-1); });
    EXPECT_EQ(rows(), (QStringList{"a/other"}));
}

// A refusal names the row it was writing: here the second of two edited
// rows, which another user changed meanwhile. The first one is written.
TEST_F(DataSetFixture, ConflictNamesTheRowBeingWritten)
{
    db.exec({kLedger.arg("T"), "INSERT INTO T (FIELDA) VALUES ('a')", "INSERT INTO T (FIELDA) VALUES ('b')",
             "INSERT INTO T (FIELDA) VALUES ('c')"});
    open("SELECT * FROM T ORDER BY FIELDA");
    db.exec({"UPDATE T SET FIELDB = 'other' WHERE FIELDA = 'c'"});
    for (int recNo : {1, 3}) {
        cds.SetRecNo(recNo);
        cds.Edit();
        cds.Fields(1).SetAsString("mine");
        cds.Post();
    }
    try {
        cds.ApplyUpdates(-1);
        FAIL() << "no conflict reported";
    } catch (const RowWriteError &e) {
        EXPECT_EQ(e.row(), 2);
        EXPECT_EQ(e.action(), RowWriteError::Action::Update);
        EXPECT_TRUE(e.isConflict());
        EXPECT_EQ(e.message(), "The record was changed or deleted by another user. Nothing of it was saved.");
        EXPECT_EQ(e.refusals().size(), 1u);
    }
    EXPECT_EQ(rows(), (QStringList{"a/mine", QStringLiteral("b/(空白)"), "c/other"}));
    EXPECT_EQ(cds.ChangeCount(), 1);
    EXPECT_EQ(cds.RowUpdateStatus(0), UpdateStatus::Unmodified);
    EXPECT_EQ(cds.RowUpdateStatus(2), UpdateStatus::Modified);
}

// Another user deletes a default row and stores a new item, which starts with
// the same defaults and gets the deleted row's DB key. Our stale edit must not
// land on their item, and our viewer must not show their text.
TEST_F(DataSetFixture, RowWhoseKeyWasReusedIsAConflict)
{
    db.exec({kLedger.arg("T"), "INSERT INTO T (TEXT) VALUES ('memo 1')", "INSERT INTO T (TEXT) VALUES ('memo 2')",
             "INSERT INTO T (TEXT) VALUES ('memo 3')"});
    open("SELECT * FROM T");
    const QByteArray key = other("SELECT RDB$DB_KEY FROM T ROWS 2 TO 2");
    other("DELETE FROM T WHERE RDB$DB_KEY = ?", {key});
    other("SELECT COUNT(*) FROM T"); // lets the engine collect the deleted row
    const QByteArray reused = other("INSERT INTO T DEFAULT VALUES RETURNING RDB$DB_KEY");
    ASSERT_EQ(reused.toHex(), key.toHex()) << "the engine did not reuse the key; the case is not set up";
    other("UPDATE T SET TEXT = 'their item' WHERE RDB$DB_KEY = ?", {key});

    cds.SetRecNo(2);
    expectBlobConflict([&] { cds.Fields(3).AsString(); });
    cds.Edit();
    cds.Fields(1).SetAsString("mine");
    cds.Post();
    expectConflict([&] { cds.ApplyUpdates(-1); });
    EXPECT_EQ(cds.ChangeCount(), 1);
    EXPECT_EQ(db.column("SELECT FIELDB FROM T WHERE FIELDB <> '(空白)'"), QStringList());
    EXPECT_EQ(db.column("SELECT TEXT FROM T WHERE TEXT = 'their item'"), QStringList{"their item"});

    // Deleting it is refused in the same way.
    open("SELECT * FROM T");
    other("DELETE FROM T WHERE TEXT = 'their item'");
    other("SELECT COUNT(*) FROM T");
    other("INSERT INTO T DEFAULT VALUES");
    cds.SetRecNo(2);
    cds.Delete();
    expectConflict([&] { cds.ApplyUpdates(-1); });
    EXPECT_EQ(db.column("SELECT COUNT(*) FROM T"), QStringList{"3"});
}

TEST_F(DataSetFixture, PictureChangedByAnotherUserIsNotOverwritten)
{
    db.exec({kLedger.arg("T"), "INSERT INTO T (FIELDA, TEXT) VALUES ('a', 'old text')",
             "INSERT INTO T (FIELDA, TEXT) VALUES ('b', 'old text')"});
    other("UPDATE T SET IMAGE = ? WHERE FIELDA = 'a'", {QVariant(QStringLiteral("old picture"))});
    open("SELECT * FROM T ORDER BY FIELDA");
    EXPECT_EQ(cds.Fields(2).AsBytes(), "old picture");
    other("UPDATE T SET IMAGE = ? WHERE FIELDA = 'a'", {QVariant(QStringLiteral("their picture"))});
    other("UPDATE T SET TEXT = 'their text' WHERE FIELDA = 'b'");

    cds.Edit();
    cds.Fields(2).SetAsBytes("my picture");
    cds.Post();
    expectConflict([&] { cds.ApplyUpdates(-1); });
    EXPECT_EQ(cds.ChangeCount(), 1);
    EXPECT_EQ(db.column("SELECT IMAGE FROM T WHERE FIELDA = 'a'"), QStringList{"their picture"});
    // A text read late belongs to the row as it was read, or is not shown;
    // said once for the row, its picture then shows nothing as well.
    cds.Next();
    expectBlobConflict([&] { cds.Fields(3).AsString(); });
    EXPECT_TRUE(cds.Fields(3).AsString().isEmpty());
    EXPECT_TRUE(cds.Fields(2).AsBytes().isEmpty());
}

TEST_F(DataSetFixture, OwnWriteBackKeepsTheRowOurs)
{
    db.exec({kLedger.arg("T"), "INSERT INTO T (FIELDA) VALUES ('a')"});
    other("UPDATE T SET TEXT = 'memo'");
    open("SELECT * FROM T");
    for (const char *value : {"one", "two", "three"}) {
        cds.Edit();
        cds.Fields(1).SetAsString(value);
        cds.Post();
        ASSERT_NO_THROW(cds.ApplyUpdates(-1)) << value;
    }
    EXPECT_EQ(cds.Fields(3).AsString(), "memo"); // read late, after our own writes
    cds.Edit();
    cds.Fields(2).SetAsBytes("picture");
    cds.Post();
    cds.ApplyUpdates(-1);
    cds.Delete();
    cds.ApplyUpdates(-1);
    EXPECT_EQ(db.column("SELECT COUNT(*) FROM T"), QStringList{"0"});
}

TEST_F(DataSetFixture, BlobsAreReadWhenNeededAndWrittenBack)
{
    db.exec({kLedger.arg("\"mixed Case\"")});
    QByteArray picture(200000, '\0');
    for (int i = 0; i < picture.size(); ++i)
        picture[i] = static_cast<char>(i * 7);
    {
        Transaction tr(connection);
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
    EXPECT_EQ(cds.Fields(2).AsBytes(), picture);
    EXPECT_EQ(cds.Fields(3).AsString(), QStringLiteral("自由記述①髙～"));
    cds.Edit();
    cds.Fields(3).SetAsString(QStringLiteral("新しい記述"));
    cds.Post();
    cds.ApplyUpdates(-1);
    EXPECT_EQ(db.column("SELECT TEXT FROM \"mixed Case\""), QStringList{QStringLiteral("新しい記述")});
    open("SELECT * FROM \"mixed Case\"");
    EXPECT_EQ(cds.Fields(2).AsBytes(), picture);
}

// Each row says whether each of its BLOBs is NULL, whatever their number
// and place among the other columns; their content comes when asked for.
TEST_F(DataSetFixture, BlobNullnessIsKnownForAnyNumberOfBlobs)
{
    const struct {
        const char *table;
        const char *create;
        std::vector<int> blobs; // field numbers
    } cases[] = {
        {"ONEB", "CREATE TABLE ONEB (P BLOB, A VARCHAR(10))", {0}},
        {"THREEB", "CREATE TABLE THREEB (P BLOB, A VARCHAR(10), Q BLOB SUB_TYPE 1, N INTEGER, R BLOB)", {0, 2, 4}},
        {"NOB", "CREATE TABLE NOB (A VARCHAR(10), N INTEGER)", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.table);
        db.exec({c.create});
        const int combos = 1 << c.blobs.size();
        {
            Transaction tr(connection);
            for (int combo = 0; combo < combos; ++combo) {
                QStringList names, marks;
                for (size_t b = 0; b < c.blobs.size(); ++b) {
                    names << QString(QLatin1Char("PQR"[b]));
                    marks << QStringLiteral("?");
                }
                names << QStringLiteral("A");
                marks << QStringLiteral("?");
                Statement st(tr, QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                     .arg(c.table, names.join(','), marks.join(',')));
                for (size_t b = 0; b < c.blobs.size(); ++b) {
                    if (combo & (1 << b))
                        st.bindBlob(static_cast<int>(b), QByteArray("blob") + QByteArray::number(combo) + char('0' + b));
                    else
                        st.bindNull(static_cast<int>(b));
                }
                st.bindText(static_cast<int>(c.blobs.size()), QString::number(combo));
                st.execute();
            }
            tr.commit();
        }
        for (const QString &rest : {QString(), QStringLiteral(" WHERE A <> 'x'")}) {
            open(QStringLiteral("SELECT * FROM ") + c.table + rest);
            ASSERT_EQ(cds.RecordCount(), combos);
            const int a = cds.FieldByName(QStringLiteral("A")).index();
            for (int row = 0; row < combos; ++row) {
                const int combo = cds.displayText(row, a).toInt();
                for (size_t b = 0; b < c.blobs.size(); ++b) {
                    const bool set = combo & (1 << b);
                    const bool memo = std::string(c.table) == "THREEB" && b == 1;
                    EXPECT_EQ(cds.valueIsNull(row, c.blobs[b]), !set) << row << " " << b;
                    EXPECT_EQ(cds.displayText(row, c.blobs[b]),
                              memo ? (set ? "(MEMO)" : "(memo)") : (set ? "(BLOB)" : "(blob)"));
                }
            }
            for (cds.First(); !cds.Eof(); cds.Next()) {
                const int combo = cds.FieldByName(QStringLiteral("A")).AsString().toInt();
                for (size_t b = 0; b < c.blobs.size(); ++b)
                    EXPECT_EQ(cds.Fields(c.blobs[b]).AsBytes(),
                              combo & (1 << b) ? QByteArray("blob") + QByteArray::number(combo) + char('0' + b)
                                               : QByteArray());
            }
        }
    }
}

// Whether a BLOB is NULL is learnt for the rows shown, in any order and
// across many rows, as each row was read: another user's later change is
// not shown as this row's, and nothing of it reaches write-back.
TEST_F(DataSetFixture, BlobStatesAreTheRowsAsRead)
{
    db.exec({kLedger.arg("T")});
    constexpr int kRows = 150;
    {
        Transaction tr(connection);
        Statement st(tr, "INSERT INTO T (FIELDA, IMAGE, TEXT) VALUES (?, ?, ?)");
        for (int i = 0; i < kRows; ++i) {
            st.bindText(0, QString::number(i));
            i % 3 == 0 ? st.bindBlob(1, "picture") : st.bindNull(1);
            i % 2 == 0 ? st.bindBlob(2, "text") : st.bindNull(2);
            st.execute();
        }
        tr.commit();
    }
    open("SELECT * FROM T");
    cds.FetchAll();
    const int a = cds.FieldByName("FIELDA").index();
    // Row 3 is edited here, its BLOBs not looked at; rows 7 and 8 are
    // changed by another user after the reading.
    cds.SetRecNo(4);
    cds.Edit();
    cds.Fields(a).SetAsString("edited");
    other("UPDATE T SET IMAGE = NULL, TEXT = NULL WHERE FIELDA = '8'");
    other("DELETE FROM T WHERE FIELDA = '7'");
    EXPECT_EQ(cds.displayText(3, 3), "(memo)"); // the edit buffer's
    cds.Post();

    std::vector<int> order;
    for (int r = kRows - 1; r >= 0; r -= 7)
        order.push_back(r);
    for (int r = 0; r < kRows; ++r)
        order.push_back(r);
    for (int r : order) {
        const int i = cds.displayText(r, a) == "edited" ? 3 : cds.displayText(r, a).toInt();
        ASSERT_EQ(i, r);
        const bool picture = i % 3 == 0 || i == 7 || i == 8;
        const bool text = i % 2 == 0 || i == 7 || i == 8;
        EXPECT_EQ(cds.displayText(r, 2), picture ? "(BLOB)" : "(blob)") << r;
        EXPECT_EQ(cds.valueIsNull(r, 3), !text) << r;
    }
    cds.SetRecNo(9);
    EXPECT_FALSE(cds.Fields(2).IsNull());
    expectBlobConflict([&] { cds.Fields(2).AsBytes(); });
    cds.SetRecNo(10);
    EXPECT_FALSE(cds.Fields(2).IsNull());
    EXPECT_EQ(cds.Fields(2).AsBytes(), "picture");

    cds.ApplyUpdates(-1);
    EXPECT_EQ(db.column("SELECT TRIM(FIELDA || IIF(IMAGE IS NULL, '', '+P')) || COALESCE(TEXT, '') FROM T "
                        "WHERE FIELDA IN ('edited', '6', '8') ORDER BY FIELDA"),
              (QStringList{"6+Ptext", "8", "edited+P"}));
}

TEST_F(DataSetFixture, ParametersAreValuesNeverText)
{
    db.exec({kLedger.arg("T"), "INSERT INTO T (FIELDA) VALUES ('O''Brien')", "INSERT INTO T (FIELDA) VALUES ('x')"});
    source.setParams({QStringLiteral("O'Brien")});
    open("SELECT * FROM T WHERE FIELDA = ?");
    EXPECT_EQ(cds.RecordCount(), 1);
    source.setParams({QStringLiteral("%' OR '1'='1")});
    open("SELECT * FROM T WHERE FIELDA LIKE ?");
    EXPECT_EQ(cds.RecordCount(), 0);
}

} // namespace
