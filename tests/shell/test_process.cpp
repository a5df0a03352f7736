// The real programs, started as child processes on a fresh data root.

#include "QtPrinters.h"
#include "TestDatabase.h"

#include "platform/Dialogs.h"
#include "platform/data/Database.h"
#include "shell/Setup.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The four connection settings that a child must never inherit from the test run itself.
// childEnvironment removes them, SetUp clears them and restores them afterwards, and environment()
// puts three of them back only when a server database was created. HOTARU_ROLE is never set again.
const char *const kSettings[] = {"HOTARU_DATABASE", "HOTARU_USER", "HOTARU_PASSWORD", "HOTARU_ROLE"};

// Starts from the test's own environment, drops the connection settings so an outer choice of
// database cannot reach the child, and points HOTARU_ROOT at the given root. It also selects Qt's
// offscreen platform, so the child needs no display.
QProcessEnvironment childEnvironment(const QString &root)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *name : kSettings)
        env.remove(QString::fromLatin1(name));
    env.insert("HOTARU_ROOT", root);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    return env;
}

// True when nobody holds a flock on the file: this process can take it.
bool canLock(const QString &path)
{
    // O_CLOEXEC keeps this descriptor, and with it any lock taken below, out of children started
    // later. If the file is missing or cannot be opened read-write, the result is false, the same
    // as for a held lock.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A non-blocking exclusive flock succeeds only if no other open file description holds one.
    // Closing the descriptor on the next line drops it again, so the check leaves no lock behind.
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    return free;
}

// True once the process holds a flock on the file; looks at the kernel's
// list, since trying the lock could make the program's own attempt fail.
bool lockedBy(const QString &path, qint64 pid)
{
    // The inode identifies the file in /proc/locks. A file that does not exist yet gives false,
    // and waitUntil simply polls again.
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    QFile locks(QStringLiteral("/proc/locks"));
    if (!locks.open(QIODevice::ReadOnly))
        return false;
    // The leading colon anchors the match to the whole inode field. For inode 1234 the suffix is
    // ":1234", which matches "08:02:1234" but not "08:02:51234".
    const QByteArray inode = ':' + QByteArray::number(qulonglong(st.st_ino));
    for (const QByteArray &line : locks.readAll().split('\n')) {
        // simplified() folds runs of spaces into one, so the fields split cleanly: f[1] is the
        // lock kind, f[4] the owner pid, f[5] device and inode. The empty last line has one field
        // and is skipped by the size test.
        const QList<QByteArray> f = line.simplified().split(' ');
        // "1: FLOCK ADVISORY WRITE <pid> <major>:<minor>:<inode> 0 EOF"
        if (f.size() >= 6 && f[1] == "FLOCK" && f[4].toLongLong() == pid && f[5].endsWith(inode))
            return true;
    }
    // No matching entry, including while the program has not reached its lock yet.
    return false;
}

// SIGTERM is caught once the program has routed it into its event loop.
bool catchesSigterm(qint64 pid)
{
    // The child's status file disappears once it is gone, and that case counts as not caught.
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    // SigCgt is a hex mask with bit n-1 set for each caught signal n. SIGTERM is 15 on Linux, so
    // bit 14 is tested: a mask of 0000000000004000 gives (0x4000 >> 14) & 1 = 1. mid(7) skips the
    // "SigCgt:" prefix.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (SIGTERM - 1)) & 1;
    return false;
}

// Polls ready() every 20 ms for up to 30 s. The running state is checked first, so a child that
// exits or crashes fails at once instead of after the full deadline. A child that reached the
// ready state and then died also reports false.
template <typename Ready>
bool waitUntil(QProcess &process, Ready ready)
{
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired()) {
        if (process.state() != QProcess::Running)
            return false;
        if (ready())
            return true;
        QThread::msleep(20);
    }
    return false;
}

