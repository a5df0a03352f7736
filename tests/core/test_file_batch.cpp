// A batch of files that appear together on commit and leave nothing behind
// otherwise.
#include "platform/FileBatch.h"
#include "platform/Files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray readBytes(const QString &path)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

// Everything under the folder, hidden files included, as relative paths.
QStringList tree(const QString &root)
{
    QStringList out;
    const QDir dir(root);
    const auto walk = [&](const auto &self, const QString &folder) -> void {
        for (const QFileInfo &info :
             QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name)) {
            out << dir.relativeFilePath(info.filePath()) + (info.isDir() ? "/" : "");
            if (info.isDir())
                self(self, info.filePath());
        }
    };
    walk(walk, root);
    return out;
}

struct stat statOf(const QString &path)
{
    struct stat st {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &st), 0) << path.toStdString();
    return st;
}

TEST(FileBatch, FilesAppearOnlyOnCommitAndReplaceOldOnes)
{
    QTemporaryDir dir;
    platform::WriteFileWhole(dir.filePath("old.txt"), "old contents");
    platform::FileBatch batch;
    const int top = batch.Folder(dir.path());
    const int sub = batch.Folder(dir.filePath("a/b"));
    EXPECT_EQ(batch.Folder(dir.filePath("a/./b/")), sub);
    batch.Write(top, "old.txt", "new");
    batch.Write(sub, "empty.txt", QByteArray());
    platform::FileBatch::Stream &s = batch.Create(sub, "big.csv");
    QByteArray big;
    for (int i = 0; i < 200000; ++i)
        big += "line " + QByteArray::number(i) + "\r\n";
    s.Append(big.left(10));
    s.Append(big.mid(10));

    // Before the commit readers still see the old state.
    EXPECT_EQ(readBytes(dir.filePath("old.txt")), "old contents");
    EXPECT_FALSE(QFile::exists(dir.filePath("a/b/big.csv")));
    EXPECT_EQ(batch.FileCount(), 3);

    batch.Commit();
    EXPECT_EQ(readBytes(dir.filePath("old.txt")), "new");
    EXPECT_EQ(readBytes(dir.filePath("a/b/big.csv")), big);
    EXPECT_EQ(tree(dir.path()), QStringList({"a/", "a/b/", "a/b/big.csv", "a/b/empty.txt", "old.txt"}));
}

TEST(FileBatch, RollbackLeavesTheFoldersAsTheyWere)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkdir("keep");
    platform::WriteFileWhole(dir.filePath("keep/old.txt"), "old");
    const QStringList before = tree(dir.path());
    for (const bool explicitRollback : {true, false}) {
        platform::FileBatch batch;
        batch.Write(batch.Folder(dir.filePath("keep")), "old.txt", "replaced?");
        batch.Write(batch.Folder(dir.filePath("new/deep/er")), "x.jpg", "x");
        batch.Create(batch.Folder(dir.filePath("new")), "s.xml").Append("<a/>");
        batch.Write(batch.WholeFolder(dir.filePath("new/whole")), "y.txt", "y");
        if (explicitRollback)
            batch.Rollback();
        // otherwise the batch goes away uncommitted
    }
    EXPECT_EQ(tree(dir.path()), before);
    EXPECT_EQ(readBytes(dir.filePath("keep/old.txt")), "old");
}

TEST(FileBatch, RefusesNamesThatLeaveTheFolderAndCleansUpAfterFailures)
{
    QTemporaryDir dir;
    {
        platform::FileBatch batch;
        const int f = batch.Folder(dir.filePath("out"));
        batch.Write(f, "fine.txt", "1");
        for (const QString &name : QStringList{"../up.txt", "/abs.txt", "..", ".", "", "a/b"})
            EXPECT_THROW(batch.Write(f, name, "x"), platform::FileError) << name.toStdString();
        // A folder where a file is: refused, nothing else is touched.
        platform::WriteFileWhole(dir.filePath("plain"), "p");
        EXPECT_THROW(batch.Folder(dir.filePath("plain/sub")), platform::FileError);
        // A name the file system refuses fails on writing.
        EXPECT_THROW(batch.Write(f, QString(300, 'n'), "x"), platform::FileError);
    }
    EXPECT_EQ(tree(dir.path()), QStringList({"plain"}));
    EXPECT_FALSE(QFile::exists(dir.filePath("up.txt")));

    // A name that is a folder there refuses the commit before anything moves.
    QTemporaryDir other;
    ASSERT_TRUE(QDir(other.path()).mkdir("taken"));
    platform::FileBatch batch;
    const int f = batch.Folder(other.path());
    batch.Write(f, "a.txt", "a");
    batch.Write(f, "taken", "x");
    EXPECT_THROW(batch.Commit(), platform::FileError);
    EXPECT_EQ(tree(other.path()), QStringList({"taken/"}));
}

