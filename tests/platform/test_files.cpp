/*
 * Tests the file helpers, each against a fresh QTemporaryDir. WriteFileWhole is checked for
 * creating a file, replacing it with its permissions kept, and leaving the folder unchanged after
 * each kind of failure. For SingleInstanceLock, a forked child calls flock on its own descriptor,
 * so the tests see whether another process could take the lock, not only a second object in this
 * process.
 */
#include "platform/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

QByteArray readBytes(const QString& path)
{
    QFile f(path);
    // A file that cannot be read returns a marker, so the comparison fails and does not abort the
    // test.
    if (!f.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return f.readAll();
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // An ASSERT failing inside a void helper returns only from the helper; the calling test
    // carries on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

QStringList entries(const QString& folder)
{
    // Hidden entries are included so that any leftover file shows up; sorting by name keeps the
    // lists comparable.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// ---- existence ----

TEST(Files, ExistenceDistinguishesFilesAndFolders)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("f.txt");
    writeBytes(file, "x");

    EXPECT_TRUE(platform::FileExists(file));
    EXPECT_FALSE(platform::FileExists(dir.path()));
    EXPECT_FALSE(platform::FileExists(dir.filePath("none")));
    // An empty path is neither a file nor a folder.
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
    // A plain file in the path makes creation fail.
    EXPECT_FALSE(platform::ForceDirectories(file + "/sub"));
    EXPECT_FALSE(platform::ForceDirectories(QString()));
}

// ---- SafeJoin ----

TEST(Files, SafeJoinRefusesNamesThatLeaveTheFolder)
{
    // Refused: empty, the dot names, any slash including a trailing one, and an embedded NUL,
    // built from three UTF-16 units.
    const QString refused[] = {
        "", ".", "..", "a/b", "/etc", "../x", "x/", QString::fromUtf16(u"a\0b", 3),
    };
    for (const QString& name : refused)
        EXPECT_THROW(platform::SafeJoin("/data", name), platform::FileError) << name.toStdString();

    // Dots inside a name and a backslash are accepted; only the forward slash counts as a
    // separator here.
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

    // The length of 14 keeps the embedded NUL and the bytes after it in the data.
    platform::WriteFileWhole(path, QByteArray("first\0with nul", 14));
    EXPECT_EQ(readBytes(path), QByteArray("first\0with nul", 14));

    ::chmod(QFile::encodeName(path).constData(), 0600);
    // The mode was set to 0600 just before, so the check below shows that the replacement kept it.
    platform::WriteFileWhole(path, "2nd");
    EXPECT_EQ(readBytes(path), QByteArray("2nd"));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the replaced file's permissions carry over

    // Empty data still yields a file, of size 0.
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
        // The error carries the target path and names it in its message.
        EXPECT_EQ(e.path(), path);
        EXPECT_NE(std::string(e.what()).find(path.toStdString()), std::string::npos);
    }
    // Nothing is created, not even the missing folder.
    EXPECT_TRUE(entries(dir.path()).isEmpty());
}

TEST(Files, WriteFileWholeFailingRenameLeavesTargetAndNoTemporary)
{
    // A non-empty folder at the target path cannot be replaced, even by root.
    QTemporaryDir dir;
    const QString target = dir.filePath("busy");
    ASSERT_TRUE(QDir(dir.path()).mkdir("busy"));
    writeBytes(target + "/inside.txt", "old");

    // The write fails, and the folder and its contents are left as they were.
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
    // Mode 0555 takes write permission off the folder, so nothing new can be created in it.
    ASSERT_EQ(::chmod(QFile::encodeName(sub).constData(), 0555), 0);

    // The flag lets the permissions be restored before any check can fail.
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

// ---- SingleInstanceLock ----

// Tries the lock from another process; only async-signal-safe calls after fork.
bool childCanLock(const QByteArray& path)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        // The child opens its own descriptor; LOCK_NB makes flock fail at once instead of waiting
        // for the holder.
        const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC);
        _exit(fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // True only if the child exited normally with status 0, that is, it got the lock.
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
    // flock locks belong to each open file description, so a second open in the same process is
    // refused as well.
    EXPECT_FALSE(second.Acquire(path));
    EXPECT_FALSE(second.IsHeld());
    EXPECT_FALSE(childCanLock(native));

    first.Release();
    EXPECT_FALSE(first.IsHeld());
    // Release leaves the lock file in place.
    EXPECT_TRUE(platform::FileExists(path));
    EXPECT_TRUE(childCanLock(native));
    EXPECT_TRUE(second.Acquire(path));
    // Once second holds the lock, first cannot take it back.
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
    // The lock was released when held left scope, so the child now succeeds.
    EXPECT_TRUE(childCanLock(QFile::encodeName(path)));
}

TEST(SingleInstanceLock, UnopenablePathFails)
{
    QTemporaryDir dir;
    platform::SingleInstanceLock lock;
    // A missing parent folder and an empty path both fail, and the lock stays unheld.
    EXPECT_FALSE(lock.Acquire(dir.filePath("gone/app.lock")));
    EXPECT_FALSE(lock.Acquire(QString()));
    EXPECT_FALSE(lock.IsHeld());
}

} // namespace