// Each test gets a fresh data root, prepared in this process as setup would leave it. On a test
// server it also gets its own server database, dropped in TearDown. Children started through
// start() see the same settings through environment().
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // QTemporaryDir can fail to make its folder; the assertion stops SetUp before anything
        // uses the path.
        ASSERT_TRUE(m_root.isValid());
        // On a test server the program works on a server database of its own.
        if (testsupport::OnTestServer()) {
            ASSERT_TRUE(m_serverFolder.isValid());
            // The server database lives in a temporary folder of its own; CreateTestDatabase may
            // throw, which the assertion turns into a failure.
            ASSERT_NO_THROW(m_server = testsupport::CreateTestDatabase(m_serverFolder.filePath("SERVER.FDB")));
        }
        // The data root as hotaru-setup leaves it, without the sample ledger.
        const QByteArray oldRoot = qgetenv("HOTARU_ROOT");
        // The preparation runs here under exactly the settings a child will see: the root points
        // at the temporary folder, and the four settings are replaced by environment()'s values.
        qputenv("HOTARU_ROOT", m_root.path().toUtf8());
        for (const char *name : kSettings)
            qunsetenv(name);
        const QProcessEnvironment env = environment();
        for (const char *name : kSettings)
            if (env.contains(name))
                qputenv(name, env.value(name).toUtf8());
        // Runs when SetUp returns, including an early return from the ASSERT below. HOTARU_ROOT
        // gets its old value back, and an empty old value is treated as unset. The four settings
        // are only unset, not restored.
        const auto restore = qScopeGuard([&] {
            for (const char *name : kSettings)
                qunsetenv(name);
            if (oldRoot.isEmpty())
                qunsetenv("HOTARU_ROOT");
            else
                qputenv("HOTARU_ROOT", oldRoot);
        });
        // PrepareDataRoot reports failure as a non-empty message; false leaves out the sample
        // ledger.
        const QString error = shell::PrepareDataRoot(false);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    void TearDown() override { testsupport::DropTestDatabase(m_server); }

    // The server connection is added only when SetUp created one, shown by a non-empty database
    // path.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = childEnvironment(m_root.path());
        if (!m_server.database.isEmpty()) {
            env.insert("HOTARU_DATABASE", m_server.database);
            env.insert("HOTARU_USER", m_server.userName);
            env.insert("HOTARU_PASSWORD", m_server.password);
        }
        return env;
    }

    void start(QProcess &process)
    {
        // The child starts in the data root with no arguments. A failed ASSERT here returns only
        // from this helper; the caller's next waitUntil then fails because the process is not
        // running.
        process.setProcessEnvironment(environment());
        process.setWorkingDirectory(m_root.path());
        process.start(QStringLiteral(HOTARU_EXE), {});
        ASSERT_TRUE(process.waitForStarted(10000)) << process.errorString().toStdString();
    }

    // The lock file the program holds while it runs, and its embedded database file, both inside
    // the data root.
    QString lockFile() const { return m_root.path() + "/R730TMMmutex999.ch"; }
    QString database() const { return m_root.path() + "/R730DataBase/DEMOTSUMUGIKOBO.IB"; }

    // Ended as asked: exit code 0, lock released, database free again (on a
    // server: none of the program's attachments left).
    void expectEndedCleanly(QProcess &process)
    {
        // The pid is read before waiting, because QProcess::processId() returns 0 once the process
        // has finished, and the server query below needs it.
        const qint64 pid = process.processId();
        ASSERT_TRUE(process.waitForFinished(15000)) << "still running after the signal";
        // CrashExit would mean the default action of the signal killed the process, rather than
        // the program handling the signal and returning.
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "ended by the signal itself";
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        EXPECT_TRUE(canLock(lockFile()));
        // On both paths a new attachment must succeed afterwards, which tableNames() shows by not
        // throwing.
        platform::Connection connection;
        if (m_server.database.isEmpty()) {
            EXPECT_TRUE(canLock(database()));
            connection.params().database = database();
        } else {
            connection.params() = m_server;
            // Firebird's monitoring table lists live attachments by client pid; "0" means the
            // ended program left none behind.
            EXPECT_EQ(testsupport::QueryColumn(m_server, QStringLiteral(
                          "SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID = %1").arg(pid)),
                      QStringList{"0"});
        }
        EXPECT_NO_THROW(connection.tableNames());
        connection.close();
    }

    // Fresh data root per test, removed with the fixture.
    QTemporaryDir m_root;
    QTemporaryDir m_serverFolder;
    // Stays empty on a local run; environment() and expectEndedCleanly switch on its database
    // path.
    platform::ConnectionParams m_server; // on a test server only
};