// A new folder moves into place as one; one that is there already takes its
// files one by one and keeps the others.
TEST(FileBatch, ANewWholeFolderMovesAsOne)
{
    QTemporaryDir dir;
    ASSERT_TRUE(QDir(dir.path()).mkdir("old"));
    platform::WriteFileWhole(dir.filePath("old/9.txt"), "kept");
    {
        platform::FileBatch batch;
        const int fresh = batch.WholeFolder(dir.filePath("fresh"));
        const int old = batch.WholeFolder(dir.filePath("old"));
        batch.Write(fresh, "1.txt", "f1");
        batch.Create(fresh, "2.txt").Append("f2");
        batch.Write(old, "1.txt", "o1");
        EXPECT_EQ(batch.FileCount(), 3);
        EXPECT_THROW(batch.Folder(dir.filePath("fresh/sub")), platform::FileError);
        EXPECT_FALSE(QFile::exists(dir.filePath("fresh")));
        batch.Commit();
    }
    EXPECT_EQ(tree(dir.path()),
              QStringList({"fresh/", "fresh/1.txt", "fresh/2.txt", "old/", "old/1.txt", "old/9.txt"}));
    EXPECT_EQ(readBytes(dir.filePath("fresh/1.txt")) + readBytes(dir.filePath("fresh/2.txt")), "f1f2");

    // Made by someone else meanwhile: an empty folder is replaced, one with
    // files refuses the commit before anything moves.
    for (const bool withFile : {false, true}) {
        SCOPED_TRACE(withFile);
        QTemporaryDir other;
        platform::FileBatch batch;
        batch.Write(batch.Folder(other.path()), "top.csv", "t");
        batch.Write(batch.WholeFolder(other.filePath("w")), "1.txt", "w1");
        ASSERT_TRUE(QDir(other.path()).mkdir("w"));
        if (withFile) {
            platform::WriteFileWhole(other.filePath("w/theirs.txt"), "theirs");
            EXPECT_THROW(batch.Commit(), platform::FileError);
            EXPECT_EQ(tree(other.path()), QStringList({"w/", "w/theirs.txt"}));
        } else {
            batch.Commit();
            EXPECT_EQ(tree(other.path()), QStringList({"top.csv", "w/", "w/1.txt"}));
        }
    }
}

