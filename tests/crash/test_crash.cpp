// A child writing as the program writes is killed (SIGKILL) at random points
// of an import, a record save, a settings save, an export and a conversion;
// what is found afterwards is all or nothing. The points are spread over the whole write: round r of
// R is killed at a random moment in the r-th R-th of 1.3 times the length of
// one write, counted from the child's "begin" line. HOTARU_CRASH_SEED repeats
// the fractions of a failed run (the length itself is measured each run).

#include "CrashCases.h"
#include "TestDatabase.h"

#include "platform/Files.h"
#include "settings/ColumnStream.h"
#include "tables/LedgerLayout.h"
#include "transfer/ConvertJob.h"
#include "transfer/ExportJob.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <optional>
#include <poll.h>
#include <random>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using namespace std::chrono;

const QString kDatabaseName = QStringLiteral("ZodoTsumugiConnection");

// ------------------------------------------------------------------ the child

// One run of the crash child: its stdout read line by line, its stderr
// kept in a file, its end known exactly (a signal or an exit code).
class Child {
public:
    Child(const QStringList &args, const QProcessEnvironment &env, const QString &stderrPath)
        : m_stderrPath(stderrPath)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        m_out = fds[0];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        const QByteArray errPath = QFile::encodeName(stderrPath);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        std::vector<QByteArray> argBytes{QByteArray(CRASH_CHILD_EXE)};
        for (const QString &a : args)
            argBytes.push_back(a.toUtf8());
        std::vector<QByteArray> envBytes;
        for (const QString &e : env.toStringList())
            envBytes.push_back(e.toUtf8());
        std::vector<char *> argv, envp;
        for (QByteArray &a : argBytes)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        for (QByteArray &e : envBytes)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const int rc = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        if (rc != 0) {
            m_pid = -1;
            throw std::runtime_error("cannot start " + argBytes[0].toStdString());
        }
    }

    ~Child()
    {
        if (m_pid > 0 && !m_reaped) {
            ::kill(m_pid, SIGKILL);
            reap();
        }
        ::close(m_out);
    }

    pid_t pid() const { return m_pid; }

    // Reads until the line comes (as it is, or followed by a blank and
    // more), the output ends, or the time is up.
    bool waitForLine(const QByteArray &wanted, int timeoutMs = 60000)
    {
        const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
        for (;;) {
            for (; m_seen < m_lines.size(); ++m_seen)
                if (m_lines[m_seen] == wanted || m_lines[m_seen].startsWith(wanted + ' '))
                    return ++m_seen, true;
            const int left = static_cast<int>(duration_cast<milliseconds>(deadline - steady_clock::now()).count());
            if (left <= 0 || !readSome(left))
                return false;
        }
    }

    void kill()
    {
        ::kill(m_pid, SIGKILL);
        reap();
    }

    void signal(int sig) { ::kill(m_pid, sig); }

    // Waits for the child to end by itself; false when it is still running
    // at the deadline (it is then killed when this goes).
    bool finish(int timeoutMs = 60000)
    {
        const auto deadline = steady_clock::now() + milliseconds(timeoutMs);
        while (!m_eof) {
            const int left = static_cast<int>(duration_cast<milliseconds>(deadline - steady_clock::now()).count());
            if (left <= 0 || (!readSome(left) && !m_eof))
                return false;
        }
        reap();
        return true;
    }

    bool killedBySigkill() const { return WIFSIGNALED(m_status) && WTERMSIG(m_status) == SIGKILL; }
    bool exitedCleanly() const { return WIFEXITED(m_status) && WEXITSTATUS(m_status) == 0; }
    QString howItEnded() const
    {
        if (WIFSIGNALED(m_status))
            return QStringLiteral("signal %1").arg(WTERMSIG(m_status));
        return QStringLiteral("exit code %1").arg(WEXITSTATUS(m_status));
    }

    // The writes the child said it finished ("end <n> <µs>"), and how long the last took.
    long long ended() const
    {
        long long n = 0;
        for (const QByteArray &line : m_lines)
            if (line.startsWith("end "))
                n = std::max(n, line.split(' ').value(1).toLongLong());
        return n;
    }
    long long lastMicroseconds() const
    {
        for (auto it = m_lines.rbegin(); it != m_lines.rend(); ++it)
            if (it->startsWith("end "))
                return it->split(' ').value(2).toLongLong();
        return 0;
    }
    // When the last write began to put its files in place ("finishing <n> <µs>").
    long long finishingMicroseconds() const
    {
        for (auto it = m_lines.rbegin(); it != m_lines.rend(); ++it)
            if (it->startsWith("finishing "))
                return it->split(' ').value(2).toLongLong();
        return 0;
    }
    bool said(const QByteArray &line) const { return std::find(m_lines.begin(), m_lines.end(), line) != m_lines.end(); }
    QString errors() const
    {
        QFile f(m_stderrPath);
        return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
    }

