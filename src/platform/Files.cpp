#include "platform/Files.h"

#include "platform/FileBatch.h"

#include <QDir>
#include <QFileInfo>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <random>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

QString errnoText(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

std::string describe(const QString& path, const QString& reason)
{
    return QStringLiteral("%1: %2").arg(path, reason).toStdString();
}

[[noreturn]] void throwErrno(const QString& path, const char* what, int err)
{
    throw FileError(path, QStringLiteral("%1 (%2)").arg(QLatin1String(what), errnoText(err)));
}

// Opens a fresh file next to the target; O_EXCL so two writers never share
// one. Named ".NAME.<pid>-<n>-<8 hex>.tmp" and locked (flock) for as long as
// it is written, so that a later write can tell one left by a killed writer
// (RecoverFolder knows the name by this shape).
int openTemporary(const QString& folder, const QString& name, QByteArray& tempPath)
{
    static std::atomic<unsigned> counter{0};
    thread_local std::mt19937 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = QStringLiteral("%1/.%2.%3-%4-%5.tmp")
                                      .arg(folder, name)
                                      .arg(::getpid())
                                      .arg(counter.fetch_add(1))
                                      .arg(rng() & 0xffffffffu, 8, 16, QLatin1Char('0'));
        tempPath = QFile::encodeName(candidate);
        const int fd = ::open(tempPath.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return fd;
        }
        int rc;
        do {
            rc = ::flock(fd, LOCK_EX);
        } while (rc != 0 && errno == EINTR);
        // Swept away in the instant before the lock: take another name.
        struct stat st {};
        if (rc == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0)
            return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

// What killed writers left in a folder is removed (or, for a file batch,
// finished) by the first write into that folder in each process: only one
// process writes a folder at a time and a live one cleans up after itself,
// and a job writing many files into one folder does not list it for every file.
void recoverOnce(const QString &folder)
{
    static std::mutex mutex;
    static std::set<QString> recovered;
    const std::lock_guard<std::mutex> guard(mutex);
    if (recovered.count(folder) || !DirectoryExists(folder))
        return;
    RecoverFolder(folder);
    recovered.insert(folder);
}

} // namespace

FileError::FileError(const QString& path, const QString& reason)
    : std::runtime_error(describe(path, reason)), path_(path), reason_(reason)
{
}

bool WriteAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

bool FileExists(const QString& path)
{
    if (path.isEmpty())
        return false;
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

bool DirectoryExists(const QString& path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

bool ForceDirectories(const QString& path)
{
    if (path.isEmpty())
        return false;
    return QDir().mkpath(path);
}

void WriteFileWhole(const QString& path, const QByteArray& data)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    const QString name = info.fileName();
    if (name.isEmpty())
        throw FileError(path, QStringLiteral("no file name"));

    recoverOnce(folder);

    QByteArray tempPath;
    const int fd = openTemporary(folder, name, tempPath);
    if (fd < 0)
        throwErrno(path, "cannot create temporary file", errno);

    const auto fail = [&](const char* what, int err) {
        ::close(fd);
        ::unlink(tempPath.constData());
        throwErrno(path, what, err);
    };

    if (!WriteAll(fd, data.constData(), data.size()))
        fail("cannot write", errno);

    // Keep the permissions of the file being replaced.
    const QByteArray target = QFile::encodeName(path);
    struct stat old {};
    if (::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode))
        ::fchmod(fd, old.st_mode & 07777);

    if (::fsync(fd) != 0)
        fail("cannot flush", errno);
    // Renamed while still open and locked, so that it is never taken for a
    // killed writer's leftover; the data is on disk already.
    if (::rename(tempPath.constData(), target.constData()) != 0)
        fail("cannot replace", errno);
    ::close(fd);

    // Make the rename itself durable; failure here does not undo the write.
    const int dirFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

QString SafeJoin(const QString& folder, const QString& name)
{
    if (name.isEmpty())
        throw FileError(folder, QStringLiteral("empty file name"));
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        throw FileError(folder + QLatin1Char('/') + name, QStringLiteral("file name refers to a folder"));
    if (name.contains(QLatin1Char('/')) || name.contains(QChar(u'\0')))
        throw FileError(folder + QLatin1Char('/') + name, QStringLiteral("file name contains a path separator or NUL"));
    if (folder.endsWith(QLatin1Char('/')))
        return folder + name;
    return folder + QLatin1Char('/') + name;
}

SingleInstanceLock::~SingleInstanceLock()
{
    Release();
}

bool SingleInstanceLock::Acquire(const QString& path)
{
    Release();
    const QByteArray native = QFile::encodeName(path);
    if (native.isEmpty())
        return false;
    int fd;
    do {
        fd = ::open(native.constData(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return false;
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

void SingleInstanceLock::Release()
{
    if (fd_ < 0)
        return;
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

} // namespace platform
