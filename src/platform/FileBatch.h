#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace platform {

// Many files written as one job, that appear all together or not at all,
// even when the process is killed at any moment.
//
// Each file is written under a temporary name in its own folder. Commit
// makes the files durable, then writes the list of every temporary and its
// final name into the folder that holds all the batch's folders and makes
// that durable too: from then on the batch counts as done. Then every file
// is moved into place, replacing older files of the same names, and the
// list goes last. A batch killed before its list is complete left only
// temporaries, which are removed; one killed after it is finished from its
// list (RecoverFolder): every temporary was on disk before the list was.
// So a reader finds the old files or, once RecoverFolder has run, the new
// ones, never some of each. Whatever is not committed (a failure, a cancel,
// the batch going away) is removed again together with the folders the
// batch created. A folder made whole (WholeFolder) counts as one temporary
// with its files inside. When a folder of its name is there, the two are
// swapped in one step: before the list the new one gets hard links to the
// old files it does not replace and a marker, which tells a recovery
// whether the swap happened; after it, what came into the old folder
// meanwhile moves across, the old folder goes, and the marker last.
// Throws FileError.
//
// While it lives, a batch holds a lock file in each of its folders: what
// carries its token while no one holds that lock is a dead batch's.
class FileBatch
{
public:
    class Stream;

    FileBatch();
    ~FileBatch();
    FileBatch(const FileBatch&) = delete;
    FileBatch& operator=(const FileBatch&) = delete;

    // The folder, with every missing level; returns its number in the
    // batch. What dead writers left in it is finished or removed first.
    int Folder(const QString& path);
    // As Folder, for a folder that gets only files and no folders. It is
    // made under a temporary name beside it, its files are written straight
    // under their own names, and Commit puts it in place with one rename
    // instead of one per file, or swaps it with the folder there, whose
    // other files stay. A folder there that holds more than files, one
    // another batch works in, or a file system that cannot swap folders
    // take the way of Folder. Its parent becomes one of the batch's folders.
    int WholeFolder(const QString& path);
    QString FolderPath(int folder) const;

    // A whole file. The name may not leave the folder (as SafeJoin).
    void Write(int folder, const QString& name, const QByteArray& data);
    // A file written piece by piece; it stays valid until Commit or Rollback.
    Stream& Create(int folder, const QString& name);

    void Commit();
    void Rollback();

    int FileCount() const;

private:
    struct FolderEntry;
    enum class Placement : unsigned char {
        Renamed,   // a file written under its temporary name
        InPlace,   // a file of a folder made whole: moves with its folder
        NewFolder, // a folder made whole, under its temporary name
        Exchange   // the same, swapped with the folder of its name
    };
    struct FileEntry {
        int folder;
        QByteArray name; // final name, file-system encoding
        Placement placement = Placement::Renamed;
    };

    QByteArray tempName(std::size_t index) const;
    QByteArray nameOnDisk(std::size_t index) const;
    Placement placementIn(int folder) const;
    bool swapsOld(std::size_t folder) const; // a folder made whole, to be swapped for the old one
    int openTemp(int folder, const QString& name, QByteArray& encoded);
    void closeStreams(bool flush);
    void removeTemps(std::size_t from);
    int listFolder();
    void prepareSwap(int folder);
    void writeList(int folder);
    void release();

    std::vector<std::unique_ptr<FolderEntry>> m_folders;
    std::vector<QByteArray> m_createdLevels; // in creation order
    std::vector<FileEntry> m_files;
    std::vector<std::unique_ptr<Stream>> m_streams;
    QByteArray m_token; // "hotaru-<pid>-<8 hex>"
    bool m_done = false;
};

class FileBatch::Stream
{
public:
    ~Stream();
    void Append(const QByteArray& bytes) { Append(bytes.constData(), bytes.size()); }
    void Append(const char* data, qsizetype size);

private:
    friend class FileBatch;
    Stream(int fd, QString path) : m_fd(fd), m_path(std::move(path)) {}
    void flush();
    void close(bool flush);

    int m_fd;
    QString m_path;
    QByteArray m_buffer;
};

// Finishes what writers that are gone left in a folder: a batch killed
// after its list was complete is finished as a whole (its files put in
// place in every folder it wrote); every other temporary of a batch or of
// WriteFileWhole whose writer is gone is removed. A writer still at work is
// left alone. Throws FileError when a file cannot be put in place; the
// list then stays for the next try.
void RecoverFolder(const QString& folder);

// RecoverFolder on a folder and its subfolders down to `depth` levels, as
// the program does at start for the folders its jobs write. False when
// something could not be finished; it is tried again the next time.
bool RecoverFolders(const QString& root, int depth);

} // namespace platform