private:
    // False at the end of the output or when nothing came in time.
    bool readSome(int timeoutMs)
    {
        pollfd p{m_out, POLLIN, 0};
        const int rc = ::poll(&p, 1, timeoutMs);
        if (rc < 0)
            return errno == EINTR; // nothing yet; the caller asks again
        if (rc == 0)
            return false;
        char buf[4096];
        ssize_t n;
        do {
            n = ::read(m_out, buf, sizeof buf);
        } while (n < 0 && errno == EINTR);
        if (n <= 0) {
            m_eof = true;
            return false;
        }
        m_partial.append(buf, n);
        qsizetype at;
        while ((at = m_partial.indexOf('\n')) >= 0) {
            m_lines.push_back(m_partial.left(at));
            m_partial.remove(0, at + 1);
        }
        return true;
    }

    void reap()
    {
        while (::waitpid(m_pid, &m_status, 0) < 0 && errno == EINTR) {
        }
        m_reaped = true;
        // What the child wrote before it died is still in the pipe.
        while (readSome(0)) {
        }
    }

    pid_t m_pid = -1;
    int m_out = -1;
    int m_status = 0;
    bool m_reaped = false;
    bool m_eof = false;
    QString m_stderrPath;
    QByteArray m_partial;
    std::vector<QByteArray> m_lines;
    size_t m_seen = 0;
};

// ------------------------------------------------------------------ fixture

unsigned crashSeed()
{
    static const unsigned seed = [] {
        bool ok = false;
        const unsigned given = qEnvironmentVariable("HOTARU_CRASH_SEED").toUInt(&ok);
        return ok ? given : std::random_device{}();
    }();
    return seed;
}

class CrashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_random.seed(crashSeed() ^ std::hash<std::string>{}(
                          ::testing::UnitTest::GetInstance()->current_test_info()->name()));
        ASSERT_TRUE(m_root.isValid());
        ASSERT_TRUE(QDir().mkpath(settingsFolder()));
    }

    // A fresh database for the children, in a folder of its own.
    void createDatabase() { m_db.emplace(); }
    const testsupport::TempDatabase &database() const { return *m_db; }

    QString root() const { return m_root.path(); }
    QString settingsFolder() const { return root() + QStringLiteral("/R730TableNames/") + kDatabaseName; }
    QString settingsFile(const QString &table) const { return settingsFolder() + QLatin1Char('/') + table + ".dat"; }

    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"HOTARU_DATABASE", "HOTARU_USER", "HOTARU_PASSWORD", "HOTARU_ROLE"})
            env.remove(QString::fromLatin1(name));
        env.insert("HOTARU_ROOT", root());
        if (m_db) {
            env.insert("HOTARU_DATABASE", m_db->params().database);
            env.insert("HOTARU_USER", m_db->params().userName);
            if (!m_db->params().password.isEmpty())
                env.insert("HOTARU_PASSWORD", m_db->params().password);
        }
        return env;
    }

    // The write once, to its end: it must finish cleanly, and gives the
    // length of one write in microseconds.
    // A job also tells when it began to put its files in place.
    long long runOnce(const QStringList &args, const std::function<void(long long ended)> &check,
                      long long *finishing = nullptr)
    {
        Child child(args, environment(), root() + "/child.err");
        EXPECT_TRUE(child.finish()) << "the child did not end";
        EXPECT_TRUE(child.exitedCleanly()) << child.howItEnded().toStdString() << "\n" << child.errors().toStdString();
        EXPECT_EQ(child.ended(), 1);
        check(child.ended());
        if (finishing)
            *finishing = child.finishingMicroseconds();
        return std::max(child.lastMicroseconds(), 1LL);
    }

    // `rounds` children writing for ever, each killed at its point; after
    // each, the check is told how many writes the child finished.
    // `from` names the line the moments are counted from; the window is then
    // the part of the write after it.
    void killRounds(int rounds, long long writeMicroseconds, const std::function<QStringList(int round)> &args,
                    const std::function<void(int round, long long ended)> &check, const QByteArray &from = "begin 1")
    {
        std::uniform_real_distribution<double> within(0.0, 1.0);
        for (int r = 0; r < rounds; ++r) {
            const double fraction = (r + within(m_random)) / rounds;
            const auto offset = microseconds(static_cast<long long>(fraction * 1.3 * writeMicroseconds));
            SCOPED_TRACE(QStringLiteral("HOTARU_CRASH_SEED=%1, round %2 of %3: killed %4 µs after \"%6\" "
                                        "(one write takes about %5 µs)")
                             .arg(crashSeed())
                             .arg(r + 1)
                             .arg(rounds)
                             .arg(offset.count())
                             .arg(writeMicroseconds)
                             .arg(QString::fromLatin1(from))
                             .toStdString());
            Child child(args(r), environment(), root() + "/child.err");
            ASSERT_TRUE(child.waitForLine(from)) << child.errors().toStdString();
            std::this_thread::sleep_for(offset);
            child.kill();
            // Ended by the kill, not by a failure of its own before it.
            ASSERT_TRUE(child.killedBySigkill()) << child.howItEnded().toStdString() << "\n"
                                                 << child.errors().toStdString();
            ASSERT_FALSE(child.errors().contains("crash_child:")) << child.errors().toStdString();
            waitUntilDetached(child.pid());
            check(r, child.ended());
            if (HasFatalFailure())
                return;
        }
    }

    // On a server the killed child's attachment goes once the server sees
    // its connection closed; until then its transaction may still hold rows.
    void waitUntilDetached(pid_t pid)
    {
        if (!m_db || !testsupport::OnTestServer())
            return;
        const auto deadline = steady_clock::now() + seconds(30);
        while (m_db->column(QStringLiteral("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$REMOTE_PID = %1").arg(pid))
               != QStringList{"0"}) {
            ASSERT_LT(steady_clock::now(), deadline) << "the server keeps the killed child's attachment";
            QThread::msleep(20);
        }
    }

    // Nothing in the settings folder but the settings files and the
    // temporaries killed writers left: those are hidden, never end in
    // ".dat", and are swept by the next write into the folder.
    void expectOnlySettingsFilesAndTemporaries(const QStringList &settingsFiles)
    {
        static const QRegularExpression temporary(QStringLiteral("^\\..+\\.dat\\.\\d+-\\d+-[0-9a-f]{8}\\.tmp$"));
        const QStringList entries =
            QDir(settingsFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &entry : entries)
            EXPECT_TRUE(settingsFiles.contains(entry) || temporary.match(entry).hasMatch()) << entry.toStdString();
    }

    QTemporaryDir m_root;
    std::optional<testsupport::TempDatabase> m_db; // for the writes into a database
    std::mt19937 m_random;
};

QString joinedItems(const platform::RowCursor &row, int count)
{
    QStringList items;
    for (int i = 0; i < count; ++i)
        items << (row.isNull(i) ? QStringLiteral("<null>") : row.text(i));
    return items.join(QChar(0x1f));
}

// ------------------------------------------------------------------ import

class ImportCrash : public CrashTest {
protected:
    void SetUp() override
    {
        CrashTest::SetUp();
        createDatabase();
        std::vector<tables::FieldDefinition> rows = tables::DefaultDefinition();
        tables::CreateTableStatement(QStringLiteral("X"), rows);
        for (const tables::FieldDefinition &row : rows)
            m_columns.push_back(platform::GridColumn{row.fieldName, row.caption, {}, {}, {}, false, true});
    }