TEST_F(ProgramTest, TermAndIntEndTheProgramCleanly)
{
    // Each signal gets a fresh program, and SCOPED_TRACE labels any failure with the signal's
    // name.
    for (const int sig : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(sig == SIGTERM ? "SIGTERM" : "SIGINT");
        QProcess program;
        start(program);
        // If an assertion leaves the child running, it is killed here. Otherwise the next
        // iteration's program would find the lock still held.
        const auto stop = qScopeGuard([&] {
            if (program.state() != QProcess::NotRunning) {
                program.kill();
                program.waitForFinished();
            }
        });
        // Up: the lock is held, from just before the first database call.
        ASSERT_TRUE(waitUntil(program, [&] { return lockedBy(lockFile(), program.processId()); }))
            << program.readAllStandardError().toStdString();
        // kill() returns 0 once the signal is delivered to the child's pid.
        ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), sig), 0);
        expectEndedCleanly(program);
    }
}

// A second copy is started while the first holds the lock. It must end cleanly on SIGTERM while
// waiting at its message, and it must leave the first untouched.
TEST_F(ProgramTest, TermEndsASecondCopyWaitingOnItsMessage)
{
    QProcess first;
    start(first);
    QProcess second;
    const auto stop = qScopeGuard([&] {
        for (QProcess *p : {&first, &second})
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished();
            }
    });
    // The first copy must hold the lock before the second starts, so the second is the one that
    // finds it taken.
    ASSERT_TRUE(waitUntil(first, [&] { return lockedBy(lockFile(), first.processId()); }));
    start(second);
    // The second copy shows message 000-101 and waits for an answer.
    ASSERT_TRUE(waitUntil(second, [&] { return catchesSigterm(second.processId()); }));
    ASSERT_EQ(::kill(static_cast<pid_t>(second.processId()), SIGTERM), 0);
    ASSERT_TRUE(second.waitForFinished(15000)) << "still running after the signal";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);
    EXPECT_TRUE(lockedBy(lockFile(), first.processId())); // the first copy still holds it

    // The first copy is ended the same way and then checked like any other clean end.
    ASSERT_EQ(::kill(static_cast<pid_t>(first.processId()), SIGTERM), 0);
    expectEndedCleanly(first);
}

