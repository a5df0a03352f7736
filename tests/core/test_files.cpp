/*
 * Tests the platform file helpers against the real filesystem, inside QTemporaryDir folders. It
 * covers existence checks, folder creation, SafeJoin's name rules, WriteFileWhole, the sweep of
 * leftover temporaries, and SingleInstanceLock. WriteFileWhole is expected to replace a file's
 * content, keep its permissions, and leave the old file and no temporary behind when it fails. The
 * next write into a folder is expected to remove only those leftovers that no live writer can
 * still be using, judged by the process number in the name, the file's age and its flock. The
 * helpers here build fixtures and list folders, and forked children give a dead process number or
 * probe a lock from another process.
 */
#include "platform/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Returns a marker instead of empty bytes when the file cannot be opened, so a missing file never
// compares equal to expected empty content.
QByteArray readBytes(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return f.readAll();
}

// Truncate makes a rewrite of a fixture drop any tail of longer earlier content.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QStringList entries(const QString& folder)
{
    // Hidden is needed because every temporary name starts with a dot; the sort by name keeps
    // QStringList comparisons independent of directory order.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// ---- existence ----

TEST(Files, ExistenceDistinguishesFilesAndFolders)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("f.txt");
    writeBytes(file, "x");

    EXPECT_TRUE(platform::FileExists(file));
    // A folder is not reported as a file, and an empty path is neither a file nor a folder.
    EXPECT_FALSE(platform::FileExists(dir.path()));
    EXPECT_FALSE(platform::FileExists(dir.filePath("none")));
    EXPECT_FALSE(platform::FileExists(QString()));

    EXPECT_TRUE(platform::DirectoryExists(dir.path()));
    EXPECT_FALSE(platform::DirectoryExists(file));
    EXPECT_FALSE(platform::DirectoryExists(dir.filePath("none")));
    EXPECT_FALSE(platform::DirectoryExists(QString()));
}

TEST(Files, ForceDirectoriesCreatesEveryLevel)
{
    QTemporaryDir dir;
    const QString deep = dir.filePath("a/b/c");
    EXPECT_TRUE(platform::ForceDirectories(deep));
    EXPECT_TRUE(platform::DirectoryExists(deep));
    EXPECT_TRUE(platform::ForceDirectories(deep));  // already there

    const QString file = dir.filePath("plain");
    writeBytes(file, "x");
    // A plain file in the middle of the path makes creation fail rather than being replaced.
    EXPECT_FALSE(platform::ForceDirectories(file + "/sub"));
    EXPECT_FALSE(platform::ForceDirectories(QString()));
}

// ---- SafeJoin ----

TEST(Files, SafeJoinRefusesNamesThatLeaveTheFolder)
{
    // The last name is three UTF-16 units, 'a', NUL and 'b', so an embedded NUL must be refused
    // even though no slash appears.
    const QString refused[] = {
        "", ".", "..", "a/b", "/etc", "../x", "x/", QString::fromUtf16(u"a\0b", 3),
    };
    for (const QString& name : refused)
        EXPECT_THROW(platform::SafeJoin("/data", name), platform::FileError) << name.toStdString();

    // Dots are refused only as the whole name, and a backslash is an ordinary character in a name.
    const struct {
        const char* name;
        const char* joined;
    } accepted[] = {
        {"table.csv", "/data/table.csv"},
        {"..a", "/data/..a"},
        {"a..", "/data/a.."},
        {".hidden", "/data/.hidden"},
        {"a b\\c", "/data/a b\\c"},
    };
    for (const auto& c : accepted)
        EXPECT_EQ(platform::SafeJoin("/data", c.name), QString(c.joined));
}

// ---- WriteFileWhole ----