    // The same lines as a CSV file and as an XML file; the rounds take them
    // in turn (the file is read before the write begins).
    void run(int lines, int rounds)
    {
        for (int line = 1; line <= lines; ++line)
            m_expected << crashcase::ImportItems(line).join(QChar(0x1f)) + QChar(0x1f) + "<null>" + QChar(0x1f) + "<null>";
        const QString files[] = {root() + "/lines.csv", root() + "/lines.xml"};
        for (const QString &file : files) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(file.endsWith(".xml") ? crashcase::ImportXmlFile(lines) : crashcase::ImportCsvFile(lines));
        }
        const long long micros = runOnce({"import", files[0], "ONCE", "1"}, [&](long long ended) {
            expectImported("ONCE", ended);
        });
        if (HasFailure())
            return;
        const auto prefix = [](int r) { return QStringLiteral("%1%2_").arg(r % 2 ? "XML" : "CSV").arg(r); };
        killRounds(
            rounds, micros, [&](int r) { return QStringList{"import", files[r % 2], prefix(r), "0"}; },
            [&](int r, long long ended) { expectImported(prefix(r), ended); });
        QStringList settings;
        for (const QString &table : tableNames())
            settings << table + ".dat";
        expectOnlySettingsFilesAndTemporaries(settings);
    }

    QStringList tableNames()
    {
        platform::Connection c;
        c.params() = database().params();
        return c.tableNames();
    }

    // Every import the child finished holds every line; the one it was in
    // when killed holds every line or none; none was begun after it.
    void expectImported(const QString &prefix, long long ended)
    {
        SCOPED_TRACE(QStringLiteral("%1 imports finished, tables %2<n>").arg(ended).arg(prefix).toStdString());
        platform::Connection c;
        c.params() = database().params();
        const QStringList tables = c.tableNames().filter(QRegularExpression("^" + prefix + "\\d+$"));
        for (const QString &table : tables) {
            const long long n = table.mid(prefix.size()).toLongLong();
            SCOPED_TRACE(table.toStdString());
            EXPECT_LE(n, ended + 1) << "a table of an import that was never begun";
            QStringList rows;
            platform::RowCursor row(c, QStringLiteral("SELECT FIELDA, FIELDB, FIELDC, FIELDD, FIELDE, FIELDF, FIELDG, "
                                                      "FIELDH, FIELDI, FIELDJ, FIELDK, FIELDL, FIELDM, FIELDN, FIELDO, "
                                                      "IMAGE, TEXT FROM %1 ORDER BY FIELDA").arg(table));
            while (row.next())
                rows << joinedItems(row, tables::kLedgerColumns);
            if (n <= ended || !rows.isEmpty()) {
                ASSERT_EQ(rows.size(), m_expected.size()) << "an import kept only some of its lines";
                EXPECT_EQ(rows, m_expected);
            }
            // Its settings file, once written, is whole.
            QFile settings(settingsFile(table));
            if (n <= ended || settings.exists()) {
                ASSERT_TRUE(settings.open(QIODevice::ReadOnly)) << "no settings file for a finished import";
                EXPECT_EQ(settings::ReadColumns(settings.readAll()), m_columns);
            }
        }
        for (long long n = 1; n <= ended; ++n)
            EXPECT_TRUE(tables.contains(prefix + QString::number(n))) << "the table of a finished import is missing";

        // A table made now, as the program makes one, takes rows: a killed
        // creation leaves nothing in the way of the next.
        const QString next = prefix + QStringLiteral("NEXT");
        std::vector<tables::FieldDefinition> definition = tables::DefaultDefinition();
        c.createTable(next, tables::CreateTableStatement(next, definition));
        c.executeImmediate(QStringLiteral("INSERT INTO %1 (FIELDA, FIELDO) VALUES ('a', 'o')").arg(next));
        platform::RowCursor added(c, "SELECT FIELDA || FIELDB || FIELDO FROM " + next);
        ASSERT_TRUE(added.next());
        EXPECT_EQ(added.text(0), QStringLiteral("a(空白)o"));
    }

    QStringList m_expected;
    platform::GridColumns m_columns;
};

// The first rounds fall into the making of the table and its commit, the
// later ones into the lines and theirs.
TEST_F(ImportCrash, AnImportKeepsEveryLineOrNone)
{
    run(crashcase::kImportLines, 4);
}

// ------------------------------------------------------------------ record save

