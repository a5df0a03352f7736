// Writing a client dataset back while another user works on the same table
// and while the attachment is lost: what can be written is written, each
// refusal names its row and keeps its change, and a save whose commit went
// unheard is never written twice.
#include "platform/data/DataSet.h"
#include "support/TestDatabase.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <gtest/gtest.h>

using namespace platform;

namespace {

const QString kLedger =
    QStringLiteral("CREATE TABLE %1 (FIELDA VARCHAR(60) DEFAULT '(空白)', FIELDB VARCHAR(120) DEFAULT '(空白)', "
                   "FIELDC VARCHAR(10) DEFAULT '(空白)', IMAGE BLOB, TEXT BLOB SUB_TYPE 1 SEGMENT SIZE 1024)");

struct WriteBackFixture : ::testing::Test {
    testsupport::TempDatabase db;
    Connection connection;
    SQLDataSet source{&connection};
    DataSetProvider provider;
    ClientDataSet cds;
    QString table = "T";

    void SetUp() override
    {
        connection.params() = db.params();
        provider.setDataSet(&source);
        cds.setProvider(&provider);
    }
    void TearDown() override { SetWriteBackCommitHook({}); }

    // Rows named by their FIELDA, in this order.
    void makeRows(const QStringList &names)
    {
        QStringList sql{kLedger.arg(table)};
        for (const QString &name : names)
            sql << QStringLiteral("INSERT INTO %1 (FIELDA) VALUES ('%2')").arg(table, name);
        db.exec(sql);
        source.setCommandText("SELECT * FROM " + table + " ORDER BY FIELDA");
        cds.Open();
    }
    // Another user: one statement on an attachment of its own.
    void other(const QString &sql, const QVariantList &values = {})
    {
        Connection c;
        c.params() = db.params();
        Transaction tr(c);
        Statement st(tr, sql);
        st.bindParams(values);
        st.execute();
        tr.commit();
    }
    QStringList stored()
    {
        return db.column("SELECT FIELDA || '/' || FIELDB || '/' || FIELDC FROM " + table + " ORDER BY FIELDA");
    }
    QStringList shown()
    {
        QStringList out;
        for (int r = 0; r < cds.RecordCount(); ++r)
            out << cds.displayText(r, 0) + '/' + cds.displayText(r, 1) + '/' + cds.displayText(r, 2);
        return out;
    }
    void edit(int recNo, int field, const QString &value)
    {
        cds.SetRecNo(recNo);
        cds.Edit();
        cds.Fields(field).SetAsString(value);
        cds.Post();
    }
    // The refusals of a write-back, as "row:action:kind" (row from 1).
    QStringList refusalsOf(const std::function<void()> &apply)
    {
        try {
            apply();
        } catch (const RowWriteError &e) {
            QStringList out;
            for (const RowWriteError &r : e.refusals())
                out << QStringLiteral("%1:%2:%3")
                           .arg(r.row() + 1)
                           .arg("DUI"[static_cast<int>(r.action())])
                           .arg(r.isConflict()         ? "conflict"
                                    : r.isTruncation() ? "too long"
                                                       : "other");
            EXPECT_EQ(e.row(), e.refusals().front().row());
            return out;
        }
        return {};
    }
    // Ends this connection's attachment from another one, as an
    // administrator (or a server going down) would.
    long long attachmentId()
    {
        Transaction tr(connection, true);
        Statement st(tr, "SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
        st.execute();
        st.fetch();
        const long long id = st.intValue(0);
        st.closeCursor();
        tr.commit();
        return id;
    }
    void kill(long long id) { other("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = ?", {id}); }
};

// Another user changes C and E and deletes D; this user deletes A, C and
// E, edits B in two fields of which the second is too long, edits D and F
// and appends G. A, F and G are written; B (neither of its two fields), C,
// D and E are refused, each named where it stands once C and E are back
// where they stood, and stay in the log. Taking them back shows the
// database: C and E with the other user's values, D gone, B as it was.
TEST_F(WriteBackFixture, WritesWhatItCanAndKeepsEachRefusalOnItsRow)
{
    makeRows({"A", "B", "C", "D", "E", "F"});
    other("UPDATE T SET FIELDB = 'theirs' WHERE FIELDA IN ('C', 'E')");
    other("DELETE FROM T WHERE FIELDA = 'D'");
    edit(2, 1, "mine");
    edit(2, 2, QString(11, 'x'));
    edit(4, 1, "mine");
    edit(6, 1, "mine");
    cds.SetRecNo(5);
    cds.Delete(); // E
    cds.SetRecNo(3);
    cds.Delete(); // C
    cds.First();
    cds.Delete(); // A
    cds.Append();
    cds.Fields(0).SetAsString("G");
    cds.Post();
    EXPECT_EQ(shown(), QStringList({"B/mine/xxxxxxxxxxx", "D/mine/(空白)", "F/mine/(空白)", "G//"}));

    EXPECT_EQ(refusalsOf([&] { cds.ApplyUpdates(-1); }),
              QStringList({"1:U:too long", "2:D:conflict", "3:U:conflict", "4:D:conflict"}));
    EXPECT_EQ(
        stored(),
        QStringList({"B/(空白)/(空白)", "C/theirs/(空白)", "E/theirs/(空白)", "F/mine/(空白)", "G/(空白)/(空白)"}));
    EXPECT_EQ(shown(),
              QStringList({"B/mine/xxxxxxxxxxx", "C/(空白)/(空白)", "D/mine/(空白)", "E/(空白)/(空白)", "F/mine/(空白)",
                           "G/(空白)/(空白)"}));
    EXPECT_EQ(cds.ChangeCount(), 4);
    EXPECT_EQ(cds.RowUpdateStatus(1), UpdateStatus::Deleted);
    EXPECT_EQ(cds.RowUpdateStatus(4), UpdateStatus::Unmodified);

    // Tried again, the same rows are refused and nothing else is written.
    EXPECT_EQ(refusalsOf([&] { cds.ApplyUpdates(-1); }),
              QStringList({"1:U:too long", "2:D:conflict", "3:U:conflict", "4:D:conflict"}));
    EXPECT_EQ(db.column("SELECT COUNT(*) FROM T"), QStringList{"5"});

    cds.RefreshRecords({0, 1, 2, 3});
    EXPECT_EQ(cds.ChangeCount(), 0);
    EXPECT_EQ(
        shown(),
        QStringList({"B/(空白)/(空白)", "C/theirs/(空白)", "E/theirs/(空白)", "F/mine/(空白)", "G/(空白)/(空白)"}));
    // What was taken back reads and writes as any row read afresh.
    edit(2, 2, "again");
    EXPECT_EQ(cds.Fields(4).AsString(), "");
    cds.ApplyUpdates(-1);
    EXPECT_EQ(stored()[1], "C/theirs/again");
}

// What the database already holds is no conflict: a row another user also
// deleted, a value another user also wrote.
TEST_F(WriteBackFixture, ChangeTheDatabaseAlreadyHoldsCountsAsWritten)
{
    makeRows({"A", "B", "C"});
    other("DELETE FROM T WHERE FIELDA = 'A'");
    other("UPDATE T SET FIELDB = 'same', FIELDC = 'theirs' WHERE FIELDA = 'B'");
    other("UPDATE T SET IMAGE = ? WHERE FIELDA = 'C'", {QByteArray("picture")});
    edit(2, 1, "same");
    cds.SetRecNo(3);
    cds.Edit();
    cds.Fields(3).SetAsBytes("picture");
    cds.Post();
    cds.First();
    cds.Delete();
    EXPECT_EQ(cds.ApplyUpdates(-1), 0);
    EXPECT_EQ(cds.ChangeCount(), 0);
    // The rows now show the database, the other user's value with it, and
    // go on as theirs.
    EXPECT_EQ(shown(), QStringList({"B/same/theirs", "C/(空白)/(空白)"}));
    edit(1, 2, "mine");
    edit(2, 1, "mine");
    cds.ApplyUpdates(-1);
    EXPECT_EQ(stored(), QStringList({"B/same/mine", "C/mine/(空白)"}));
}

// The attachment goes away (a server restart does the same): the save says
// so and keeps everything; the next save attaches again and writes it.
TEST_F(WriteBackFixture, LostAttachmentIsMadeAgainByTheNextSave)
{
    makeRows({"A", "B"});
    edit(1, 1, "mine");
    kill(attachmentId());
    try {
        cds.ApplyUpdates(-1);
        FAIL() << "the lost attachment went unnoticed";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.isLost()) << e.message().toStdString();
        EXPECT_FALSE(dynamic_cast<const RowWriteError *>(&e));
    }
    EXPECT_EQ(cds.ChangeCount(), 1);
    EXPECT_EQ(shown()[0], QStringLiteral("A/mine/(空白)"));
    EXPECT_EQ(cds.ApplyUpdates(-1), 0);
    EXPECT_EQ(stored(), QStringList({QStringLiteral("A/mine/(空白)"), QStringLiteral("B/(空白)/(空白)")}));
    EXPECT_TRUE(connection.connected());
}

// The attachment is ended right before the commit (nothing is written) and
// right after it (all is written, the program hears nothing). Either way
// the save is tried again and the database ends with each change once:
// the update, the delete and the one appended row. After the unheard
// commit another user changes the edited row in a field of their own: the
// value this save wrote is still there, so it counts as written.
TEST_F(WriteBackFixture, SaveWhoseCommitWentUnheardIsNeverWrittenTwice)
{
    for (const CommitStage stage : {CommitStage::Before, CommitStage::After}) {
        const bool committed = stage == CommitStage::After;
        SCOPED_TRACE(committed ? "after" : "before");
        cds.Close();
        table = committed ? "AFTER_COMMIT" : "BEFORE_COMMIT";
        makeRows({"A", "B"});
        edit(1, 1, "mine");
        cds.SetRecNo(2);
        cds.Delete();
        cds.Append();
        cds.Fields(0).SetAsString("N");
        cds.Fields(4).SetAsString("memo");
        cds.Post();

        const long long id = attachmentId();
        SetWriteBackCommitHook([&](CommitStage at, Connection &c) {
            if (at != stage)
                return;
            kill(id);
            if (committed)
                Transaction hears(c); // the way the program learns of it
        });
        try {
            cds.ApplyUpdates(-1);
            ADD_FAILURE() << "the lost attachment went unnoticed";
        } catch (const DatabaseError &e) {
            EXPECT_TRUE(e.isLost()) << e.message().toStdString();
        }
        SetWriteBackCommitHook({});
        EXPECT_EQ(cds.ChangeCount(), 3);
        EXPECT_EQ(stored(),
                  committed ? QStringList({QStringLiteral("A/mine/(空白)"), QStringLiteral("N/(空白)/(空白)")})
                            : QStringList({QStringLiteral("A/(空白)/(空白)"), QStringLiteral("B/(空白)/(空白)")}));
        if (committed)
            other("UPDATE AFTER_COMMIT SET FIELDC = 'theirs' WHERE FIELDA = 'A'");
        const QString a = committed ? QStringLiteral("A/mine/theirs") : QStringLiteral("A/mine/(空白)");

        EXPECT_EQ(cds.ApplyUpdates(-1), 0);
        EXPECT_EQ(stored(), QStringList({a, QStringLiteral("N/(空白)/(空白)")}));
        EXPECT_EQ(db.column("SELECT TEXT FROM " + table + " WHERE FIELDA = 'N'"), QStringList{"memo"});
        // The appended row is the database's one row N, and goes on as such.
        edit(2, 1, "again");
        cds.ApplyUpdates(-1);
        EXPECT_EQ(stored(), QStringList({a, QStringLiteral("N/again/(空白)")}));
    }
}

// A background load reading through the attachment when it goes: another
// dataset on the same connection goes on through a fresh attachment, and
// the load stops with its error told, without a crash. An edit made while
// the rows came in stays, with the rows read so far, and is saved.
TEST_F(WriteBackFixture, LoadOnALostAttachmentStopsAndTheRestGoesOn)
{
    const LoadSlices saved = ClientDataSet::CurrentLoadSlices();
    QStringList told;
    SetBackgroundErrorHandler([&](const DatabaseError &e) { told << (e.isLost() ? "lost" : e.message()); });
    const auto restore = qScopeGuard([&] {
        ClientDataSet::SetLoadSlices(saved);
        SetBackgroundErrorHandler({});
    });
    LoadSlices slices;
    slices.firstRows = 3;
    slices.sliceRows = 2;
    ClientDataSet::SetLoadSlices(slices);
    QStringList names;
    for (int i = 10; i < 50; ++i)
        names << QString::number(i);
    makeRows(names);
    for (const bool editedWhileLoading : {false, true}) {
        SCOPED_TRACE(editedWhileLoading ? "edited while loading" : "not edited");
        cds.Close();
        source.setCommandText("SELECT * FROM T");
        cds.Open();
        ASSERT_TRUE(cds.Loading());
        if (editedWhileLoading)
            edit(2, 2, "loading");

        SQLDataSet editedSource{&connection};
        editedSource.setCommandText("SELECT * FROM T WHERE FIELDA < '12'");
        DataSetProvider editedProvider;
        editedProvider.setDataSet(&editedSource);
        ClientDataSet edited;
        edited.setProvider(&editedProvider);
        edited.Open();
        edited.Edit();
        edited.Fields(1).SetAsString(editedWhileLoading ? "again" : "mine");
        edited.Post();

        told.clear();
        kill(attachmentId());
        EXPECT_THROW(edited.ApplyUpdates(-1), DatabaseError);
        EXPECT_EQ(edited.ApplyUpdates(-1), 0);
        EXPECT_EQ(db.column("SELECT FIELDB FROM T WHERE FIELDA = '10'"),
                  QStringList{editedWhileLoading ? "again" : "mine"});

        for (int i = 0; i < 200 && cds.Loading(); ++i)
            QCoreApplication::processEvents();
        EXPECT_FALSE(cds.Loading());
        EXPECT_EQ(told, QStringList{"lost"});
        EXPECT_EQ(cds.Active(), editedWhileLoading);
        if (editedWhileLoading) {
            EXPECT_LT(cds.RecordCount(), names.size());
            EXPECT_EQ(cds.ChangeCount(), 1);
            EXPECT_EQ(cds.ApplyUpdates(-1), 0);
            EXPECT_EQ(db.column("SELECT FIELDC FROM T WHERE FIELDA = '11'"), QStringList{"loading"});
        }
    }
    connection.close();
    EXPECT_FALSE(connection.connected());
}

} // namespace