TEST(Files, WriteFileWholeCreatesAndReplaces)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("out.bin");

    // The length 14 includes the NUL, so the whole QByteArray must be written and not stop at the
    // first zero byte.
    platform::WriteFileWhole(path, QByteArray("first\0with nul", 14));
    EXPECT_EQ(readBytes(path), QByteArray("first\0with nul", 14));

    ::chmod(QFile::encodeName(path).constData(), 0600);
    platform::WriteFileWhole(path, "2nd");
    EXPECT_EQ(readBytes(path), QByteArray("2nd"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the replaced file's permissions carry over

    // Empty content still leaves an empty file in place; the file is not removed.
    platform::WriteFileWhole(path, QByteArray());
    EXPECT_EQ(QFileInfo(path).size(), 0);
    EXPECT_EQ(entries(dir.path()), QStringList{"out.bin"});  // no temporary left behind
}

TEST(Files, WriteFileWholeIntoMissingFolderThrowsAndCreatesNothing)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("gone/out.bin");
    try {
        platform::WriteFileWhole(path, "data");
        FAIL() << "no exception";
    } catch (const platform::FileError& e) {
        // The error carries the target path and also names it in its message.
        EXPECT_EQ(e.path(), path);
        EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos);
    }
    // The failed write creates neither the missing folder nor any temporary.
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

TEST(Files, WriteFileWholeFailingRenameLeavesTargetAndNoTemporary)
{
    // A non-empty folder at the target path cannot be replaced, even by root.
    QTemporaryDir dir;
    const QString target = dir.filePath("busy");
    ASSERT_TRUE(QDir(dir.path()).mkdir("busy"));
    writeBytes(target + "/inside.txt", "old");

    // The rename onto the folder fails after the temporary exists, so the expected single entry
    // shows the temporary was cleaned up.
    EXPECT_THROW(platform::WriteFileWhole(target, "new"), platform::FileError);
    EXPECT_TRUE(platform::DirectoryExists(target));
    EXPECT_EQ(readBytes(target + "/inside.txt"), QByteArray("old"));
    EXPECT_EQ(entries(dir.path()), QStringList{"busy"});
}

TEST(Files, WriteFileWholeIntoReadOnlyFolderKeepsOldFile)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "folder permissions do not bind root";
    QTemporaryDir dir;
    const QString sub = dir.filePath("ro");
    ASSERT_TRUE(QDir(dir.path()).mkdir("ro"));
    const QString path = sub + "/out.bin";
    writeBytes(path, "old");
    // 0555 forbids creating any entry in the folder, temporaries included, while the old file
    // stays readable.
    ASSERT_EQ(::chmod(QFile::encodeName(sub).constData(), 0555), 0);

    bool threw = false;
    try {
        platform::WriteFileWhole(path, "new");
    } catch (const platform::FileError&) {
        threw = true;
    }
    ::chmod(QFile::encodeName(sub).constData(), 0755);  // so the folder can be cleaned up
    EXPECT_TRUE(threw);
    EXPECT_EQ(readBytes(path), QByteArray("old"));
    EXPECT_EQ(entries(sub), QStringList{"out.bin"});
}

// ---- temporaries left by killed writers ----

// The number of a process that has ended (reaped, so not even a zombie).
pid_t deadPid()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        _exit(0);
    ::waitpid(pid, nullptr, 0);
    // The child has been reaped, so this number names no process unless the system reuses it.
    return pid;
}

QString temporaryName(const char* target, long long pid)
{
    // For example temporaryName("A.dat", 123) gives ".A.dat.123-7-0badf00d.tmp", the name pattern
    // these tests treat as a WriteFileWhole temporary.
    return QStringLiteral(".%1.%2-7-0badf00d.tmp").arg(QLatin1String(target)).arg(pid);
}

TEST(Files, AWriteKilledMidwayLeavesATemporaryThatTheNextWriteRemoves)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("SAMPLE.dat");
    writeBytes(path, "old");
    // One MiB, far past the 4096-byte file size limit set in the child.
    const QByteArray big(1 << 20, 'x');

    // The writer dies of SIGXFSZ in the middle of writing its temporary.
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Dying of SIGXFSZ would otherwise write a core dump; the zero core limit avoids one.
        const rlimit noCore{0, 0};
        ::setrlimit(RLIMIT_CORE, &noCore);
        const rlimit small{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &small);
        // Writing past the size limit raises SIGXFSZ, whose default action ends the child here, so
        // _exit is reached only if the write stops short of the limit.
        platform::WriteFileWhole(path, big);
        _exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    const QStringList left = entries(dir.path());
    ASSERT_EQ(left.size(), 2) << left.join(' ').toStdString();
    EXPECT_TRUE(left.contains("SAMPLE.dat"));
    // The leftover temporary is identified by the killed child's process number in its name.
    EXPECT_TRUE(left.filter(QStringLiteral(".SAMPLE.dat.%1-").arg(pid)).size() == 1) << left.join(' ').toStdString();
    EXPECT_EQ(readBytes(path), QByteArray("old"));

    // The first write after the kill sweeps the temporary, because its process number belongs to
    // no live process.
    platform::WriteFileWhole(path, "new");
    EXPECT_EQ(readBytes(path), QByteArray("new"));
    EXPECT_EQ(entries(dir.path()), QStringList{"SAMPLE.dat"});
}