class SaveCrash : public CrashTest {
protected:
    void SetUp() override
    {
        CrashTest::SetUp();
        createDatabase();
        std::vector<tables::FieldDefinition> definition = tables::DefaultDefinition();
        platform::Connection c;
        c.params() = database().params();
        c.executeImmediate(tables::CreateTableStatement(QStringLiteral("LEDGER"), definition));
        platform::Transaction tr(c);
        platform::Statement insert(tr, QStringLiteral("INSERT INTO LEDGER VALUES (%1)").arg(QStringList(17, "?").join(',')));
        for (int row = 1; row <= crashcase::kSaveRows; ++row) {
            const QStringList items = crashcase::SaveItems(0, row);
            for (int i = 0; i < items.size(); ++i)
                insert.bindText(i, items[i]);
            insert.bindBlob(tables::kImagePosition, crashcase::SavePicture(0, row));
            insert.bindBlob(tables::kTextPosition, crashcase::SaveText(0, row).toUtf8());
            insert.execute();
        }
        tr.commit();
    }

    // Every row in one version, every field of it, and the version is that
    // of the finished saves or of one more.
    void expectSaved(long long ended)
    {
        const int mayBe[] = {int((m_version + ended) % crashcase::kVersions),
                             int((m_version + ended + 1) % crashcase::kVersions)};
        SCOPED_TRACE(QStringLiteral("%1 saves finished from version %2").arg(ended).arg(m_version).toStdString());
        platform::Connection c;
        c.params() = database().params();
        platform::RowCursor row(c, QStringLiteral("SELECT * FROM LEDGER ORDER BY FIELDA"));
        int count = 0;
        int version = -1;
        while (row.next()) {
            ++count;
            const int r = row.text(0).mid(1).toInt();
            ASSERT_EQ(row.text(0), QStringLiteral("R%1").arg(count));
            const int v = crashcase::VersionOf(row.text(1));
            if (version < 0)
                version = v;
            ASSERT_EQ(v, version) << "rows of one save in different versions";
            ASSERT_TRUE(v == mayBe[0] || v == mayBe[1]) << "version " << v;
            QStringList items;
            for (int i = 0; i < tables::kItemCount; ++i)
                items << row.text(i);
            EXPECT_EQ(items, crashcase::SaveItems(v, r)) << "row " << r;
            EXPECT_TRUE(row.bytes(tables::kImagePosition) == crashcase::SavePicture(v, r)) << "picture of row " << r;
            EXPECT_EQ(row.text(tables::kTextPosition), crashcase::SaveText(v, r)) << "text of row " << r;
        }
        EXPECT_EQ(count, crashcase::kSaveRows);
        m_version = version;
    }

    long long m_version = 0;
};

TEST_F(SaveCrash, ASavedRowHoldsTheOldValuesOrTheNew)
{
    const long long micros = runOnce({"save", "LEDGER", "1"}, [&](long long ended) { expectSaved(ended); });
    ASSERT_FALSE(HasFailure());
    killRounds(4, micros, [](int) { return QStringList{"save", "LEDGER", "0"}; },
               [&](int, long long ended) { expectSaved(ended); });
}

// ------------------------------------------------------------------ settings save

class SettingsCrash : public CrashTest {
protected:
    void SetUp() override
    {
        CrashTest::SetUp();
        platform::WriteFileWhole(settingsFile("LEDGER"), settings::WriteColumns(crashcase::SettingsColumns(0)));
    }

    // The file is exactly one version's, the version of the finished saves
    // or of one more, and reads back as its columns.
    void expectSettings(long long ended)
    {
        SCOPED_TRACE(QStringLiteral("%1 saves finished from version %2").arg(ended).arg(m_version).toStdString());
        QFile file(settingsFile("LEDGER"));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << "the settings file is gone";
        const QByteArray bytes = file.readAll();
        int version = -1;
        for (int v = 0; v < crashcase::kVersions; ++v)
            if (bytes == settings::WriteColumns(crashcase::SettingsColumns(v)))
                version = v;
        ASSERT_GE(version, 0) << "the settings file is neither the old nor the new one (" << bytes.size() << " bytes)";
        EXPECT_TRUE(version == (m_version + ended) % crashcase::kVersions
                    || version == (m_version + ended + 1) % crashcase::kVersions)
            << "version " << version;
        EXPECT_EQ(settings::ReadColumns(bytes), crashcase::SettingsColumns(version));
        expectOnlySettingsFilesAndTemporaries({"LEDGER.dat"});
        m_version = version;
    }

