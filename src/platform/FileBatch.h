#pragma once

#include <QByteArray>
#include <QString>

#include <memory>
#include <vector>

namespace platform {

// Many files written as one job. Each file is written under a temporary
// name in its own folder; Commit flushes the file system once and then moves
// every file into place, replacing older files of the same names. Until
// Commit nothing a reader sees has changed, and whatever is not committed
// (a failure, a cancel, the batch going away) is removed again together with
// the folders the batch created. Throws FileError.
class FileBatch
{
public:
    class Stream;

    FileBatch();
    ~FileBatch();
    FileBatch(const FileBatch&) = delete;
    FileBatch& operator=(const FileBatch&) = delete;

    // The folder, with every missing level; returns its number in the batch.
    int Folder(const QString& path);
    QString FolderPath(int folder) const;

    // A whole file. The name may not leave the folder (as SafeJoin).
    void Write(int folder, const QString& name, const QByteArray& data);
    // A file written piece by piece; it stays valid until Commit or Rollback.
    Stream& Create(int folder, const QString& name);

    void Commit();
    void Rollback();

    int FileCount() const { return static_cast<int>(m_files.size()); }

private:
    struct FolderEntry;
    struct FileEntry {
        int folder;
        QByteArray name; // final name, file-system encoding
    };

    QByteArray tempName(std::size_t index) const;
    int openTemp(int folder, const QString& name, QByteArray& encoded);
    void closeStreams(bool flush);
    void removeTemps(std::size_t from);

    std::vector<std::unique_ptr<FolderEntry>> m_folders;
    std::vector<QByteArray> m_createdLevels; // in creation order
    std::vector<FileEntry> m_files;
    std::vector<std::unique_ptr<Stream>> m_streams;
    QByteArray m_token;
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

} // namespace platform
