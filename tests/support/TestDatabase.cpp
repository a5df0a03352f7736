/*
 * Creates and drops the databases the tests run against. ServerUnderTest reads the HOTARU_TEST_*
 * environment variables. CreateTestDatabase then either prefixes the file path with the server
 * address and uses the server's credentials, or leaves a plain embedded path under SYSDBA.
 * DropTestDatabase undoes only the server case. TempDatabase ties both to the lifetime of a
 * QTemporaryDir. QueryColumn and exec open a new connection on every call.
 */
#include "TestDatabase.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace testsupport {

std::optional<TestServer> ServerUnderTest()
{
    const QString address = qEnvironmentVariable("HOTARU_TEST_SERVER");
    if (address.isEmpty())
        return std::nullopt;
    const QString user = qEnvironmentVariable("HOTARU_TEST_USER");
    // An unset or empty user falls back to SYSDBA, while an unset password stays empty.
    return TestServer{address, user.isEmpty() ? QStringLiteral("SYSDBA") : user,
                      qEnvironmentVariable("HOTARU_TEST_PASSWORD")};
}

platform::ConnectionParams CreateTestDatabase(const QString &filePath)
{
    platform::ConnectionParams params;
    params.database = filePath;
    params.userName = QStringLiteral("SYSDBA");
    if (const std::optional<TestServer> server = ServerUnderTest()) {
        // Example: address "localhost/3051" and path "/tmp/x/TEST.FDB" give
        // "localhost/3051:/tmp/x/TEST.FDB".
        params.database = server->address + QLatin1Char(':') + filePath;
        params.userName = server->user;
        params.password = server->password;
    }
    platform::Connection::createDatabase(params);
    return params;
}

void DropTestDatabase(const platform::ConnectionParams &params)
{
    // An embedded file is removed with its folder, and an empty database name leaves nothing to
    // drop.
    if (!OnTestServer() || params.database.isEmpty())
        return;
    platform::Connection c;
    c.params() = params;
    c.params().roleName.clear();
    try {
        c.dropDatabase();
    } catch (const platform::DatabaseError &e) {
        // Most often an attachment the code under test left open.
        ADD_FAILURE() << "the test database could not be dropped: " << e.message().toStdString();
    }
}

TempDatabase::TempDatabase()
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    // The throw above leaves the object unconstructed, so the destructor never runs and never
    // tries to drop params that were never set.
    m_params = CreateTestDatabase(m_dir.filePath(QStringLiteral("TEST.FDB")));
}

TempDatabase::~TempDatabase() { DropTestDatabase(m_params); }

void TempDatabase::exec(const QStringList &statements)
{
    platform::Connection c;
    c.params() = m_params;
    c.open();
    for (const QString &sql : statements)
        c.executeImmediate(sql);
}

QStringList QueryColumn(const platform::ConnectionParams &params, const QString &sql)
{
    platform::Connection c;
    c.params() = params;
    c.open();
    platform::Transaction tr(c, true);
    platform::Statement st(tr, sql);
    st.execute();
    QStringList out;
    while (st.fetch())
        out << (st.isNull(0) ? QStringLiteral("<null>") : QString::fromUtf8(st.value(0)));
    return out;
}

QStringList TempDatabase::column(const QString &sql) { return QueryColumn(m_params, sql); }

} // namespace testsupport