    long long m_version = 0;
};

TEST_F(SettingsCrash, ASettingsFileIsTheOldOneOrTheNew)
{
    const QStringList once{"settings", kDatabaseName, "LEDGER", "1"};
    const long long micros = runOnce(once, [&](long long ended) { expectSettings(ended); });
    ASSERT_FALSE(HasFailure());
    // The write itself is short: the kills fall over many writes in a row.
    killRounds(8, std::max(micros, 2000LL), [&](int) { return QStringList{"settings", kDatabaseName, "LEDGER", "0"}; },
               [&](int, long long ended) { expectSettings(ended); });
    // The next write sweeps what the killed writers left.
    runOnce(once, [&](long long ended) { expectSettings(ended); });
    EXPECT_EQ(QDir(settingsFolder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"LEDGER.dat"});
}

// ------------------------------------------------------------------ export and conversion

// Everything under a folder, relative path to contents; the hidden files
// (a writer's temporaries, locks and lists) apart.
std::map<QString, QByteArray> filesUnder(const QString &folder, QStringList *hidden = nullptr)
{
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(folder).relativeFilePath(path);
        if (it.fileName().startsWith(QLatin1Char('.'))) {
            if (hidden)
                *hidden << relative;
            continue;
        }
        QFile f(path);
        files[relative] = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
    }
    return files;
}

class JobCrash : public CrashTest {
protected:
    void SetUp() override
    {
        CrashTest::SetUp();
        // The recovery the program does at start, run here on the children's root.
        m_oldRoot = qgetenv("HOTARU_ROOT");
        qputenv("HOTARU_ROOT", QFile::encodeName(root()));
    }
    void TearDown() override
    {
        if (m_oldRoot.isEmpty())
            qunsetenv("HOTARU_ROOT");
        else
            qputenv("HOTARU_ROOT", m_oldRoot);
    }

    // The state after k finished writes from generation v is that of k or
    // k + 1 writes; the generation found becomes the next round's start.
    void expectGeneration(int found, long long ended)
    {
        const int mayBe[] = {int((m_generation + ended) % crashcase::kGenerations),
                             int((m_generation + ended + 1) % crashcase::kGenerations)};
        EXPECT_TRUE(found == mayBe[0] || found == mayBe[1])
            << "generation " << found << " after " << ended << " writes from " << m_generation;
        m_generation = found;
    }

    // Kills spread over whole writes, then kills within the part that puts
    // the files in place; after each, the recovery of the program's start.
    void killAndRecover(const QStringList &args, long long writeMicros, long long finishingMicros,
                        const std::function<void(long long ended)> &expectWhole)
    {
        const auto check = [&](int, long long ended) {
            EXPECT_TRUE(transfer::RecoverJobFolders());
            expectWhole(ended);
        };
        killRounds(
            4, writeMicros, [&](int) { return args; }, check);
        if (HasFatalFailure())
            return;
        killRounds(
            4, std::max(writeMicros - finishingMicros, 1000LL), [&](int) { return args; }, check, "finishing 1");
    }

    QByteArray m_oldRoot;
    int m_generation = 0;
};

class ExportCrash : public JobCrash {
protected:
    void SetUp() override
    {
        JobCrash::SetUp();
        // What each generation's export holds, written once apart.
        for (int g = 0; g < crashcase::kGenerations; ++g) {
            const QString apart = root() + QStringLiteral("/apart%1").arg(g);
            crashcase::ExportGeneration(apart, g);
            m_sets[g] = filesUnder(crashcase::ExportFolder(apart));
            ASSERT_EQ(m_sets[g].size(), 2u + 4u * crashcase::RowsOf(g));
        }
        // The old set, before the children write.
        crashcase::ExportGeneration(exportRoot(), 0);
    }

    QString exportRoot() const { return root() + QLatin1Char('/') + transfer::kExportFolder; }