// A folder there already that holds only files is swapped for the new one
// as a whole; the old files the batch does not replace stay, and so does
// what another program puts there meanwhile. Anything else takes the files
// one by one or refuses the commit, and nothing is lost.
TEST(FileBatch, AWholeFolderOverAnOldOne)
{
    const struct {
        const char *what;
        bool subfolderBefore = false;
        bool subfolderMeanwhile = false;
        bool fileMeanwhile = false;
        bool rollback = false;
    } cases[] = {
        {"swapped"},
        {"a file put there meanwhile", false, false, true},
        {"a subfolder there before", true},
        {"a subfolder put there meanwhile", false, true},
        {"rolled back", false, false, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        QTemporaryDir dir;
        const QString out = dir.filePath("out");
        ASSERT_TRUE(QDir().mkpath(out));
        for (const char *name : {"1.txt", "2.txt", "9.txt"})
            platform::WriteFileWhole(out + "/" + name, QByteArray("old ") + name);
        if (c.subfolderBefore) {
            ASSERT_TRUE(QDir(out).mkdir("sub"));
            platform::WriteFileWhole(out + "/sub/x.txt", "x");
        }
        QStringList expected = tree(dir.path());
        const ino_t folderBefore = statOf(out).st_ino;

        platform::FileBatch batch;
        const int f = batch.WholeFolder(out);
        batch.Write(f, "1.txt", "new 1.txt");
        batch.Create(f, "3.txt").Append("new 3.txt");
        if (c.fileMeanwhile)
            platform::WriteFileWhole(out + "/theirs.txt", "theirs");
        batch.Write(f, "2.txt", "new 2.txt");
        if (c.subfolderMeanwhile) {
            ASSERT_TRUE(QDir(out).mkdir("sub"));
        }
        if (c.rollback) {
            batch.Rollback();
        } else if (c.subfolderMeanwhile) {
            EXPECT_THROW(batch.Commit(), platform::FileError);
        } else {
            batch.Commit();
            expected << "out/3.txt";
            for (const char *name : {"1.txt", "2.txt", "3.txt"})
                EXPECT_EQ(readBytes(out + "/" + name), QByteArray("new ") + name);
            // Swapped as a whole, or filled file by file when it holds a folder.
            EXPECT_EQ(statOf(out).st_ino == folderBefore, c.subfolderBefore);
        }
        if (c.fileMeanwhile)
            expected << "out/theirs.txt";
        if (c.subfolderMeanwhile)
            expected << "out/sub/";
        expected.sort();
        EXPECT_EQ(tree(dir.path()), expected); // nothing hidden left
        if (c.rollback || c.subfolderMeanwhile) {
            EXPECT_EQ(readBytes(out + "/1.txt"), "old 1.txt");
            EXPECT_EQ(statOf(out).st_ino, folderBefore);
        }
        EXPECT_EQ(readBytes(out + "/9.txt"), "old 9.txt");
        EXPECT_EQ(statOf(out + "/9.txt").st_nlink, 1u); // its link in the old folder is gone
        if (c.fileMeanwhile) {
            EXPECT_EQ(readBytes(out + "/theirs.txt"), "theirs");
        }
        if (c.subfolderBefore) {
            EXPECT_EQ(readBytes(out + "/sub/x.txt"), "x");
        }
    }
}

// ---- a batch killed during its commit

// Where the kernel kills a committing batch: at its flush (the files are
// written, no list yet), at its first move (the list is complete, nothing
// moved), at its first move into the given folder (some moved), or when it
// removes its list (everything moved). A folder swapped for an old one: at
// the swap, when the old folder's files begin to go, at the removal of the
// old folder, or of the marker (everything else done).
enum class KillAt { Flush, FirstMove, MoveIntoFolder, ListRemoval, Swap, CarryOver, OldFolderRemoval, MarkerRemoval };

// The descriptor this process holds open on the folder; with no folder, on
// a batch's temporary folder.
int folderDescriptor(const QString &folder)
{
    const QByteArray wanted = QFile::encodeName(QFileInfo(folder).canonicalFilePath());
    for (int fd = 0; fd < 1024; ++fd) {
        char target[4096];
        const ssize_t n =
            ::readlink(QByteArray("/proc/self/fd/" + QByteArray::number(fd)).constData(), target, sizeof target);
        const QByteArray path(target, n > 0 ? n : 0);
        if (n > 0 && (folder.isEmpty() ? path.contains("/.hotaru-") && path.endsWith(".tmp") : path == wanted))
            return fd;
    }
    return -1;
}

// Only the named system calls are refused, by ending the process there
// (seccomp): the same place every run. With an argument's number, only
// when that argument has the value.
void dieAt(long call, long orCall, int arg = -1, long value = 0)
{
    std::vector<sock_filter> program{BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
                                     BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(call), 1, 0),
                                     BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(orCall), 0, 3)};
    if (arg >= 0) {
        program.push_back(
            BPF_STMT(BPF_LD | BPF_W | BPF_ABS, static_cast<__u32>(offsetof(seccomp_data, args) + arg * sizeof(__u64))));
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<__u32>(value), 0, 1));
    } else {
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JA, 0, 0, 0));
        program.push_back(BPF_JUMP(BPF_JMP | BPF_JA, 0, 0, 0));
    }
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS));
    program.push_back(BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
    const sock_fprog filter{static_cast<unsigned short>(program.size()), program.data()};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 || ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0)
        _exit(3);
}

long renameCall()
{
#ifdef SYS_renameat
    return SYS_renameat;
#else
    return SYS_renameat2;
#endif
}