QString batchName(long long pid, const char* hex, const char* ending)
{
    // For example batchName(42, "00000001", "-0.tmp") gives ".hotaru-42-00000001-0.tmp", the
    // pattern for a file batch's lock and temporaries.
    return QStringLiteral(".hotaru-%1-%2%3").arg(pid).arg(QLatin1String(hex), QLatin1String(ending));
}

// One rule for whole-file writes and file batches: what no live writer can
// still be using goes with the next write into the folder.
TEST(Files, OnlyTemporariesNoWriterCanStillBeUsingAreRemoved)
{
    QTemporaryDir dir;
    const long long dead = deadPid();
    const long long alive = ::getpid();
    // Cases dated an hour back test the age rule, and cases at 0 keep the fresh time from being
    // written.
    const time_t hourAgo = std::time(nullptr) - 3600;

    std::vector<int> held; // files this process keeps locked, as a live writer does
    // The rows say that an unlocked plain file is removed when its process is dead or the file is
    // old, a locked one is always kept, a batch's temporaries follow its lock file, and any name
    // off the pattern is kept.
    const struct {
        QString name;
        time_t mtime; // 0: now
        bool locked;
        bool removed;
    } cases[] = {
        {temporaryName("A.dat", dead), 0, false, true},          // its writer was killed
        {temporaryName("B.dat", dead), 0, false, true},          // another file's, same folder
        {temporaryName("A.dat", alive), hourAgo, false, true},   // the number went to another process
        {temporaryName("C.dat", alive), 0, false, false},        // a writer just before it locks
        {temporaryName("D.dat", alive), 0, true, false},         // a writer at work
        {temporaryName("E.dat", alive), hourAgo, true, false},   // a slow writer at work
        {temporaryName("F.dat", dead), hourAgo, true, false},    // a writer whose number means nothing here
        {QStringLiteral(".A.dat.tmp"), hourAgo, false, false},   // not one of ours
        {QStringLiteral("A.dat.%1-7-0badf00d.tmp").arg(dead), hourAgo, false, false},
        {QStringLiteral(".A.dat.%1-7-nothex00.tmp").arg(dead), hourAgo, false, false},
        {temporaryName("A.dat", dead) + ".keep", hourAgo, false, false},
        // A file batch's: its temporaries go with its lock, held while it lives.
        {batchName(dead, "00000001", "-0.tmp"), 0, false, true},        // killed, its lock gone already
        {batchName(dead, "00000002", ".lock"), 0, false, true},         // killed
        {batchName(dead, "00000002", "-7.tmp"), 0, false, true},
        {batchName(alive, "00000003", ".lock"), 0, false, false},       // a batch just before it locks
        {batchName(alive, "00000004", ".lock"), hourAgo, false, true},  // the number went to another process
        {batchName(alive, "00000005", ".lock"), 0, false, true},        // ended, with files left: not in the making
        {batchName(alive, "00000005", "-1.tmp"), 0, false, true},
        {batchName(alive, "00000006", ".lock"), hourAgo, true, false},  // a batch at work
        {batchName(alive, "00000006", "-1.tmp"), hourAgo, false, false},
        {batchName(dead, "00000007", ".lock"), hourAgo, true, false},   // a batch whose number means nothing here
        {batchName(dead, "00000007", "-1.tmp"), hourAgo, false, false},
        {batchName(dead, "0000000x", "-1.tmp"), hourAgo, false, false}, // not one of ours
        {QStringLiteral("hotaru-%1-00000008-1.tmp").arg(dead), hourAgo, false, false},
    };
    for (const auto& c : cases) {
        const QString file = dir.filePath(c.name);
        writeBytes(file, "partial");
        // utimes sets the access and modification times together, both to the case's time.
        if (c.mtime) {
            const timeval times[2] = {{c.mtime, 0}, {c.mtime, 0}};
            ASSERT_EQ(::utimes(QFile::encodeName(file).constData(), times), 0);
        }
        if (c.locked) {
            // Read-only is enough for flock, and LOCK_NB makes a taken lock fail at once instead
            // of waiting.
            held.push_back(::open(QFile::encodeName(file).constData(), O_RDONLY | O_CLOEXEC));
            ASSERT_EQ(::flock(held.back(), LOCK_EX | LOCK_NB), 0);
        }
    }
    // Named like a leftover but not a plain file.
    ASSERT_TRUE(QDir(dir.path()).mkdir(temporaryName("G.dat", dead)));
    // The symlink points at A.dat, which does not exist yet, so it is dangling until the write
    // below.
    ASSERT_TRUE(QFile::link(dir.filePath("A.dat"), dir.filePath(temporaryName("H.dat", dead))));

    // This single write into the folder is what triggers the sweep checked below.
    platform::WriteFileWhole(dir.filePath("A.dat"), "whole");

    for (const auto& c : cases)
        EXPECT_EQ(QFileInfo::exists(dir.filePath(c.name)), !c.removed) << c.name.toStdString();
    EXPECT_TRUE(QFileInfo(dir.filePath(temporaryName("G.dat", dead))).isDir());
    EXPECT_TRUE(QFileInfo(dir.filePath(temporaryName("H.dat", dead))).isSymLink());
    EXPECT_EQ(readBytes(dir.filePath("A.dat")), QByteArray("whole"));
    // Closing the descriptors releases the flocks.
    for (const int fd : held)
        ::close(fd);
}