    // The folder holds one export's files whole: every file of one
    // generation, and besides only files of the same names an older export
    // wrote and this one does not (rows beyond its own), and another
    // program's file when there is one.
    void expectWholeExport(long long ended, QStringList *hidden = nullptr)
    {
        SCOPED_TRACE(QStringLiteral("%1 exports finished").arg(ended).toStdString());
        const std::map<QString, QByteArray> now = filesUnder(crashcase::ExportFolder(exportRoot()), hidden);
        if (!m_foreign.isEmpty()) {
            const auto it = now.find(m_foreign);
            EXPECT_TRUE(it != now.end() && it->second == kForeignBytes) << "another program's file is lost";
        }
        int found = -1;
        for (int g = 0; g < crashcase::kGenerations && found < 0; ++g)
            if (std::all_of(m_sets[g].begin(), m_sets[g].end(), [&](const auto &file) {
                    const auto it = now.find(file.first);
                    return it != now.end() && it->second == file.second;
                }))
                found = g;
        ASSERT_GE(found, 0) << "the folder holds no export whole: files of two exports are mixed";
        for (const auto &[path, bytes] : now) {
            if (m_sets[found].count(path) || path == m_foreign)
                continue;
            EXPECT_TRUE(std::any_of(std::begin(m_sets), std::end(m_sets),
                                    [&, &path = path, &bytes = bytes](const auto &set) {
                                        const auto it = set.find(path);
                                        return it != set.end() && it->second == bytes;
                                    }))
                << path.toStdString() << " is no export's file";
        }
        expectGeneration(found, ended);
    }

    std::map<QString, QByteArray> m_sets[crashcase::kGenerations];
    QString m_foreign; // relative to the export's folder
    static constexpr char kForeignBytes[] = "another program's note";
};

ino_t inodeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// Over an earlier export the side-file folders are swapped whole for new
// ones; a file another program put into one stays through every kill.
TEST_F(ExportCrash, AnExportIsTheOldOneOrTheNewOne)
{
    m_foreign = QStringLiteral("Text/他のプログラムのメモ.txt");
    platform::WriteFileWhole(crashcase::ExportFolder(exportRoot()) + QLatin1Char('/') + m_foreign, kForeignBytes);
    const QString sideFolder = crashcase::ExportFolder(exportRoot()) + QStringLiteral("/Text");
    const ino_t earlier = inodeOf(sideFolder);
    long long finishing = 0;
    const long long micros = runOnce(
        {"export", "1"}, [&](long long ended) { expectWholeExport(ended); }, &finishing);
    ASSERT_FALSE(HasFailure());
    EXPECT_NE(inodeOf(sideFolder), earlier) << "the side-file folder was filled file by file, not swapped";
    killAndRecover({"export", "0"}, micros, finishing, [&](long long ended) { expectWholeExport(ended); });
    if (HasFatalFailure())
        return;
    // The next export leaves no hidden file of any killed one.
    runOnce({"export", "1"}, [&](long long ended) { expectWholeExport(ended); });
    QStringList hidden;
    filesUnder(exportRoot(), &hidden);
    EXPECT_EQ(hidden, QStringList());
}

// Into no folder at all (its side-file folders then move into place as
// one each), an export killed anywhere is there whole or not at all.
TEST_F(ExportCrash, AFirstExportIsThereWholeOrNotAtAll)
{
    // From nothing the child writes generation 0, as after generation 2.
    const auto fromNothing = [&] {
        EXPECT_TRUE(QDir(crashcase::ExportFolder(exportRoot())).removeRecursively());
        m_generation = crashcase::kGenerations - 1;
        return QStringList{"export", "0"};
    };
    const auto expectWholeOrNothing = [&](int, long long ended) {
        EXPECT_TRUE(transfer::RecoverJobFolders());
        QStringList hidden;
        if (filesUnder(crashcase::ExportFolder(exportRoot()), &hidden).empty())
            EXPECT_EQ(ended, 0) << "a finished export is gone";
        else
            expectWholeExport(ended);
        // A temporary folder is gone with its files; what a later export
        // left in the side-file folders goes with the next one, as ever.
        for (const QString &h : hidden)
            EXPECT_TRUE(h.contains(QLatin1Char('/'))) << h.toStdString() << " is left in the table folder";
    };
    fromNothing();
    long long finishing = 0;
    const long long micros = runOnce(
        {"export", "1"}, [&](long long ended) { expectWholeOrNothing(0, ended); }, &finishing);
    ASSERT_FALSE(HasFailure());
    killRounds(
        4, micros, [&](int) { return fromNothing(); }, expectWholeOrNothing);
    if (HasFatalFailure())
        return;
    killRounds(
        4, std::max(micros - finishing, 1000LL), [&](int) { return fromNothing(); }, expectWholeOrNothing,
        "finishing 1");
}

