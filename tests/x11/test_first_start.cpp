// The installed program's first start on a fresh account: the real program,
// started as a child under the X server, with nothing prepared beforehand.
#include "QtPrinters.h"

#include "platform/data/Database.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSize>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <map>

namespace {

// The top-level windows on the X server: title to size.
std::multimap<QString, QSize> windowsShown()
{
    // The root's direct children are listed one per line with id, quoted name and geometry; a
    // window with no quoted name never matches the pattern below and is left out.
    QProcess tree;
    tree.start(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-children")});
    std::multimap<QString, QSize> shown;
    // If the tool does not finish within ten seconds the map comes back empty, which callers read
    // as nothing shown yet.
    if (!tree.waitForFinished(10000))
        return shown;
    // For a line such as 0x400007 "Menu": ("a" "b")  794x572+10+20  +10+20 this captures the id,
    // the title "Menu", width 794 and height 572; the greedy middle makes the last " WxH+" on the
    // line the one taken, and only lowercase hex ids match.
    const QRegularExpression child(QStringLiteral("^\\s*(0x[0-9a-f]+) \"(.*)\": .* (\\d+)x(\\d+)\\+"));
    for (const QString &line : QString::fromUtf8(tree.readAllStandardOutput()).split(QLatin1Char('\n'))) {
        const QRegularExpressionMatch m = child.match(line);
        if (!m.hasMatch())
            continue;
        // Unmapped windows (a hidden form) are no part of what the user sees.
        QProcess info;
        info.start(QStringLiteral("xwininfo"), {QStringLiteral("-id"), m.captured(1)});
        if (info.waitForFinished(10000) && info.readAllStandardOutput().contains("Map State: IsViewable"))
            shown.emplace(m.captured(2), QSize(m.captured(3).toInt(), m.captured(4).toInt()));
    }
    // A multimap, so two viewable windows with the same title are both kept and count() can tell
    // one from two.
    return shown;
}

// Polls every 100 ms for up to a minute until each title is viewable; any watched program that has
// stopped ends the wait at once with false, so a crash fails fast instead of after the full
// minute.
bool waitForWindows(const QStringList &titles, const std::vector<QProcess *> &programs)
{
    const QDeadlineTimer deadline(60000);
    while (!deadline.hasExpired()) {
        for (QProcess *p : programs)
            if (p->state() != QProcess::Running)
                return false;
        const auto shown = windowsShown();
        // With an empty title list this is true on the first pass.
        if (std::all_of(titles.begin(), titles.end(), [&](const QString &t) { return shown.count(t) > 0; }))
            return true;
        QThread::msleep(100);
    }
    return false;
}

// Each test gets its own temporary folder as the account's home, so no state from a previous run
// or from the real account reaches the program.
class FirstStart : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_home.isValid());
        // The data root lives inside that home; a test can occupy this path beforehand to make
        // creating it fail.
        m_root = m_home.filePath(QStringLiteral("TsumugiKobo_InterBase"));
    }

    void start(QProcess &program)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // These are taken out of the inherited environment so that settings from the shell running
        // the tests cannot point the child elsewhere.
        for (const char *name : {"HOTARU_DATABASE", "HOTARU_USER", "HOTARU_PASSWORD", "HOTARU_ROLE"})
            env.remove(QString::fromLatin1(name));
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("HOTARU_ROOT"), m_root);
        // A desktop session's own runtime folder, closed to others.
        const QString runtime = m_home.filePath(QStringLiteral(".runtime"));
        QDir().mkpath(runtime);
        // Owner-only permissions, as a session's runtime folder has.
        QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime);
        program.setProcessEnvironment(env);
        // Started from the desktop's menu: in the home folder.
        program.setWorkingDirectory(m_home.path());
        program.start(QStringLiteral(HOTARU_EXE), {});
        // The program's path comes from the HOTARU_EXE macro given at build time.
        ASSERT_TRUE(program.waitForStarted(10000)) << program.errorString().toStdString();
    }

    // SIGTERM answers an open dialog the way closing it would, and ends the program.
    static int end(QProcess &program)
    {
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        // Thirty seconds to exit; a timeout gives -1.
        if (!program.waitForFinished(30000))
            return -1;
        // A crash or a death by signal also gives -1, so only a normal exit yields its own code, 0
        // or 1 in these tests.
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -1;
    }

    // Run by each test's scope guard, so a failed ASSERT still leaves no child program running on
    // the X server.
    static void stop(const std::vector<QProcess *> &programs)
    {
        for (QProcess *p : programs)
            if (p->state() != QProcess::NotRunning) {
                p->kill();
                p->waitForFinished();
            }
    }

    QString database() const { return m_root + QStringLiteral("/R730DataBase/DEMOTSUMUGIKOBO.IB"); }

    // One whole sample ledger, its settings file, and nothing half made.
    void expectPrepared()
    {
        platform::Connection connection;
        connection.params().database = database();
        // The new database must hold exactly one table.
        ASSERT_EQ(connection.tableNames(), QStringList{QStringLiteral("SAMPLE")});
        platform::Transaction tr(connection, true);
        platform::Statement count(tr, QStringLiteral("SELECT COUNT(*) FROM SAMPLE"));
        count.execute();
        ASSERT_TRUE(count.fetch());
        // The sample table must hold 30 rows; the value comes back as text.
        EXPECT_EQ(count.value(0), QStringLiteral("30"));
        tr.commit();
        // Committed and closed before the folder is inspected below.
        connection.close();
        EXPECT_TRUE(QFile::exists(m_root + QStringLiteral("/R730TableNames/ZodoTsumugiConnection/SAMPLE.dat")));
        // Hidden files are listed too, so a leftover dot-file beside the database would also make
        // this fail.
        EXPECT_EQ(QDir(m_root + QStringLiteral("/R730DataBase")).entryList(QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("DEMOTSUMUGIKOBO.IB")});
    }

    QTemporaryDir m_home;
    QString m_root;
};