// Commits the batch `fill` makes in a child process that dies at the point.
void commitKilled(KillAt at, const QString &folder, const std::function<void(platform::FileBatch &)> &fill)
{
    const pid_t pid = ::fork();
    if (pid == 0) {
        platform::FileBatch batch;
        fill(batch);
        const int fd = folderDescriptor(at == KillAt::MoveIntoFolder ? folder : QString());
        if (fd < 0 && (at == KillAt::MoveIntoFolder || at == KillAt::MarkerRemoval))
            _exit(4);
        switch (at) {
        case KillAt::Flush:
            dieAt(SYS_syncfs, SYS_syncfs);
            break;
        case KillAt::FirstMove:
            dieAt(renameCall(), SYS_renameat2);
            break;
        case KillAt::MoveIntoFolder:
            dieAt(renameCall(), SYS_renameat2, 0, fd);
            break;
        case KillAt::ListRemoval:
            dieAt(SYS_unlinkat, SYS_unlinkat);
            break;
        case KillAt::Swap:
            dieAt(SYS_renameat2, SYS_renameat2, 4, RENAME_EXCHANGE);
            break;
        case KillAt::CarryOver: // nothing else is removed between the swap and then
            dieAt(SYS_unlinkat, SYS_unlinkat, 2, 0);
            break;
        case KillAt::OldFolderRemoval:
            dieAt(SYS_unlinkat, SYS_unlinkat, 2, AT_REMOVEDIR);
            break;
        case KillAt::MarkerRemoval: // the new folder's descriptor: its marker is all that goes from it
            dieAt(SYS_unlinkat, SYS_unlinkat, 0, fd);
            break;
        }
        batch.Commit();
        _exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
    EXPECT_EQ(WTERMSIG(status), SIGSYS);
}

// Killed anywhere in its commit, a batch leaves the old files or, once its
// folders are recovered, the new ones; never some of each, and no hidden file.
TEST(FileBatch, AKilledCommitLeavesTheOldFilesOrTheNew)
{
    const struct {
        KillAt at;
        bool newFiles;
        bool byNextBatch;     // else as at program start
        bool listCut = false; // as if killed while writing its list
    } cases[] = {
        {KillAt::Flush, false, false},           // no list: taken back
        {KillAt::FirstMove, false, false, true}, // a list cut short: taken back
        {KillAt::FirstMove, true, true},         // a whole list: finished
        {KillAt::MoveIntoFolder, true, false},   // some files moved: the rest follow
        {KillAt::MoveIntoFolder, true, true},    // the same, by the next batch
        {KillAt::ListRemoval, true, false},      // all moved, the list left
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.at));
        QTemporaryDir dir;
        const QString out = dir.filePath("out");
        const QString sub = out + "/a";
        ASSERT_TRUE(QDir().mkpath(sub));
        for (const char *name : {"list.csv", "a/1.txt", "a/2.txt", "a/3.txt"})
            platform::WriteFileWhole(out + "/" + name, QByteArray("old ") + name);
        commitKilled(c.at, sub, [&](platform::FileBatch &batch) {
            const int top = batch.Folder(out);
            const int a = batch.Folder(sub);
            batch.Write(top, "list.csv", "new list.csv");
            batch.Write(a, "1.txt", "new a/1.txt");
            batch.Create(a, "2.txt").Append("new a/2.txt");
            batch.Write(batch.WholeFolder(out + "/b"), "1.txt", "new b/1.txt");
        });
        if (HasFatalFailure())
            return;
        if (c.listCut) {
            const QStringList lists = QDir(out).entryList({".hotaru-*.list"}, QDir::Files | QDir::Hidden);
            ASSERT_EQ(lists.size(), 1);
            QFile list(out + "/" + lists[0]);
            ASSERT_TRUE(list.resize(list.size() - 3));
        }
        if (c.at == KillAt::MoveIntoFolder) { // what a reader sees until the recovery
            EXPECT_EQ(readBytes(out + "/list.csv") + readBytes(sub + "/1.txt"), "new list.csvold a/1.txt");
        }

        if (c.byNextBatch) {
            platform::FileBatch next;
            next.Folder(out);
            next.Folder(sub);
            next.Rollback();
        } else {
            EXPECT_TRUE(platform::RecoverFolders(out, 1));
        }
        const char *generation = c.newFiles ? "new " : "old ";
        for (const char *name : {"list.csv", "a/1.txt", "a/2.txt"})
            EXPECT_EQ(readBytes(out + "/" + name), generation + QByteArray(name)) << name;
        EXPECT_EQ(readBytes(sub + "/3.txt"), "old a/3.txt");
        QStringList files{"a/", "a/1.txt", "a/2.txt", "a/3.txt"};
        if (c.newFiles) {
            files << "b/"
                  << "b/1.txt";
            EXPECT_EQ(readBytes(out + "/b/1.txt"), "new b/1.txt");
        }
        EXPECT_EQ(tree(out), files << "list.csv");
    }
}

