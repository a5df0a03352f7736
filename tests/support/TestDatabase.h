#pragma once

#include "platform/data/Database.h"
#include "QtPrinters.h"

#include <QTemporaryDir>

#include <optional>

namespace testsupport {

// The Firebird server the database tests run against, when HOTARU_TEST_SERVER
// names one: "host" (the client's default port) or "host/port", with
// HOTARU_TEST_USER (default SYSDBA) and HOTARU_TEST_PASSWORD. The server must
// run on this machine as a user who may write the tests' temporary folders:
// every test makes its own database there and drops it afterwards. Without
// HOTARU_TEST_SERVER every test makes an embedded database file.
struct TestServer {
    QString address;
    QString user;
    QString password;
};
std::optional<TestServer> ServerUnderTest();
inline bool OnTestServer() { return ServerUnderTest().has_value(); }

// Creates a fresh database at this file path: an embedded file, or on the
// test server, named as a client of that server names it.
platform::ConnectionParams CreateTestDatabase(const QString &filePath);
// Drops a database CreateTestDatabase made on the test server; a test fails
// when someone is still attached to it. An embedded file goes with its folder.
void DropTestDatabase(const platform::ConnectionParams &params);

// The first column of a query's rows as text ("<null>" for null).
QStringList QueryColumn(const platform::ConnectionParams &params, const QString &sql);

// A fresh database in a temporary folder, removed afterwards.
class TempDatabase {
public:
    TempDatabase();
    ~TempDatabase();
    QString root() const { return m_dir.path(); }
    platform::ConnectionParams params() const { return m_params; }
    // Runs statements in one transaction; for fixtures.
    void exec(const QStringList &statements);
    QStringList column(const QString &sql);

private:
    QTemporaryDir m_dir;
    platform::ConnectionParams m_params;
};

} // namespace testsupport
