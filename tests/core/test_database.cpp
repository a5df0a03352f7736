/*
 * Tests the database layer against a temporary database. The areas covered are how engine errors
 * are classified, how a write-back that loses to another user's commit is reported, memory left
 * behind by failed prepares, and whether RowCursor and MessageCursor bind values and refuse bad
 * input the same way. Before each test the fixture creates table T, with a unique NAME of at most
 * five characters and one row, and points a Connection at the temporary database.
 */
#include "platform/data/DataSet.h"
#include "support/TestDatabase.h"

#include <gtest/gtest.h>

#include <QFile>

#include <malloc.h>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

using namespace platform;

namespace {

struct DatabaseFixture : ::testing::Test {
    testsupport::TempDatabase db;
    Connection connection;

    void SetUp() override
    {
        // The parameters are copied before any statement runs. The table itself is created through
        // the test database helper rather than this connection.
        connection.params() = db.params();
        db.exec({"CREATE TABLE T (NAME VARCHAR(5) NOT NULL UNIQUE, N INTEGER)", "INSERT INTO T VALUES ('a', 1)"});
    }
    // Returns the error that the statement raises. If none is raised, it records a failure and
    // returns an empty error so that the caller's checks still run and fail too.
    DatabaseError errorOf(const QString &sql)
    {
        try {
            connection.executeImmediate(sql);
        } catch (const DatabaseError &e) {
            return e;
        }
        ADD_FAILURE() << "no error from " << sql.toStdString();
        return DatabaseError(QString());
    }
};

TEST_F(DatabaseFixture, ErrorsCarryTheEngineCode)
{
    const struct {
        const char *sql;
        ErrorKind kind;
        EngineCode code;
    } cases[] = {
        {"INSERT INTO T VALUES ('123456', 2)", ErrorKind::Truncation, EngineCode::StringTruncation},
        {"UPDATE T SET N = N * 2147483647 * 2147483647", ErrorKind::Truncation, EngineCode::ArithExcept},
        {"INSERT INTO T VALUES ('a', 2)", ErrorKind::Duplicate, EngineCode::UniqueKeyViolation},
        {"INSERT INTO NOWHERE VALUES (1)", ErrorKind::Other, EngineCode::None},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.sql);
        const DatabaseError e = errorOf(QString::fromUtf8(c.sql));
        EXPECT_EQ(e.kind(), c.kind);
        EXPECT_NE(e.engineCode(), EngineCode::None);
        if (c.code != EngineCode::None) {
            EXPECT_TRUE(e.hasEngineCode(c.code));
        }
        EXPECT_NE(e.sqlCode(), 0);
        EXPECT_FALSE(e.message().isEmpty());
    }
    EXPECT_TRUE(errorOf("INSERT INTO T VALUES ('123456', 2)").isTruncation());
    EXPECT_TRUE(errorOf("INSERT INTO T VALUES ('a', 2)").isDuplicate());
    // A duplicate key is not reported as a conflict; that kind is left to concurrent changes.
    EXPECT_FALSE(errorOf("INSERT INTO T VALUES ('a', 2)").isConflict());
}

// Another user holds an uncommitted change of the row we write back; when it
// commits, the engine refuses ours, and the user sees the usual conflict.
TEST_F(DatabaseFixture, ConcurrentChangeIsReportedAsAConflict)
{
    // The dataset chain is provider to SQL dataset to connection. Opening the client dataset
    // fetches the single row of T.
    SQLDataSet source(&connection);
    DataSetProvider provider;
    provider.setDataSet(&source);
    ClientDataSet cds;
    cds.setProvider(&provider);
    source.setCommandText("SELECT * FROM T");
    cds.Open();

    std::atomic<bool> updated = false;
    // The other user's transaction updates the row, signals, holds its uncommitted change for 300
    // ms and then commits. Our write-back meets that pending change.
    std::thread otherUser([&] {
        Connection c;
        c.params() = db.params();
        Transaction tr(c);
        Statement st(tr, "UPDATE T SET N = 7");
        st.execute();
        updated = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        tr.commit();
    });
    // Waiting until the update has run ensures that our edit collides with the other transaction
    // and does not run before it.
    while (!updated)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    cds.Edit();
    cds.Fields(1).SetAsString("5");
    cds.Post();
    try {
        cds.ApplyUpdates(-1);
        ADD_FAILURE() << "our change overwrote theirs";
    } catch (const DatabaseError &e) {
        EXPECT_TRUE(e.isConflict());
        EXPECT_TRUE(e.message().contains("changed or deleted by another user")) << e.message().toStdString();
    }
    otherUser.join();
    // After the refusal our edit is still pending, and the table holds the other user's value 7.
    EXPECT_EQ(cds.ChangeCount(), 1);
    EXPECT_EQ(db.column("SELECT N FROM T"), QStringList{"7"});
}

// Resident memory of the process in kB.
long residentKb()
{
    // This reads VmRSS from Linux's /proc/self/status, and -1 means the file or the line was
    // unavailable.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return -1;
}