// A folder swapped for an old one, killed anywhere in its commit: until its
// list is complete the old folder stays as it was and the new one goes
// (hard links, marker and all); after, the swap is finished from wherever
// it stopped. The old files not replaced and those put there meanwhile stay,
// also one that comes into the old folder after the links were made.
TEST(FileBatch, AKilledSwapIsFinishedOrTakenBack)
{
    const struct {
        KillAt at;
        bool newFiles;
        bool byNextBatch = false; // else as at program start
        bool late = false;        // a file comes into the old folder after the kill
    } cases[] = {
        {KillAt::Flush, false},           {KillAt::Swap, true, false, true},   {KillAt::CarryOver, true, true, true},
        {KillAt::OldFolderRemoval, true}, {KillAt::MarkerRemoval, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.at));
        QTemporaryDir dir;
        const QString out = dir.filePath("out");
        const QString side = out + "/s";
        ASSERT_TRUE(QDir().mkpath(side));
        for (const char *name : {"list.csv", "s/1.txt", "s/2.txt", "s/9.txt"})
            platform::WriteFileWhole(out + "/" + name, QByteArray("old ") + name);
        commitKilled(c.at, side, [&](platform::FileBatch &batch) {
            batch.Write(batch.Folder(out), "list.csv", "new list.csv");
            const int s = batch.WholeFolder(side);
            batch.Write(s, "1.txt", "new s/1.txt");
            batch.Write(s, "3.txt", "new s/3.txt");
            platform::WriteFileWhole(side + "/theirs.txt", "theirs");
            batch.Create(s, "2.txt").Append("new s/2.txt");
        });
        if (HasFatalFailure())
            return;
        // What a reader sees until the recovery: the old folder or the new one, whole.
        const bool swapped = c.newFiles && c.at != KillAt::Swap;
        EXPECT_EQ(readBytes(side + "/1.txt") + readBytes(side + "/2.txt"),
                  swapped ? "new s/1.txtnew s/2.txt" : "old s/1.txtold s/2.txt");
        EXPECT_EQ(readBytes(side + "/9.txt"), "old s/9.txt");
        if (c.late) {
            const QStringList temps = QDir(out).entryList({".hotaru-*.tmp"}, QDir::Dirs | QDir::Hidden);
            ASSERT_EQ(temps.size(), 1);
            platform::WriteFileWhole((swapped ? out + "/" + temps[0] : side) + "/late.txt", "late");
        }

        if (c.byNextBatch) {
            platform::FileBatch next;
            next.WholeFolder(side);
            next.Rollback();
        } else {
            EXPECT_TRUE(platform::RecoverFolders(out, 1));
        }
        const char *generation = c.newFiles ? "new " : "old ";
        for (const char *name : {"list.csv", "s/1.txt", "s/2.txt"})
            EXPECT_EQ(readBytes(out + "/" + name), generation + QByteArray(name)) << name;
        EXPECT_EQ(readBytes(side + "/9.txt"), "old s/9.txt");
        EXPECT_EQ(statOf(side + "/9.txt").st_nlink, 1u);
        EXPECT_EQ(readBytes(side + "/theirs.txt"), "theirs");
        QStringList files{"out/",        "out/list.csv", "out/s/",          "out/s/1.txt",
                          "out/s/2.txt", "out/s/9.txt",  "out/s/theirs.txt"};
        if (c.newFiles)
            files << "out/s/3.txt";
        if (c.late)
            files << "out/s/late.txt";
        files.sort();
        EXPECT_EQ(tree(dir.path()), files);
    }
}

// A batch at work is left alone by a recovery of its folder.
TEST(FileBatch, ALiveBatchIsLeftAlone)
{
    QTemporaryDir dir;
    platform::FileBatch batch;
    const int f = batch.Folder(dir.path());
    batch.Write(f, "x.txt", "x");
    const QStringList during = tree(dir.path());
    ASSERT_EQ(during.size(), 2) << during.join(' ').toStdString(); // its lock and its temporary
    platform::RecoverFolder(dir.path());
    EXPECT_EQ(tree(dir.path()), during);
    batch.Commit();
    EXPECT_EQ(tree(dir.path()), QStringList{"x.txt"});
}

} // namespace