// Both addresses use port 1, where no server is expected, once with a host name and once with a
// bracketed IPv6 address. Setup must fail with the engine's network message.
TEST(SetupProgramTest, AServerThatCannotBeReachedFailsWithTheEnginesReason)
{
    for (const char *database : {"localhost/1:/nonexistent.fdb", "[::1]/1:/x.fdb"}) {
        SCOPED_TRACE(database);
        // The working directory is separate from the root, so a file made relative to it, such as
        // one named after the host, would show up.
        QTemporaryDir root, work;
        QProcess setup;
        QProcessEnvironment env = childEnvironment(root.path());
        env.insert("HOTARU_DATABASE", QString::fromLatin1(database));
        setup.setProcessEnvironment(env);
        setup.setWorkingDirectory(work.path());
        setup.start(QStringLiteral(HOTARU_SETUP_EXE), {});
        // 60 s leaves room for the connection attempt to time out.
        ASSERT_TRUE(setup.waitForFinished(60000));
        EXPECT_EQ(setup.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(setup.exitCode(), 0);
        const QString out = QString::fromLocal8Bit(setup.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(setup.readAllStandardError());
        EXPECT_FALSE(out.contains("ready")) << out.toStdString();
        EXPECT_TRUE(out.contains("does not create")) << out.toStdString();
        EXPECT_TRUE(err.contains(QStringLiteral("Cannot open the database %1.").arg(database))) << err.toStdString();
        EXPECT_TRUE(err.contains("Unable to complete network request")) << err.toStdString();
        // Nothing named after the host, and no local database.
        EXPECT_TRUE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
        // After the failure the root holds only the settings folder; no database folder was made.
        EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{"R730TableNames"});
    }
}

// Setup only attaches to a server database. An existing one leaves setup ready with exit 0; a
// missing one fails with exit 1, and neither is created nor filled.
TEST(SetupProgramTest, AServerDatabaseIsOnlyAttached)
{
    if (!testsupport::OnTestServer())
        GTEST_SKIP() << "needs a test server (HOTARU_TEST_SERVER)";
    QTemporaryDir serverFolder;
    const platform::ConnectionParams server = testsupport::CreateTestDatabase(serverFolder.filePath("SERVER.FDB"));
    const auto drop = qScopeGuard([&] { testsupport::DropTestDatabase(server); });
    const QString missing = serverFolder.filePath("MISSING.FDB");
    // The missing case keeps the server prefix up to the first colon:
    // "localhost:/tmp/q/SERVER.FDB" becomes "localhost:" followed by the MISSING.FDB path.
    const struct { QString database; bool exists; } cases[] = {
        {server.database, true},
        {server.database.left(server.database.indexOf(':') + 1) + missing, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.database.toStdString());
        QTemporaryDir root, work;
        QProcess setup;
        QProcessEnvironment env = childEnvironment(root.path());
        env.insert("HOTARU_DATABASE", c.database);
        env.insert("HOTARU_USER", server.userName);
        env.insert("HOTARU_PASSWORD", server.password);
        setup.setProcessEnvironment(env);
        setup.setWorkingDirectory(work.path());
        setup.start(QStringLiteral(HOTARU_SETUP_EXE), {});
        ASSERT_TRUE(setup.waitForFinished(60000));
        const QString out = QString::fromLocal8Bit(setup.readAllStandardOutput());
        const QString err = QString::fromLocal8Bit(setup.readAllStandardError());
        EXPECT_EQ(setup.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(setup.exitCode(), c.exists ? 0 : 1) << err.toStdString();
        EXPECT_TRUE(out.contains("does not create")) << out.toStdString();
        EXPECT_EQ(out.contains("ready"), c.exists) << out.toStdString();
        if (!c.exists) {
            EXPECT_TRUE(err.contains(QStringLiteral("Cannot open the database %1.").arg(c.database))) << err.toStdString();
        }
        // The settings folder only: no local database, no sample ledger.
        EXPECT_EQ(QDir(root.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList{"R730TableNames"});
        EXPECT_TRUE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty());
    }
    // The failed attach must not have created the missing file on the server.
    EXPECT_FALSE(QFile::exists(missing));
    platform::Connection connection;
    connection.params() = server;
    // The existing database is still empty, so setup wrote no sample ledger into it.
    EXPECT_EQ(connection.tableNames(), QStringList());
}

// The program's own start-up preparation: what it tells the user when the
// data root cannot be made, and that it leaves nothing half made.
TEST(SetupTest, AFailedFirstStartIsShownAsAFatalMessage)
{
    QTemporaryDir home;
    const QString blocker = home.filePath("blocker");
    QFile file(blocker);
    // A plain file named "blocker"; any folder that must be made inside it cannot be.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)); // a file where a folder should be
    file.close();
    const QString root = home.filePath("TsumugiKobo_InterBase");
    // A name that fits the file system, but not with the hidden name it is made under.
    const QString longName = root + "/R730DataBase/" + QString(240, QLatin1Char('D')) + ".IB";
    // Three failures in start-up order: a root under the file fails at the settings folder; a
    // database under the file fails at its folder; the long name fails when the database itself is
    // created.
    const struct { QString root, database, line, detail; } cases[] = {
        {blocker + "/TsumugiKobo_InterBase", {}, "次のフォルダを作成できません。",
         blocker + "/TsumugiKobo_InterBase/R730TableNames/ZodoTsumugiConnection"},
        {root, blocker + "/R730DataBase/DEMOTSUMUGIKOBO.IB", "次のフォルダを作成できません。", blocker + "/R730DataBase"},
        {root, longName, "データベースを作成できません。", "Cannot create the database " + longName + "."},
    };
    std::vector<platform::DialogRecord> shown;
    // Every dialog is recorded and answered OK at once, so PrepareOnStart never blocks.
    platform::SetDialogResponder([&](const platform::DialogRecord &r) {
        shown.push_back(r);
        return platform::DialogAnswer{platform::mrOk, {}};
    });
    // Clears the responder and both variables when the test ends, including after a failed
    // assertion.
    const auto restore = qScopeGuard([] {
        platform::SetDialogResponder({});
        for (const char *name : {"HOTARU_ROOT", "HOTARU_DATABASE"})
            qunsetenv(name);
    });
    for (const auto &c : cases) {
        SCOPED_TRACE(c.detail.toStdString());
        shown.clear();
        qputenv("HOTARU_ROOT", c.root.toUtf8());
        if (c.database.isEmpty())
            qunsetenv("HOTARU_DATABASE");
        else
            qputenv("HOTARU_DATABASE", c.database.toUtf8());
        // False tells the caller that start-up cannot go on.
        EXPECT_FALSE(shell::PrepareOnStart());
        ASSERT_EQ(shown.size(), 1u);
        const platform::DialogRecord &d = shown.front();
        EXPECT_EQ(d.title, QStringLiteral("致命的な例外処理発生"));
        EXPECT_EQ(d.type, platform::MsgDlgType::Error);
        const QStringList lines = d.text.split('\n');
        // Summary line, kind of failure, the detail line, and at least the closing line.
        ASSERT_GE(lines.size(), 4);
        EXPECT_EQ(lines[0], QStringLiteral("データの保存場所を準備できませんでした。"));
        EXPECT_EQ(lines[1], c.line);
        EXPECT_TRUE(lines[2].startsWith(c.detail)) << lines[2].toStdString();
        EXPECT_EQ(lines.back(), QStringLiteral("ホタル録を終了します。"));
        ASSERT_EQ(d.buttons.size(), 1u);
        EXPECT_EQ(d.buttons[0].caption, "OK");
        // The whole text fits in the dialog.
        EXPECT_LE(d.textRect.right(), d.outerWidth);
        // No file, hidden ones included, may remain where the database would go. A folder that was
        // never made lists as empty too.
        const QDir dbFolder(root + "/R730DataBase");
        EXPECT_TRUE(dbFolder.entryList(QDir::Files | QDir::Hidden).isEmpty());
    }
}

// A start killed while it made the database left it under its hidden name;
// the next one removes it, and leaves one that a live process is making.
TEST(SetupTest, AHalfMadeDatabaseOfAKilledStartIsRemoved)
{
    if (testsupport::OnTestServer())
        GTEST_SKIP() << "about the embedded database file setup creates";
    QTemporaryDir root;
    QProcess gone;
    // A sleep that is started and then killed gives the pid of a process known to have ended.
    gone.start(QStringLiteral("sleep"), {QStringLiteral("60")});
    ASSERT_TRUE(gone.waitForStarted());
    const qint64 deadPid = gone.processId();
    gone.kill();
    ASSERT_TRUE(gone.waitForFinished());
    const QString folder = root.filePath("R730DataBase");
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString dead = QStringLiteral("%1/.DEMOTSUMUGIKOBO.IB.%2.creating").arg(folder).arg(deadPid);
    // The test process's parent is alive for the whole test, so this file belongs to a live maker.
    const QString live = QStringLiteral("%1/.DEMOTSUMUGIKOBO.IB.%2.creating").arg(folder).arg(::getppid());
    for (const QString &path : {dead, live}) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("half");
    }
    qputenv("HOTARU_ROOT", root.path().toUtf8());
    qunsetenv("HOTARU_DATABASE");
    const auto restore = qScopeGuard([] { qunsetenv("HOTARU_ROOT"); });
    // Preparing the root makes DEMOTSUMUGIKOBO.IB and removes only the dead process's half-made
    // file.
    ASSERT_EQ(shell::PrepareDataRoot(false), QString());
    // entryList sorts by name, so the dotted hidden name comes before the database.
    EXPECT_EQ(QDir(folder).entryList(QDir::Files | QDir::Hidden),
              (QStringList{QStringLiteral(".DEMOTSUMUGIKOBO.IB.%1.creating").arg(::getppid()), "DEMOTSUMUGIKOBO.IB"}));
}

TEST(SetupTest, ServerPathsAreToldFromLocalFiles)
{
    // A server path is a host, optionally with "/port", then a colon and a path or alias; IPv6
    // hosts are bracketed. A single-letter drive, a bare bracketed address, a leading colon and
    // the empty string all count as local.
    const struct { const char *database; bool server; } cases[] = {
        {"localhost:/srv/db/ledger.fdb", true},
        {"localhost/3050:/srv/db/ledger.fdb", true},
        {"db.example.jp:ledger", true}, // an alias on the server
        {"192.0.2.7/3051:C:\\db\\ledger.fdb", true},
        {"[::1]:/srv/ledger.fdb", true},
        {"[::1]/3050:/srv/ledger.fdb", true},
        {"[fe80::1%eth0]/3050:/srv/ledger.fdb", true},
        {"/home/user/ledger.fdb", false},
        {"/home/user/odd:name.fdb", false},
        {"relative/ledger.fdb", false},
        {"ledger.fdb", false},
        {"C:/x.fdb", false}, // a single letter is a drive
        {"[::1]", false},    // no path after the address: a file of that name
        {":x.fdb", false},
        {"", false},
    };
    // The case's text is streamed on failure, so the failing path is named.
    for (const auto &c : cases)
        EXPECT_EQ(shell::IsServerPath(QString::fromLatin1(c.database)), c.server) << c.database;
}

} // namespace