// ---- SingleInstanceLock ----

// Tries the lock from another process; only async-signal-safe calls after fork.
bool childCanLock(const QByteArray& path)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child opens its own descriptor, so its flock competes with the parent's lock, and
        // _exit closes it and frees any lock it got.
        const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
        _exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that was killed rather than exiting counts as not having the lock.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(SingleInstanceLock, SecondHolderFailsUntilRelease)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("app.lock");
    const QByteArray native = QFile::encodeName(path);

    platform::SingleInstanceLock first;
    ASSERT_TRUE(first.Acquire(path));
    EXPECT_TRUE(first.IsHeld());

    platform::SingleInstanceLock second;  // same process, separate open
    EXPECT_FALSE(second.Acquire(path));
    EXPECT_FALSE(second.IsHeld());
    // The lock also excludes other processes, not only other opens in this process.
    EXPECT_FALSE(childCanLock(native));

    first.Release();
    EXPECT_FALSE(first.IsHeld());
    // Release keeps the lock file on disk.
    EXPECT_TRUE(platform::FileExists(path));
    EXPECT_TRUE(childCanLock(native));
    EXPECT_TRUE(second.Acquire(path));
    // Once second holds the lock, the earlier holder cannot take it back.
    EXPECT_FALSE(first.Acquire(path));
}

TEST(SingleInstanceLock, DestructorReleasesAndFileStays)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("app.lock");
    {
        platform::SingleInstanceLock held;
        ASSERT_TRUE(held.Acquire(path));
        EXPECT_FALSE(childCanLock(QFile::encodeName(path)));
    }
    EXPECT_TRUE(platform::FileExists(path));
    EXPECT_TRUE(childCanLock(QFile::encodeName(path)));
}

TEST(SingleInstanceLock, UnopenablePathFails)
{
    QTemporaryDir dir;
    platform::SingleInstanceLock lock;
    // A missing parent folder makes Acquire return false; it neither throws nor creates the
    // folder.
    EXPECT_FALSE(lock.Acquire(dir.filePath("gone/app.lock")));
    EXPECT_FALSE(lock.Acquire(QString()));
    EXPECT_FALSE(lock.IsHeld());
}

} // namespace
