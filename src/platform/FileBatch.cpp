#include "platform/FileBatch.h"

#include "platform/Files.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <climits>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr qsizetype kStreamBuffer = 1 << 20;

[[noreturn]] void fail(const QString& path, const char* what, int err)
{
    throw FileError(path, QStringLiteral("%1 (%2)").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(err))));
}

} // namespace

struct FileBatch::FolderEntry {
    QString path;
    int fd = -1;
    ~FolderEntry()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

// ------------------------------------------------------------------ Stream

FileBatch::Stream::~Stream() { close(false); }

void FileBatch::Stream::Append(const char* data, qsizetype size)
{
    if (m_buffer.size() + size > kStreamBuffer)
        flush();
    if (size >= kStreamBuffer) {
        if (!WriteAll(m_fd, data, size))
            fail(m_path, "cannot write", errno);
        return;
    }
    m_buffer.append(data, size);
}

void FileBatch::Stream::flush()
{
    if (m_buffer.isEmpty())
        return;
    if (!WriteAll(m_fd, m_buffer.constData(), m_buffer.size()))
        fail(m_path, "cannot write", errno);
    m_buffer.resize(0);
}

void FileBatch::Stream::close(bool flushFirst)
{
    if (m_fd < 0)
        return;
    if (flushFirst)
        flush();
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && flushFirst)
        fail(m_path, "cannot close", errno);
}

// ------------------------------------------------------------------ FileBatch

FileBatch::FileBatch()
{
    std::random_device device;
    m_token = QByteArray(".hotaru-") + QByteArray::number(::getpid()) + '-'
              + QByteArray::number(static_cast<quint32>(device()), 16) + '-';
}

FileBatch::~FileBatch()
{
    if (!m_done)
        Rollback();
}

int FileBatch::Folder(const QString& path)
{
    const QString clean = QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
    for (std::size_t i = 0; i < m_folders.size(); ++i)
        if (m_folders[i]->path == clean)
            return static_cast<int>(i);

    // Every missing level, top down; the ones made here go again on rollback.
    const QStringList parts = clean.split(QLatin1Char('/'));
    QString level;
    for (const QString& part : parts) {
        if (part.isEmpty())
            continue;
        level += QLatin1Char('/') + part;
        const QByteArray native = QFile::encodeName(level);
        if (::mkdir(native.constData(), 0777) == 0) {
            m_createdLevels.push_back(native);
            continue;
        }
        const int err = errno;
        struct stat st {};
        if (err == EEXIST && ::stat(native.constData(), &st) == 0 && S_ISDIR(st.st_mode))
            continue;
        fail(level, "cannot create folder", err == EEXIST ? ENOTDIR : err);
    }

    auto entry = std::make_unique<FolderEntry>();
    entry->path = clean;
    entry->fd = ::open(QFile::encodeName(clean).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (entry->fd < 0)
        fail(clean, "cannot open folder", errno);
    m_folders.push_back(std::move(entry));
    return static_cast<int>(m_folders.size() - 1);
}

QString FileBatch::FolderPath(int folder) const { return m_folders.at(folder)->path; }

QByteArray FileBatch::tempName(std::size_t index) const
{
    return m_token + QByteArray::number(static_cast<qulonglong>(index)) + ".tmp";
}

int FileBatch::openTemp(int folder, const QString& name, QByteArray& encoded)
{
    const FolderEntry& f = *m_folders.at(folder);
    const QString path = SafeJoin(f.path, name); // refuses names that leave the folder
    encoded = QFile::encodeName(name);
    // The temporary name is short; a final name the folder cannot take
    // must fail here, not when the files are put in place.
    if (encoded.size() > NAME_MAX)
        fail(path, "cannot create file", ENAMETOOLONG);
    const QByteArray temp = tempName(m_files.size());
    const int fd = ::openat(f.fd, temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        fail(path, "cannot create temporary file", errno);
    return fd;
}

void FileBatch::Write(int folder, const QString& name, const QByteArray& data)
{
    QByteArray encoded;
    const int fd = openTemp(folder, name, encoded);
    const std::size_t index = m_files.size();
    m_files.push_back({folder, encoded});
    const bool written = WriteAll(fd, data.constData(), data.size());
    const int err = errno;
    if (::close(fd) != 0 && written)
        fail(SafeJoin(m_folders[folder]->path, name), "cannot close", errno);
    if (!written) {
        ::unlinkat(m_folders[folder]->fd, tempName(index).constData(), 0);
        m_files.pop_back();
        fail(SafeJoin(m_folders[folder]->path, name), "cannot write", err);
    }
}

FileBatch::Stream& FileBatch::Create(int folder, const QString& name)
{
    QByteArray encoded;
    const int fd = openTemp(folder, name, encoded);
    m_files.push_back({folder, encoded});
    m_streams.push_back(std::unique_ptr<Stream>(new Stream(fd, SafeJoin(m_folders[folder]->path, name))));
    return *m_streams.back();
}

void FileBatch::closeStreams(bool flush)
{
    for (auto& s : m_streams)
        s->close(flush);
}

void FileBatch::Commit()
{
    if (m_done)
        throw FileError(QString(), QStringLiteral("the file batch is already finished"));
    try {
        closeStreams(true);
        // One flush for the whole job instead of one per file: the data is
        // on disk before any name points at it.
        for (const auto& f : m_folders)
            if (::syncfs(f->fd) != 0)
                fail(f->path, "cannot flush", errno);
    } catch (...) {
        Rollback();
        throw;
    }
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        const FileEntry& e = m_files[i];
        const int dirFd = m_folders[e.folder]->fd;
        if (::renameat(dirFd, tempName(i).constData(), dirFd, e.name.constData()) != 0) {
            const int err = errno;
            const QString path = SafeJoin(m_folders[e.folder]->path, QFile::decodeName(e.name));
            removeTemps(i);
            m_done = true;
            m_folders.clear();
            fail(path, "cannot replace", err);
        }
    }
    for (const auto& f : m_folders)
        ::fsync(f->fd); // the new names; a failure here does not undo the files
    m_done = true;
    m_streams.clear();
    m_folders.clear();
}

void FileBatch::removeTemps(std::size_t from)
{
    for (std::size_t i = from; i < m_files.size(); ++i)
        ::unlinkat(m_folders[m_files[i].folder]->fd, tempName(i).constData(), 0);
}

void FileBatch::Rollback()
{
    if (m_done)
        return;
    m_done = true;
    closeStreams(false);
    m_streams.clear();
    removeTemps(0);
    m_files.clear();
    m_folders.clear();
    // Folders made by this batch go again when nothing else has come into them.
    for (auto it = m_createdLevels.rbegin(); it != m_createdLevels.rend(); ++it)
        ::rmdir(it->constData());
    m_createdLevels.clear();
}

} // namespace platform