const QString kMainMenu = QStringLiteral("ホタル録　メニュー画面");

TEST_F(FirstStart, AnEmptyAccountGetsItsDatabaseAndTheMainMenu)
{
    QProcess program;
    start(program);
    const auto cleanup = qScopeGuard([&] { stop({&program}); });
    ASSERT_TRUE(waitForWindows({kMainMenu}, {&program})) << program.readAllStandardError().toStdString();
    const auto shown = windowsShown();
    // Any other viewable, titled top-level window on the server, such as a dialog, would make this
    // 2.
    EXPECT_EQ(shown.size(), 1u); // no dialog on the way
    EXPECT_EQ(shown.find(kMainMenu)->second, QSize(794, 572));
    EXPECT_EQ(end(program), 0);
    const QByteArray errors = program.readAllStandardError();
    EXPECT_FALSE(errors.contains("hotaru:")) << errors.toStdString(); // nothing to report
    expectPrepared();
}

TEST_F(FirstStart, TwoStartsAtOnceMakeOneDatabaseAndOneMenu)
{
    QProcess first, second;
    start(first);
    start(second);
    const auto cleanup = qScopeGuard([&] { stop({&first, &second}); });
    // One program must reach the main menu and the other must show the dialog with this title,
    // both still running.
    ASSERT_TRUE(waitForWindows({kMainMenu, QStringLiteral("確認事項 000-101")}, {&first, &second}))
        << first.readAllStandardError().toStdString() << second.readAllStandardError().toStdString();
    EXPECT_EQ(windowsShown().count(kMainMenu), 1u);
    EXPECT_EQ(end(first), 0);
    EXPECT_EQ(end(second), 0);
    expectPrepared();
}

TEST_F(FirstStart, ADataRootThatCannotBeMadeIsShownAndTheProgramStops)
{
    QFile blocker(m_home.filePath(QStringLiteral("TsumugiKobo_InterBase")));
    // With a plain file at the data root's path, the program cannot create that folder.
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
    blocker.close();
    QProcess program;
    start(program);
    const auto cleanup = qScopeGuard([&] { stop({&program}); });
    const QString title = QStringLiteral("致命的な例外処理発生");
    ASSERT_TRUE(waitForWindows({title}, {&program})) << program.readAllStandardError().toStdString();
    const auto shown = windowsShown();
    EXPECT_EQ(shown.count(kMainMenu), 0u);
    // Exit code 1 is expected after the fatal dialog is dismissed by the signal.
    EXPECT_EQ(end(program), 1);
    EXPECT_TRUE(program.readAllStandardError().contains("Cannot create the folder"));
    // Stopped before the main menu: no lock taken, nothing made.
    EXPECT_EQ(QDir(m_home.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("TsumugiKobo_InterBase")});
}

} // namespace