// A session ending sends SIGTERM: the export under way stops as a cancel
// does, the child ends at once, and nothing but a whole export is there,
// without any recovery.
TEST_F(ExportCrash, TermStopsTheExportAndTheProgramEnds)
{
    const long long micros = runOnce({"export", "1"}, [&](long long ended) { expectWholeExport(ended); });
    ASSERT_FALSE(HasFailure());
    std::uniform_real_distribution<double> within(0.0, 1.0);
    for (int r = 0; r < 3; ++r) {
        const auto offset = microseconds(static_cast<long long>(within(m_random) * micros));
        SCOPED_TRACE(QStringLiteral("HOTARU_CRASH_SEED=%1, round %2: SIGTERM %3 µs after \"begin 2\"")
                         .arg(crashSeed())
                         .arg(r + 1)
                         .arg(offset.count())
                         .toStdString());
        Child child({"export", "0"}, environment(), root() + "/child.err");
        ASSERT_TRUE(child.waitForLine("begin 2")) << child.errors().toStdString();
        std::this_thread::sleep_for(offset);
        const auto sent = steady_clock::now();
        child.signal(SIGTERM);
        ASSERT_TRUE(child.finish(20000)) << "still exporting after SIGTERM";
        const auto took = duration_cast<milliseconds>(steady_clock::now() - sent).count();
        std::printf("ended %lld ms after SIGTERM\n", static_cast<long long>(took));
        EXPECT_TRUE(child.exitedCleanly()) << child.howItEnded().toStdString() << "\n" << child.errors().toStdString();
        EXPECT_TRUE(child.said("cancelled " + QByteArray::number(child.ended() + 1)));
        QStringList hidden;
        expectWholeExport(child.ended(), &hidden);
        EXPECT_EQ(hidden, QStringList());
    }
}

class ConvertCrash : public JobCrash {
protected:
    void SetUp() override
    {
        JobCrash::SetUp();
        for (int g = 0; g < crashcase::kGenerations; ++g) {
            const QString apart = root() + QStringLiteral("/apart%1.xml").arg(g);
            transfer::ConvertCsvToXml(crashcase::ConvertText(g), apart);
            QFile f(apart);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly));
            m_files[g] = f.readAll();
        }
        ASSERT_TRUE(QDir().mkpath(folder()));
        transfer::ConvertCsvToXml(crashcase::ConvertText(0), file());
    }

    QString folder() const { return QFileInfo(file()).path(); }
    QString file() const { return crashcase::ConvertedFile(root() + QLatin1Char('/') + transfer::kConversionFolder); }

    void expectWholeFile(long long ended)
    {
        SCOPED_TRACE(QStringLiteral("%1 conversions finished").arg(ended).toStdString());
        QFile f(file());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the converted file is gone";
        const QByteArray bytes = f.readAll();
        const auto it = std::find(std::begin(m_files), std::end(m_files), bytes);
        ASSERT_NE(it, std::end(m_files)) << "the file is no conversion's whole (" << bytes.size() << " bytes)";
        expectGeneration(static_cast<int>(it - std::begin(m_files)), ended);
    }

    QByteArray m_files[crashcase::kGenerations];
};

TEST_F(ConvertCrash, AConvertedFileIsTheOldOneOrTheNewOne)
{
    long long finishing = 0;
    const long long micros = runOnce(
        {"convert", "1"}, [&](long long ended) { expectWholeFile(ended); }, &finishing);
    ASSERT_FALSE(HasFailure());
    killAndRecover({"convert", "0"}, micros, finishing, [&](long long ended) { expectWholeFile(ended); });
    if (HasFatalFailure())
        return;
    runOnce({"convert", "1"}, [&](long long ended) { expectWholeFile(ended); });
    EXPECT_EQ(QDir(folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"CRASH.xml"});
}

} // namespace
