// The client dataset while its rows come in between events, and the orders
// it makes itself: the same answers as a dataset read whole, the engine's
// own order, and rows as fresh as reading the table again.
#include "platform/data/DataSet.h"
#include "support/DataSetFixture.h"

#include <QCoreApplication>
#include <QScopeGuard>
#include <gtest/gtest.h>

#include <functional>

using namespace platform;

namespace {

const QString kLedger = QStringLiteral(
    "CREATE TABLE %1 (FIELDA VARCHAR(60) DEFAULT '(空白)', FIELDB VARCHAR(120) DEFAULT '(空白)', "
    "IMAGE BLOB, TEXT BLOB SUB_TYPE 1 SEGMENT SIZE 1024)");

QString rowName(int i) { return QStringLiteral("R%1").arg(i, 2, 10, QLatin1Char('0')); }

struct LoadFixture : testsupport::DataSetFixture {
    void SetUp() override
    {
        DataSetFixture::SetUp();
        exactSlices();
    }
    void TearDown() override
    {
        DataSetFixture::TearDown();
        SetWaitReporter({}); // a wait runs unseen, as before the test
    }

    // Twenty rows R01..R20 in insertion order, every fifth with a text.
    void makeTwenty()
    {
        QStringList sql{kLedger.arg("T")};
        for (int i = 1; i <= 20; ++i)
            sql << QStringLiteral("INSERT INTO T (FIELDA, TEXT) VALUES ('%1', %2)")
                       .arg(rowName(i), i % 5 == 0 ? QStringLiteral("'memo %1'").arg(i) : QStringLiteral("NULL"));
        db.exec(sql);
    }
    void open(const QString &sql)
    {
        cds.Close();
        source.setCommandText(sql);
        cds.Open();
    }
    void requery(const QString &sql)
    {
        source.setCommandText(sql);
        cds.Requery();
    }
    static void runEvents()
    {
        for (int i = 0; i < 200; ++i)
            QCoreApplication::processEvents();
    }
    // Active transactions of the other attachments of this process, and the attachments.
    int otherTransactions()
    {
        return db.column("SELECT COUNT(*) FROM MON$TRANSACTIONS T JOIN MON$ATTACHMENTS A "
                         "ON A.MON$ATTACHMENT_ID = T.MON$ATTACHMENT_ID "
                         "WHERE A.MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND A.MON$SYSTEM_FLAG = 0")
            .value(0)
            .toInt();
    }
    int otherAttachments()
    {
        return db.column("SELECT COUNT(*) FROM MON$ATTACHMENTS "
                         "WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND MON$SYSTEM_FLAG = 0")
            .value(0)
            .toInt();
    }
    QStringList all(int field = 0)
    {
        QStringList out;
        for (int r = 0; r < cds.RecordCount(); ++r)
            out << (cds.valueIsNull(r, field) ? QStringLiteral("<null>") : cds.displayText(r, field));
        return out;
    }
    static QStringList names(int from, int to)
    {
        QStringList out;
        for (int i = from; i <= to; ++i)
            out << rowName(i);
        return out;
    }
};

TEST_F(LoadFixture, OpenReturnsWithTheFirstRowsAndTheEventLoopBringsTheRest)
{
    makeTwenty();
    int arrivals = 0;
    int finished = 0;
    QObject::connect(&cds, &ClientDataSet::rowsArrived, [&] { ++arrivals; });
    QObject::connect(&cds, &ClientDataSet::loadFinished, [&] { ++finished; });
    open("SELECT * FROM T");
    EXPECT_EQ(cds.LoadedCount(), 3);
    EXPECT_TRUE(cds.Loading());
    EXPECT_FALSE(cds.Reordering());
    EXPECT_EQ(cds.RecNo(), 1);
    EXPECT_EQ(cds.Fields(0).AsString(), "R01");
    EXPECT_EQ(otherTransactions(), 1); // the reading, on the dataset's own attachment
    runEvents();
    EXPECT_FALSE(cds.Loading());
    EXPECT_EQ(cds.LoadedCount(), 20);
    EXPECT_GE(arrivals, 8);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(otherTransactions(), 0);
    EXPECT_EQ(cds.displayText(19, 0), "R20");
    EXPECT_EQ(cds.displayText(19, 3), "(MEMO)"); // known to have a text, not read
    EXPECT_EQ(cds.displayText(18, 3), "(memo)");
}

// Each case starts from a dataset with 3 of its 20 rows in and acts as a
// screen would; the answers are those of the whole result.
TEST_F(LoadFixture, EverythingThatNeedsTheRestWaitsForIt)
{
    makeTwenty();
    struct Case {
        const char *name;
        std::function<void(ClientDataSet &)> act;
        int recNo;             // afterwards
        QString current;       // FIELDA of the current row
        int atLeastLoaded;     // rows in afterwards
        bool stillLoading;
    };
    const Case cases[] = {
        {"count", [](ClientDataSet &d) { EXPECT_EQ(d.RecordCount(), 20); }, 1, "R01", 20, false},
        {"last", [](ClientDataSet &d) { d.Last(); EXPECT_TRUE(d.Eof()); }, 20, "R20", 20, false},
        {"row number further on", [](ClientDataSet &d) { d.SetRecNo(15); }, 15, "R15", 15, true},
        {"row number past the end", [](ClientDataSet &d) { d.SetRecNo(99); }, 20, "R20", 20, false},
        {"row number already in", [](ClientDataSet &d) { d.SetRecNo(2); }, 2, "R02", 3, true},
        {"next across the rows in",
         [](ClientDataSet &d) {
             for (int i = 0; i < 5; ++i)
                 d.Next();
             EXPECT_FALSE(d.Eof());
         },
         6, "R06", 6, true},
        {"next to the very end",
         [](ClientDataSet &d) {
             for (int i = 0; i < 25; ++i)
                 d.Next();
             EXPECT_TRUE(d.Eof());
         },
         20, "R20", 20, false},
        {"not empty, nothing waited for", [](ClientDataSet &d) { EXPECT_FALSE(d.IsEmpty()); }, 1, "R01", 3, true},
        {"first and prior", [](ClientDataSet &d) { d.Prior(); EXPECT_TRUE(d.Bof()); d.First(); }, 1, "R01", 3, true},
        {"append goes after the last row",
         [](ClientDataSet &d) {
             d.Append();
             d.Fields(0).SetAsString("NEW");
             d.Post();
             EXPECT_EQ(d.RecordCount(), 21);
         },
         21, "NEW", 21, false},
        {"delete the last row in: the next one takes its place",
         [](ClientDataSet &d) {
             d.SetRecNo(3);
             d.Delete();
             EXPECT_EQ(d.RecordCount(), 19);
             d.SetRecNo(3);
         },
         3, "R04", 19, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        open("SELECT * FROM T");
        ASSERT_EQ(cds.LoadedCount(), 3);
        c.act(cds);
        EXPECT_EQ(cds.RecNo(), c.recNo);
        EXPECT_EQ(cds.Fields(0).AsString(), c.current);
        EXPECT_GE(cds.LoadedCount(), c.atLeastLoaded);
        EXPECT_EQ(cds.Loading(), c.stillLoading);
        runEvents();
        EXPECT_FALSE(cds.Loading());
    }
}

TEST_F(LoadFixture, EditsDuringTheLoadAreWrittenBackWithTheWholeResult)
{
    makeTwenty();
    open("SELECT * FROM T");
    cds.SetRecNo(2);
    cds.Edit();
    cds.Fields(1).SetAsString(QStringLiteral("変更"));
    cds.Post();
    EXPECT_TRUE(cds.Loading());
    cds.Delete(); // R02, with its edit
    cds.Edit();   // R03
    cds.Fields(1).SetAsString("third");
    runEvents(); // the rest comes in under the edit
    EXPECT_EQ(cds.State(), DataSetState::Edit);
    cds.Post();
    EXPECT_EQ(cds.ChangeCount(), 2);
    EXPECT_EQ(cds.ApplyUpdates(-1), 0);
    EXPECT_EQ(cds.RecordCount(), 19);
    EXPECT_EQ(db.column("SELECT FIELDA || '/' || FIELDB FROM T WHERE FIELDB <> '(空白)'"), QStringList{"R03/third"});
    EXPECT_EQ(db.column("SELECT COUNT(*) FROM T"), QStringList{"19"});
    // A text read late belongs to the row as read.
    cds.SetRecNo(19);
    EXPECT_EQ(cds.Fields(0).AsString(), "R20");
    EXPECT_EQ(cds.Fields(3).AsString(), "memo 20");
}

TEST_F(LoadFixture, ClosingStopsTheLoadAndLeavesNoTransaction)
{
    makeTwenty();
    open("SELECT * FROM T");
    ASSERT_TRUE(cds.Loading());
    EXPECT_EQ(otherTransactions(), 1);
    cds.Close();
    EXPECT_FALSE(cds.Loading());
    EXPECT_EQ(otherTransactions(), 0);
    runEvents(); // nothing left to run
    EXPECT_FALSE(cds.Active());
    // Closing the connection in the middle of a load lets the load finish
    // first: the rows on show stay whole.
    open("SELECT * FROM T");
    ASSERT_TRUE(cds.Loading());
    connection.close();
    EXPECT_FALSE(cds.Loading());
    EXPECT_EQ(cds.LoadedCount(), 20);
    EXPECT_EQ(otherAttachments(), 0);
    EXPECT_EQ(cds.Fields(3).IsNull(), true);
}

TEST_F(LoadFixture, ALongWaitShowsRowsInOfRowsExpected)
{
    makeTwenty();
    std::vector<WaitProgress> seen;
    SetWaitReporter([&](const WaitProgress &p) { seen.push_back(p); });
    LoadSlices slices = ClientDataSet::CurrentLoadSlices();
    slices.noticeAfterMs = 0;
    ClientDataSet::SetLoadSlices(slices);
    open("SELECT * FROM T");
    EXPECT_EQ(cds.RecordCount(), 20);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front().stage, WaitProgress::Stage::Begin);
    EXPECT_EQ(seen.front().work, WaitProgress::Work::Reading);
    EXPECT_EQ(seen.front().expected, 20);
    EXPECT_EQ(seen.back().stage, WaitProgress::Stage::End);
    for (size_t i = 1; i + 1 < seen.size(); ++i) {
        EXPECT_EQ(seen[i].stage, WaitProgress::Stage::Progress);
        EXPECT_LE(seen[i].done, 20);
    }
    // Work done between events shows nothing.
    seen.clear();
    open("SELECT * FROM T");
    runEvents();
    EXPECT_TRUE(seen.empty());
}

// Another user's one save changes a row near the start and one near the end
// and deletes one near the start and one near the end while the rows come
// in, after the first half of them: the rows shown are the table as it
// stood when the reading began, whole.
TEST_F(LoadFixture, TheRowsComeInAsTheTableStoodWhenTheirReadingBegan)
{
    // More rows than a server sends ahead of the fetches, so that the save
    // lands between two of them there too.
    constexpr int kRows = 20000;
    const auto name = [](int i) { return QStringLiteral("R%1").arg(i, 5, 10, QLatin1Char('0')); };
    db.exec({kLedger.arg("T")});
    {
        Transaction tr(connection);
        Statement st(tr, "INSERT INTO T (FIELDA, FIELDB) VALUES (?, 'old')");
        for (int i = 1; i <= kRows; ++i) {
            st.bindText(0, name(i));
            st.execute();
        }
        tr.commit();
    }
    const int touched[] = {10, 20, kRows - 20, kRows - 10}; // changed, deleted, deleted, changed
    QStringList before, after;
    for (int i = 1; i <= kRows; ++i) {
        before << name(i) + "/old";
        if (i != touched[1] && i != touched[2])
            after << name(i) + (i == touched[0] || i == touched[3] ? "/new" : "/old");
    }
    const auto shown = [&] {
        QStringList rows;
        for (int r = 0; r < cds.RecordCount(); ++r)
            rows << cds.displayText(r, 0) + '/' + cds.displayText(r, 1);
        return rows;
    };

    LoadSlices slices = ClientDataSet::CurrentLoadSlices();
    slices.firstRows = 1000;
    slices.sliceRows = 1000;
    ClientDataSet::SetLoadSlices(slices);
    open("SELECT * FROM T");
    cds.SetRecNo(kRows / 2); // exact slices: the first half of the rows is in
    ASSERT_TRUE(cds.Loading());
    ASSERT_EQ(cds.LoadedCount(), kRows / 2);
    {
        Connection other;
        other.params() = db.params();
        Transaction save(other);
        Statement change(save, "UPDATE T SET FIELDB = 'new' WHERE FIELDA IN (?, ?)");
        change.bindParams({name(touched[0]), name(touched[3])});
        change.execute();
        Statement remove(save, "DELETE FROM T WHERE FIELDA IN (?, ?)");
        remove.bindParams({name(touched[1]), name(touched[2])});
        remove.execute();
        save.commit();
    }
    const QStringList rows = shown();
    for (const int i : touched)
        EXPECT_TRUE(rows.contains(name(i) + "/old")) << name(i).toStdString();
    EXPECT_TRUE(rows == before);
    // A sort checks the rows against the table, finds the save and shows it whole.
    requery("SELECT * FROM T ORDER BY FIELDA");
    EXPECT_TRUE(shown() == after);
}

// ------------------------------------------------------------------ orders

// Values whose order the engine's ORDER BY decides: NULLs, the default,
// empty and blank values, trailing blanks, characters below the blank,
// Japanese, full-width and half-width forms, a character beyond the basic
// plane, long values alike in their first bytes, and equal values.
const char *const kOrderCases[] = {
    nullptr, "(空白)", "", " ", "a", "a ", "a\t", "a\n", "A", "B", "b", "ab", "abc", "ab c", "財布", "財布", "傘", "鍵",
    "帽子", "あ", "ア", "ｱ", "Ａ", "ａ", "１", "1", "𠮷", "￥", "～", "東京駅 丸の内北口", "東京駅 八重洲口",
    "東京駅", "東京駅  ", "東京駅\t", "東京駅 丸の内北口 ", nullptr, "z", "Z", "~", "(", ")", "ｚ", "髙", "高",
};

// The engine's order, with each value's trailing blanks dropped (values the
// engine holds equal may come in either order).
QStringList canonical(const QStringList &values)
{
    QStringList out;
    for (QString v : values) {
        while (v.endsWith(QLatin1Char(' ')))
            v.chop(1);
        out << v;
    }
    return out;
}

TEST_F(LoadFixture, SortsHereInTheEnginesOwnOrder)
{
    db.exec({kLedger.arg("T")});
    {
        Transaction tr(connection);
        Statement st(tr, "INSERT INTO T (FIELDA, FIELDB) VALUES (?, ?)");
        int i = 0;
        for (const char *v : kOrderCases) {
            st.bindText(0, QString::number(++i));
            v ? st.bindText(1, QString::fromUtf8(v)) : st.bindNull(1);
            st.execute();
        }
        tr.commit();
    }
    const QStringList engine = canonical(db.column("SELECT FIELDB FROM T ORDER BY FIELDB"));
    ASSERT_EQ(engine.size(), int(std::size(kOrderCases)));
    EXPECT_EQ(engine.front(), "<null>");

    std::vector<WaitProgress> seen;
    SetWaitReporter([&](const WaitProgress &p) { seen.push_back(p); });
    LoadSlices slices = ClientDataSet::CurrentLoadSlices();
    slices.firstRows = 1;
    slices.sliceRows = 1;
    slices.noticeAfterMs = 0;
    ClientDataSet::SetLoadSlices(slices);
    open("SELECT * FROM T");
    cds.FetchAll();
    seen.clear();
    requery("SELECT * FROM T ORDER BY FIELDB");
    EXPECT_TRUE(cds.Reordering());
    EXPECT_EQ(canonical(all(1)), engine);
    // Made here: the wait was for sorting only, nothing was read again.
    ASSERT_FALSE(seen.empty());
    for (const WaitProgress &p : seen)
        EXPECT_EQ(p.work, WaitProgress::Work::Sorting);
    EXPECT_EQ(cds.RecNo(), 1);
    EXPECT_TRUE(cds.Bof());

    // A second order by another column, and the first again: the same
    // orders as the engine's.
    requery("SELECT * FROM T ORDER BY FIELDA");
    EXPECT_EQ(all(0), db.column("SELECT FIELDA FROM T ORDER BY FIELDA"));
    requery("SELECT * FROM T ORDER BY FIELDB");
    EXPECT_EQ(canonical(all(1)), engine);
    // An open of the ordered query itself gives the same.
    open("SELECT * FROM T ORDER BY FIELDB");
    EXPECT_EQ(canonical(all(1)), engine);
}

TEST_F(LoadFixture, ASortShowsTheTableAsItIsNow)
{
    struct Case {
        const char *name;
        std::function<void(LoadFixture &, const QString &)> change; // by another user, after the rows were read
    };
    auto other = [](LoadFixture &f, const QString &sql, const QString &table) {
        f.db.exec({QString(sql).replace("$T", table)});
    };
    const Case cases[] = {
        {"nothing changed", [](LoadFixture &, const QString &) {}},
        {"a value changed",
         [&](LoadFixture &f, const QString &t) { other(f, "UPDATE $T SET FIELDB = 'aaa' WHERE FIELDA = 'R07'", t); }},
        {"a row added",
         [&](LoadFixture &f, const QString &t) { other(f, "INSERT INTO $T (FIELDA, FIELDB) VALUES ('R21', 'b')", t); }},
        {"a row deleted", [&](LoadFixture &f, const QString &t) { other(f, "DELETE FROM $T WHERE FIELDA = 'R03'", t); }},
        {"a row deleted and another added in its place",
         [&](LoadFixture &f, const QString &t) {
             other(f, "DELETE FROM $T WHERE FIELDA = 'R10'", t);
             f.db.column("SELECT COUNT(*) FROM " + t); // lets the engine collect it
             other(f, "INSERT INTO $T (FIELDA, FIELDB) VALUES ('R99', 'x')", t);
         }},
        {"a picture stored",
         [&](LoadFixture &f, const QString &t) { other(f, "UPDATE $T SET IMAGE = 'pic' WHERE FIELDA = 'R05'", t); }},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString table = QStringLiteral("T%1").arg(++n);
        db.exec({kLedger.arg(table)});
        QStringList fill;
        for (int i = 1; i <= 20; ++i)
            fill << QStringLiteral("INSERT INTO %1 (FIELDA, FIELDB) VALUES ('%2', '%3')")
                        .arg(table, rowName(i), QString(QChar(u'あ' + (i * 7) % 20)));
        db.exec(fill);
        open("SELECT * FROM " + table);
        cds.FetchAll();
        c.change(*this, table);
        requery("SELECT * FROM " + table + " ORDER BY FIELDB");
        EXPECT_EQ(all(1), db.column("SELECT FIELDB FROM " + table + " ORDER BY FIELDB"));
        // Every row as the table holds it now, whatever the order of equals.
        QStringList rows;
        for (int r = 0; r < cds.RecordCount(); ++r)
            rows << cds.displayText(r, 0) + '/' + cds.displayText(r, 1) + '/' + cds.displayText(r, 2);
        rows.sort();
        QStringList now = db.column("SELECT FIELDA || '/' || FIELDB || '/' || IIF(IMAGE IS NULL, '(blob)', '(BLOB)') "
                                    "FROM " + table);
        now.sort();
        EXPECT_EQ(rows, now);
        cds.Close();
    }
}

// A change not seen by the reading may come from a transaction that began
// before it and ends after it: its number is below the reading's own, and
// the check must still catch it.
TEST_F(LoadFixture, ASortSeesAChangeOfATransactionOlderThanTheReading)
{
    makeTwenty();
    Connection writer;
    writer.params() = db.params();
    Transaction older(writer); // begins before the rows are read
    open("SELECT * FROM T");
    cds.FetchAll();
    {
        Statement st(older, "UPDATE T SET FIELDB = '!000' WHERE FIELDA = 'R12'");
        st.execute();
    }
    // Not committed yet: the table as others see it has not changed.
    requery("SELECT * FROM T ORDER BY FIELDB");
    EXPECT_EQ(all(1), db.column("SELECT FIELDB FROM T ORDER BY FIELDB"));
    EXPECT_FALSE(all(1).contains("!000"));
    older.commit();
    requery("SELECT * FROM T ORDER BY FIELDA");
    requery("SELECT * FROM T ORDER BY FIELDB");
    EXPECT_EQ(all(1).front(), "!000");
    EXPECT_EQ(all(0).front(), "R12");
}

// Nothing but this connection's reads since the rows were read tells at
// once that nothing changed; a write through the same connection, by another
// dataset or a plain statement, must still be seen.
TEST_F(LoadFixture, ASortSeesAChangeWrittenThroughTheSameConnection)
{
    makeTwenty();
    open("SELECT * FROM T");
    cds.FetchAll();
    EXPECT_EQ(cds.Fields(3).IsNull(), true); // reads of our own
    cds.SetRecNo(5);
    EXPECT_EQ(cds.Fields(3).AsString(), "memo 5");

    SQLDataSet otherSource(&connection);
    DataSetProvider otherProvider;
    otherProvider.setDataSet(&otherSource);
    ClientDataSet other;
    other.setProvider(&otherProvider);
    otherSource.setCommandText("SELECT * FROM T WHERE FIELDA = 'R07'");
    other.Open();
    other.Edit();
    other.Fields(1).SetAsString("!first");
    other.Post();
    other.ApplyUpdates(-1);
    requery("SELECT * FROM T ORDER BY FIELDB");
    EXPECT_EQ(all(0).front(), "R07");
    EXPECT_EQ(all(1).front(), "!first");

    otherSource.setCommandText("UPDATE T SET FIELDB = '!!second' WHERE FIELDA = 'R11'");
    otherSource.ExecSQL();
    requery("SELECT * FROM T ORDER BY FIELDA");
    requery("SELECT * FROM T ORDER BY FIELDB");
    EXPECT_EQ(all(0).mid(0, 2), QStringList({"R11", "R07"}));
}

// When the check of a new order needs a pass over the table, the rows read
// are shown in that order first. They can be walked meanwhile; an edit waits
// for the check, and when the table was changed it is made on the same
// record of the rows read again, or refused when that record is gone.
TEST_F(LoadFixture, RowsInANewOrderWhileItsCheckRunsAndAnEditMadeThen)
{
    struct Case {
        const char *name;
        const char *change; // by another user; R04 is the current record when the edit begins
        const char *fieldB; // R04's FIELDB once the table is read again; null: R04 is gone
    };
    const Case cases[] = {
        {"the record changed",
         "UPDATE $T SET FIELDB = '!' || FIELDA WHERE FIELDA IN ('R04', 'R06', 'R08', 'R10', 'R20')", "!R04"},
        {"the record deleted",
         "EXECUTE BLOCK AS BEGIN DELETE FROM $T WHERE FIELDA = 'R04'; "
         "UPDATE $T SET FIELDB = '!' || FIELDA WHERE FIELDA IN ('R06', 'R08', 'R10', 'R20'); END",
         nullptr},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString table = QStringLiteral("T%1").arg(++n);
        QStringList fill{kLedger.arg(table)};
        for (int i = 1; i <= 20; ++i)
            fill << QStringLiteral("INSERT INTO %1 (FIELDA) VALUES ('%2')").arg(table, rowName(i));
        db.exec(fill);
        open("SELECT * FROM " + table);
        cds.FetchAll();
        db.exec({QString::fromUtf8(c.change).replace("$T", table)});
        requery("SELECT * FROM " + table + " ORDER BY FIELDB");
        EXPECT_EQ(cds.RecNo(), 1);
        ASSERT_TRUE(cds.Loading()) << "the check ended before the case was set up";
        EXPECT_FALSE(cds.Reordering());
        // The rows as read, every FIELDB the same: in the order they stood.
        EXPECT_EQ(cds.LoadedCount(), 20);
        EXPECT_EQ(cds.displayText(3, 0), "R04");
        cds.SetRecNo(4);
        EXPECT_TRUE(cds.Loading());
        if (c.fieldB) {
            cds.Edit();
            EXPECT_EQ(cds.Fields(0).AsString(), "R04");
            EXPECT_EQ(cds.Fields(1).AsString(), c.fieldB);
            cds.Cancel();
        } else {
            try {
                cds.Edit();
                ADD_FAILURE() << "an edit of a record another user deleted was let through";
            } catch (const DatabaseError &e) {
                EXPECT_TRUE(e.isConflict()) << e.message().toStdString();
            }
            EXPECT_EQ(cds.State(), DataSetState::Browse);
        }
        EXPECT_FALSE(cds.Loading());
        EXPECT_EQ(all(1), db.column("SELECT FIELDB FROM " + table + " ORDER BY FIELDB"));
        cds.Close();
    }
}

TEST_F(LoadFixture, ASortAsksForTheWholeTableAfterASearch)
{
    makeTwenty();
    source.setParams({QStringLiteral("R1%")});
    open("SELECT * FROM T WHERE FIELDA LIKE ?");
    cds.FetchAll();
    EXPECT_EQ(cds.RecordCount(), 10);
    source.setParams({});
    requery("SELECT * FROM T ORDER BY FIELDA");
    // The rows of the search stay on show until the whole table is in order.
    EXPECT_TRUE(cds.Reordering());
    EXPECT_EQ(cds.LoadedCount(), 10);
    EXPECT_EQ(all(0), names(1, 20));
}

TEST_F(LoadFixture, ASortRequestedDuringTheLoadWaitsForIt)
{
    makeTwenty();
    open("SELECT * FROM T");
    ASSERT_TRUE(cds.Loading());
    requery("SELECT * FROM T ORDER BY FIELDA");
    EXPECT_TRUE(cds.Reordering());
    runEvents();
    EXPECT_FALSE(cds.Loading());
    EXPECT_EQ(cds.LoadedCount(), 20);
    EXPECT_EQ(all(0), names(1, 20));
    EXPECT_EQ(otherTransactions(), 0);
    // Closed in the middle of a sort: nothing is left running.
    requery("SELECT * FROM T ORDER BY FIELDB");
    cds.Close();
    runEvents();
    EXPECT_EQ(otherTransactions(), 0);
}

TEST_F(LoadFixture, AColumnTheEngineAloneCanOrderIsLeftToTheEngine)
{
    db.exec({"CREATE TABLE N (ID INTEGER, NAME VARCHAR(20) COLLATE UNICODE_CI)",
             "INSERT INTO N VALUES (3, 'b')", "INSERT INTO N VALUES (1, 'B')", "INSERT INTO N VALUES (2, 'a')"});
    open("SELECT * FROM N");
    cds.FetchAll();
    requery("SELECT * FROM N ORDER BY ID");
    EXPECT_FALSE(cds.Reordering());
    EXPECT_EQ(all(0), QStringList({"1", "2", "3"}));
    requery("SELECT * FROM N ORDER BY NAME");
    EXPECT_FALSE(cds.Reordering());
    EXPECT_EQ(all(1).front(), "a");
}

} // namespace
