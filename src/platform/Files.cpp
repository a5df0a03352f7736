#include "platform/Files.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <dirent.h>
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
// it is written, so that a later write can tell one left by a killed writer.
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

bool processAlive(long long pid)
{
    if (pid <= 0 || pid != static_cast<pid_t>(pid))
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// A temporary is stale when no writer holds its lock and either its writer's
// process is gone or it has not changed for this long (the process number was
// reused). A live writer holds the lock from just after creating the file; in
// that instant its process is alive and the file fresh.
constexpr time_t kStaleAfterSeconds = 5 * 60;

void removeIfStale(int dirFd, const char* entry, long long pid)
{
    struct stat st {};
    if (::fstatat(dirFd, entry, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return;
    if (processAlive(pid) && std::time(nullptr) - st.st_mtime < kStaleAfterSeconds)
        return;
    const int fd = ::openat(dirFd, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
        ::unlinkat(dirFd, entry, 0); // held, so no writer can be inside it
    ::close(fd);
}

// Removes the temporaries that killed writers left in the folder. Only one
// process writes a folder at a time and a live one cleans up after itself, so
// the first write into a folder in each process is enough; that keeps a job
// writing many files into one folder from listing it for every file.
void sweepStaleTemporaries(const QString& folder)
{
    static std::mutex mutex;
    static std::set<QString> swept;
    const std::lock_guard<std::mutex> guard(mutex);
    if (swept.count(folder))
        return;
    static const QRegularExpression temporary(QStringLiteral("^\\..+\\.(\\d{1,10})-\\d+-[0-9a-f]{8}\\.tmp$"));
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    swept.insert(folder);
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] != '.')
            continue;
        const QRegularExpressionMatch m = temporary.match(QFile::decodeName(e->d_name));
        if (m.hasMatch())
            removeIfStale(::dirfd(dir), e->d_name, m.captured(1).toLongLong());
    }
    ::closedir(dir);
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

    sweepStaleTemporaries(folder);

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