TEST_F(DatabaseFixture, FailedPrepareLeavesNoHandleBehind)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine, so resident size says nothing here";
#endif
    connection.open();
    Transaction tr(connection, true);
    auto fail = [&](int times) {
        for (int i = 0; i < times; ++i)
            EXPECT_THROW(Statement(tr, "SELECT NOTHING FROM NOWHERE"), DatabaseError);
    };
    // Each Statement is a temporary whose constructor throws, so anything it allocated and kept
    // would show up as growth across 6000 attempts.
    fail(500); // let caches and pools settle
    // malloc_trim returns freed heap pages to the system, so resident size reflects memory that is
    // still held and not the allocator's free lists.
    malloc_trim(0);
    const long before = residentKb();
    fail(6000);
    malloc_trim(0);
    const long grown = residentKb() - before;
    // A leaked handle holds about 190 bytes: 6,000 of them over 1 MB.
    EXPECT_LT(grown, 400) << grown << " kB more after 6000 failed prepares";
}

// One rule binds the values of a statement and of a cursor alike: a null
// QVariant as NULL, a byte array as BLOB content, anything else as text in
// the parameter's character set (typed text into OCTETS as its UTF-8), a
// number or a date as text the database converts.
TEST_F(DatabaseFixture, StatementsAndCursorsBindValuesAlike)
{
    const QByteArray bytes("\0\x01\xFF", 3);
    const struct {
        const char *type;
        QVariant value;
        std::optional<QByteArray> read; // none: NULL
    } cases[] = {
        {"VARCHAR(20) CHARACTER SET UTF8", QStringLiteral("拾得物"), "拾得物"},
        {"VARCHAR(20) CHARACTER SET UTF8", QVariant(), std::nullopt},
        {"VARCHAR(10) CHARACTER SET OCTETS", QStringLiteral("表"), "表"},
        {"CHAR(4) CHARACTER SET OCTETS", QStringLiteral("ab"), QByteArray("ab\0\0", 4)},
        {"VARCHAR(10) CHARACTER SET OCTETS", bytes, bytes},
        {"VARCHAR(10) CHARACTER SET WIN1252", QStringLiteral("é"), "é"},
        {"INTEGER", QStringLiteral("42"), "42"},
        {"NUMERIC(9,2)", QStringLiteral("3.5"), "3.50"},
        {"DATE", QStringLiteral("2026-12-16"), "2026/12/16"},
        {"TIMESTAMP", QStringLiteral("2026-12-16 10:30"), "2026/12/16 10:30:00"},
        {"BOOLEAN", QStringLiteral("true"), "True"},
        {"BLOB SUB_TYPE TEXT", QStringLiteral("長い説明"), "長い説明"},
        {"BLOB SUB_TYPE TEXT", QByteArray("表"), "表"},
        {"BLOB SUB_TYPE BINARY", bytes, bytes},
        {"BLOB SUB_TYPE BINARY", QStringLiteral("表"), "表"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        const QString sql = QStringLiteral("SELECT CAST(? AS %1) FROM RDB$DATABASE").arg(c.type);
        // The same SQL and value go through both cursor kinds. RowCursor returns column 0 through
        // bytes(), while MessageCursor appends it into a buffer, which stays empty for NULL.
        RowCursor statement(connection, sql, {c.value});
        ASSERT_TRUE(statement.next());
        MessageCursor cursor(connection, sql, {c.value});
        ASSERT_TRUE(cursor.next());
        ASSERT_EQ(statement.isNull(0), !c.read);
        ASSERT_EQ(cursor.isNull(0), !c.read);
        QByteArray read;
        cursor.appendValue(0, read);
        EXPECT_EQ(statement.bytes(0), c.read.value_or(QByteArray()));
        EXPECT_EQ(read, c.read.value_or(QByteArray()));
    }

    // A comparison keeps the column's collation, whoever binds the value.
    db.exec({"CREATE TABLE C (A VARCHAR(10) CHARACTER SET UTF8 COLLATE UNICODE_CI)", "INSERT INTO C VALUES ('Ab')"});
    const QString match = "SELECT A FROM C WHERE A = ?";
    // UNICODE_CI makes "aB" match the stored "Ab" through both cursor kinds.
    EXPECT_TRUE(RowCursor(connection, match, {"aB"}).next());
    EXPECT_TRUE(MessageCursor(connection, match, {"aB"}).next());

    // Refusals read the same.
    const auto refusal = [&](const QString &sql, const QVariantList &values) {
        // Runs the query once with each cursor kind. An accepted query gives an empty message, so
        // two acceptances also compare equal and are returned as an empty string.
        QStringList messages;
        for (int through = 0; through < 2; ++through) {
            try {
                through ? (void)MessageCursor(connection, sql, values) : (void)RowCursor(connection, sql, values);
                messages << QString();
            } catch (const DatabaseError &e) {
                messages << e.what();
            }
        }
        EXPECT_EQ(messages.front(), messages.back());
        return messages.front();
    };
    // 32766 bytes is refused as too long for a text parameter, and the message reports the byte
    // count.
    EXPECT_EQ(refusal(match, {QString(32766, 'x')}), "A value of 32766 bytes is too long for a text parameter.");
    EXPECT_EQ(refusal(match, {"a", "b"}), "The statement expects 1 parameters, 2 were given.");
}

} // namespace
