// A batch of files that appear together on commit and leave nothing behind
// otherwise.
#include "platform/FileBatch.h"
#include "platform/Files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
}

} // namespace
