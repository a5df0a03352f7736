#include "platform/FileBatch.h"

#include "platform/Files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

constexpr qsizetype kStreamBuffer = 1 << 20;

[[noreturn]] void fail(const QString& path, const char* what, int err)
{
    throw FileError(path, QStringLiteral("%1 (%2)").arg(QLatin1String(what), QString::fromLocal8Bit(std::strerror(err))));
}

// ------------------------------------------------------------------ names

// A batch's files carry its token "hotaru-<pid>-<8 hex>": its temporaries
// ".<token>-<n>.tmp", in each of its folders its lock ".<token>.lock", while
// it commits, in the folder above all of them, its list ".<token>.list", and
// in each folder it swaps for an old one the marker ".<token>.swap".
const QRegularExpression& batchEntry()
{
    static const QRegularExpression re(QStringLiteral(
        "^\\.(hotaru-(\\d{1,10})-[0-9a-f]{8})(?:(-\\d{1,10}\\.tmp)|(\\.lock)|(\\.list)|(\\.swap))$"));
    return re;
}

bool isBatchEntry(const char* name)
{
    return name[0] == '.' && std::strncmp(name + 1, "hotaru-", 7) == 0
           && batchEntry().match(QFile::decodeName(name)).hasMatch();
}

// WriteFileWhole's temporaries, ".NAME.<pid>-<n>-<8 hex>.tmp", each locked by
// its writer for as long as it writes (Files.cpp).
const QRegularExpression& wholeFileTemporary()
{
    static const QRegularExpression re(QStringLiteral("^\\..+\\.(\\d{1,10})-\\d+-[0-9a-f]{8}\\.tmp$"));
    return re;
}

QByteArray lockName(const QByteArray& token) { return '.' + token + ".lock"; }
QByteArray listName(const QByteArray& token) { return '.' + token + ".list"; }
QByteArray markerName(const QByteArray& token) { return '.' + token + ".swap"; }

constexpr char kListHeader[] = "hotaru file batch 1\n";

// ------------------------------------------------------------------ who is gone

bool processAlive(long long pid)
{
    if (pid <= 0 || pid != static_cast<pid_t>(pid))
        return false;
    return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

// A lock file nobody holds may still be in the instant between its making
// and its locking; it is taken for a dead writer's only when that writer's
// process is gone or the file has not changed for this long (the process
// number was reused).
constexpr time_t kStaleAfterSeconds = 5 * 60;

bool mayBeInTheMaking(int dirFd, const char* entry, long long pid)
{
    struct stat st {};
    if (::fstatat(dirFd, entry, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode))
        return true; // not ours to remove
    return processAlive(pid) && std::time(nullptr) - st.st_mtime < kStaleAfterSeconds;
}

// The lock of a file, taken without waiting: -1 while someone holds it or
// when there is no such plain file.
int takeLock(int dirFd, const char* entry)
{
    const int fd = ::openat(dirFd, entry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// A whole-file write's temporary goes when no writer holds its lock and it
// is not in the instant before its writer locks it.
void removeWholeFileLeftover(int dirFd, const char* entry, long long pid)
{
    if (mayBeInTheMaking(dirFd, entry, pid))
        return;
    const int fd = takeLock(dirFd, entry);
    if (fd < 0)
        return;
    ::unlinkat(dirFd, entry, 0); // held, so no writer can be inside it
    ::close(fd);
}

// Calls f with each entry's name of the folder fd (which it takes), but
// "." and ".."; false when the folder cannot be read.
template <typename F>
bool eachEntry(int fd, F&& f)
{
    if (fd < 0)
        return false;
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    while (const dirent* e = ::readdir(dir))
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
            f(*e);
    ::closedir(dir);
    return true;
}

int openFolderAt(int dirFd, const char* name)
{
    return ::openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// A batch's temporary: a file, or a folder it made whole, which holds only
// files. Nothing below is followed out of it.
void removeTemporary(int dirFd, const char* name)
{
    if (::unlinkat(dirFd, name, 0) == 0 || errno != EISDIR)
        return;
    const int fd = openFolderAt(dirFd, name);
    if (fd < 0)
        return;
    eachEntry(fd, [fd](const dirent& e) { ::unlinkat(fd, e.d_name, 0); });
    ::unlinkat(dirFd, name, AT_REMOVEDIR);
}

// Whether a folder holds nothing, so that a folder renamed onto it replaces it.
bool emptyFolder(int dirFd, const char* name)
{
    bool empty = true;
    return eachEntry(openFolderAt(dirFd, name), [&](const dirent&) { empty = false; }) && empty;
}

// Whether an entry of the folder dirFd is of the kind (S_IFDIR, S_IFREG),
// from what reading the folder told or else from the entry itself.
bool entryIs(int dirFd, const dirent& e, mode_t kind)
{
    if (e.d_type != DT_UNKNOWN)
        return static_cast<mode_t>(DTTOIF(e.d_type)) == kind;
    struct stat st {};
    return ::fstatat(dirFd, e.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && (st.st_mode & S_IFMT) == kind;
}

// The names of the folders inside a folder, read in one pass instead of
// looking up every name; false when the folder cannot be read.
bool subfolderNames(int dirFd, std::set<QByteArray>& names)
{
    return eachEntry(::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), [&](const dirent& e) {
        if (entryIs(dirFd, e, S_IFDIR))
            names.insert(QByteArray(e.d_name));
    });
}

// ------------------------------------------------------------------ a folder swapped

using NameSet = QSet<QByteArray>;

QByteArray nameOf(const dirent& e) { return QByteArray::fromRawData(e.d_name, qsizetype(std::strlen(e.d_name))); }

bool holds(int dirFd, const QByteArray& name)
{
    struct stat st {};
    return dirFd >= 0 && ::fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

// Whether the file system swaps two folders in one step, tried on an empty
// folder and a second one made beside it (mode as the first: they swap).
bool canExchange(int dirFd, const QByteArray& folder, const QByteArray& probe)
{
    if (::mkdirat(dirFd, probe.constData(), 0777) != 0)
        return false;
    const bool swapped = ::renameat2(dirFd, folder.constData(), dirFd, probe.constData(), RENAME_EXCHANGE) == 0;
    ::unlinkat(dirFd, probe.constData(), AT_REMOVEDIR);
    return swapped;
}

// Swaps the folder made whole (temp) with the one of its name, unless that
// happened already: the marker is in the new folder, so still under temp
// means not yet. False when it fails, with errno.
bool exchangeFolders(int dirFd, const QByteArray& temp, const QByteArray& final, const QByteArray& marker)
{
    const int tempFd = openFolderAt(dirFd, temp.constData());
    const bool pending = holds(tempFd, marker);
    if (tempFd >= 0)
        ::close(tempFd);
    if (!pending)
        return true;
    // Only a folder is swapped: anything else there stays where it is.
    struct stat st {};
    if (::fstatat(dirFd, final.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    if (::renameat2(dirFd, temp.constData(), dirFd, final.constData(), RENAME_EXCHANGE) == 0)
        return true;
    // The old folder went meanwhile: the new one simply moves in.
    return errno == ENOENT && ::renameat2(dirFd, temp.constData(), dirFd, final.constData(), RENAME_NOREPLACE) == 0;
}

// After the swap the old folder is under temp. What it holds that the new
// one does not (put there since the links were made) moves across, by name
// and never over anything; the rest goes, then the folder. `inNew` names
// what the new folder is known to hold, else it is read. False when
// something cannot be moved, with errno and its name in `failed`.
bool carryOver(int dirFd, const QByteArray& temp, const QByteArray& final, const NameSet* inNew, QByteArray& failed)
{
    const int oldFd = openFolderAt(dirFd, temp.constData());
    if (oldFd < 0)
        return true; // done already
    const auto closeOld = qScopeGuard([oldFd] { ::close(oldFd); });
    const int newFd = openFolderAt(dirFd, final.constData());
    if (newFd < 0)
        return true; // nowhere to go: left as a dead batch's temporary
    const auto closeNew = qScopeGuard([newFd] { ::close(newFd); });
    NameSet read;
    if (!inNew) {
        if (!eachEntry(::dup(newFd), [&](const dirent& e) { read.insert(QByteArray(e.d_name)); }))
            return false;
        inNew = &read;
    }
    int err = 0;
    std::vector<std::pair<ino_t, QByteArray>> rest; // the new folder holds their names
    const bool walked = eachEntry(::dup(oldFd), [&](const dirent& e) {
        if (!inNew->contains(nameOf(e))) {
            if (::renameat2(oldFd, e.d_name, newFd, e.d_name, RENAME_NOREPLACE) == 0 || errno == ENOENT)
                return;
            if (errno != EEXIST) {
                if (!err)
                    err = errno, failed = QByteArray(e.d_name);
                return;
            }
        }
        rest.emplace_back(e.d_ino, QByteArray(e.d_name));
    });
    if (!walked || err) {
        errno = walked ? err : errno;
        return false;
    }
    // In the order of their inodes, which the file system frees faster than
    // in the order of their names.
    std::sort(rest.begin(), rest.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [inode, name] : rest)
        ::unlinkat(oldFd, name.constData(), 0);
    // A folder that came under a name the new one holds stays, and so temp.
    ::unlinkat(dirFd, temp.constData(), AT_REMOVEDIR);
    return true;
}

// ------------------------------------------------------------------ the list

QByteArray encoded(const QByteArray& bytes) { return bytes.toPercentEncoding(); }

bool plainName(const QByteArray& name)
{
    return !name.isEmpty() && name != "." && name != ".." && !name.contains('/') && !name.contains('\0');
}

// A folder below the list's folder: "." or names joined by '/'.
bool relativeFolder(const QByteArray& path)
{
    if (path == ".")
        return true;
    for (const QByteArray& part : path.split('/'))
        if (!plainName(part))
            return false;
    return true;
}

struct Rename {
    QByteArray folder; // relative to the list's folder
    QByteArray temp;
    QByteArray final;
    bool exchange = false; // a folder made whole, swapped with the old one
};

// The renames of a complete list; false when the list is not complete (its
// writer died writing it, before any file was moved) or not one of ours.
bool readList(int dirFd, const QByteArray& name, const QByteArray& token, std::vector<Rename>& renames)
{
    const int fd = ::openat(dirFd, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    QByteArray text;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, n);
    }
    ::close(fd);
    if (!text.startsWith(kListHeader) || !text.endsWith('\n'))
        return false;
    const QList<QByteArray> lines = text.mid(int(sizeof kListHeader) - 1).chopped(1).split('\n');
    if (lines.isEmpty() || !lines.back().startsWith("end "))
        return false;
    bool ok = false;
    const qsizetype count = lines.back().mid(4).toLongLong(&ok);
    if (!ok || count != lines.size() - 1)
        return false;
    const QByteArray tempPrefix = '.' + token + '-';
    for (qsizetype i = 0; i < count; ++i) {
        const QList<QByteArray> fields = lines[i].split(' ');
        if (fields.size() != 3 && !(fields.size() == 4 && fields[3] == "exchange"))
            return false;
        Rename r{QByteArray::fromPercentEncoding(fields[0]), QByteArray::fromPercentEncoding(fields[1]),
                 QByteArray::fromPercentEncoding(fields[2]), fields.size() == 4};
        // Only this batch's own temporaries, each to a name in its folder.
        if (!relativeFolder(r.folder) || !r.temp.startsWith(tempPrefix) || !r.temp.endsWith(".tmp")
            || !plainName(r.final))
            return false;
        renames.push_back(std::move(r));
    }
    return true;
}

// Puts every file of a dead batch's complete list in place; a temporary
// already gone was moved before the batch died. A swapped folder is taken
// on from where the batch stopped. The list goes last.
void finishFromList(const QString& folder, int dirFd, const QByteArray& token, const std::vector<Rename>& renames)
{
    const QByteArray marker = markerName(token);
    std::map<QByteArray, int> folders;
    const auto closeAll = [&] {
        for (const auto& [path, fd] : folders)
            if (fd >= 0 && fd != dirFd)
                ::close(fd);
    };
    for (const Rename& r : renames) {
        auto it = folders.find(r.folder);
        if (it == folders.end()) {
            const int fd = r.folder == "." ? dirFd
                                           : ::openat(dirFd, r.folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            it = folders.emplace(r.folder, fd).first;
        }
        if (it->second < 0)
            continue; // the folder is gone, and its files with it
        const bool moved = r.exchange ? exchangeFolders(it->second, r.temp, r.final, marker)
                                      : ::renameat(it->second, r.temp.constData(), it->second, r.final.constData()) == 0
                                            || errno == ENOENT;
        if (!moved) {
            const int err = errno;
            closeAll();
            fail(QDir(folder).filePath(QFile::decodeName(r.folder + '/' + r.final)), "cannot put in place", err);
        }
    }
    for (const Rename& r : renames) {
        const int fd = folders[r.folder];
        QByteArray failed;
        if (r.exchange && fd >= 0 && !carryOver(fd, r.temp, r.final, nullptr, failed)) {
            const int err = errno;
            closeAll();
            fail(QDir(folder).filePath(QFile::decodeName(r.folder + '/' + r.final + '/' + failed)),
                 "cannot put in place", err);
        }
    }
    for (const auto& [path, fd] : folders)
        if (fd >= 0)
            ::fsync(fd);
    // The markers last: until they go, a folder may be in the middle of its swap.
    for (const Rename& r : renames) {
        const int fd = folders[r.folder];
        if (!r.exchange || fd < 0)
            continue;
        if (const int swapped = openFolderAt(fd, r.final.constData()); swapped >= 0) {
            if (::unlinkat(swapped, marker.constData(), 0) == 0)
                ::fsync(swapped);
            ::close(swapped);
        }
    }
    closeAll();
    ::unlinkat(dirFd, listName(token).constData(), 0);
    ::fsync(dirFd);
}

// The folder itself or the nearest one above it that holds the batch's
// list; -1 when there is none. The folder's own descriptor is not duplicated.
int folderOfList(int dirFd, const QString& folder, const QByteArray& token, QString& path)
{
    const QByteArray name = listName(token);
    QString at = folder;
    for (int fd = dirFd;;) {
        struct stat st {};
        if (::fstatat(fd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
            path = at;
            return fd;
        }
        if (fd != dirFd)
            ::close(fd);
        if (at == QLatin1String("/") || at.isEmpty())
            return -1;
        at = QDir::cleanPath(at + QStringLiteral("/.."));
        fd = ::open(QFile::encodeName(at).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return -1;
    }
}

// ------------------------------------------------------------------ one folder

struct BatchLeftovers {
    long long pid = 0;
    std::vector<QByteArray> temps;
    bool lock = false;
    bool list = false;
};

void recoverFolder(int dirFd, const QString& folder)
{
    std::map<QByteArray, BatchLeftovers> batches;
    const bool read = eachEntry(::dup(dirFd), [&](const dirent& e) {
        if (e.d_name[0] != '.')
            return;
        const QString name = QFile::decodeName(e.d_name);
        if (const QRegularExpressionMatch m = batchEntry().match(name); m.hasMatch()) {
            BatchLeftovers& b = batches[QFile::encodeName(m.captured(1))];
            b.pid = m.captured(2).toLongLong();
            if (m.hasCaptured(3))
                b.temps.push_back(e.d_name);
            else if (m.hasCaptured(4))
                b.lock = true;
            else if (m.hasCaptured(5))
                b.list = true; // a marker goes with its batch's list
        } else if (const QRegularExpressionMatch w = wholeFileTemporary().match(name); w.hasMatch()) {
            removeWholeFileLeftover(dirFd, e.d_name, w.captured(1).toLongLong());
        }
    });
    if (!read)
        return;

    for (const auto& [token, b] : batches) {
        const QByteArray lock = lockName(token);
        int held = -1;
        if (b.lock) {
            held = takeLock(dirFd, lock.constData());
            if (held < 0)
                continue; // a batch at work
        }
        const auto letGo = qScopeGuard([&] {
            if (held >= 0)
                ::close(held);
        });
        if (b.temps.empty() && !b.list) {
            // Only a lock: perhaps a batch between making it and locking it.
            if (b.lock && !mayBeInTheMaking(dirFd, lock.constData(), b.pid))
                ::unlinkat(dirFd, lock.constData(), 0);
            continue;
        }
        // The batch is gone. Had its list been written, it is finished in
        // every folder it wrote; else its files here are removed.
        QString listPath;
        const int listDir = folderOfList(dirFd, folder, token, listPath);
        if (listDir >= 0) {
            std::vector<Rename> renames;
            const bool complete = readList(listDir, listName(token), token, renames);
            const auto closeList = qScopeGuard([&] {
                if (listDir != dirFd)
                    ::close(listDir);
            });
            if (complete)
                finishFromList(listPath, listDir, token, renames); // throws and keeps the list
            else
                ::unlinkat(listDir, listName(token).constData(), 0);
        }
        for (const QByteArray& temp : b.temps)
            removeTemporary(dirFd, temp.constData());
        if (b.lock)
            ::unlinkat(dirFd, lock.constData(), 0);
    }
}

} // namespace

void RecoverFolder(const QString& folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    const auto closeFolder = qScopeGuard([fd] { ::close(fd); });
    recoverFolder(fd, QDir::cleanPath(QDir(folder).absolutePath()));
}

bool RecoverFolders(const QString& root, int depth)
{
    bool whole = true;
    try {
        RecoverFolder(root);
    } catch (const FileError&) {
        whole = false;
    }
    if (depth > 0)
        for (const QString& sub : QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks))
            whole = RecoverFolders(QDir(root).filePath(sub), depth - 1) && whole;
    return whole;
}

struct FileBatch::FolderEntry {
    QString path;
    int fd = -1;
    int lockFd = -1;
    QByteArray relative;  // from the folder of the list
    bool whole = false;   // made under a temporary name, moved as one
    std::size_t temp = 0; // of a whole folder: its entry in m_files
    NameSet names;        // of a folder swapped: what it holds at the swap
    ~FolderEntry()
    {
        if (lockFd >= 0)
            ::close(lockFd);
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
    m_token = QByteArray("hotaru-") + QByteArray::number(::getpid()) + '-'
              + QByteArray::number(static_cast<quint32>(device()), 16).rightJustified(8, '0');
}

FileBatch::~FileBatch()
{
    if (!m_done)
        Rollback();
}

namespace {

QString cleanFolderPath(const QString& path)
{
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

// Whether the folder name in dirFd can be swapped for a new one: it holds
// only plain files and no other batch is at work in it (what dead ones left
// is finished first, as Folder does).
bool swappable(int dirFd, const QByteArray& name, const QString& path)
{
    const int fd = openFolderAt(dirFd, name.constData());
    if (fd < 0)
        return false;
    const auto closeFolder = qScopeGuard([fd] { ::close(fd); });
    if (::faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0)
        return false;
    recoverFolder(fd, path);
    bool plain = true;
    return eachEntry(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC), [&](const dirent& e) {
        if (plain)
            plain = entryIs(fd, e, S_IFREG) && !isBatchEntry(e.d_name);
    }) && plain;
}

} // namespace

int FileBatch::Folder(const QString& path)
{
    const QString clean = cleanFolderPath(path);
    for (std::size_t i = 0; i < m_folders.size(); ++i) {
        if (m_folders[i]->path == clean)
            return static_cast<int>(i);
        // It would be made under the final name, where the whole folder goes.
        if (m_folders[i]->whole && clean.startsWith(m_folders[i]->path + QLatin1Char('/')))
            fail(clean, "cannot create folder", EBUSY);
    }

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
    entry->path = clean.isEmpty() ? QStringLiteral("/") : clean;
    entry->fd = ::open(QFile::encodeName(entry->path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (entry->fd < 0)
        fail(clean, "cannot open folder", errno);
    // A batch killed here is finished or taken away before this one begins,
    // so that its files can never come later over this batch's.
    recoverFolder(entry->fd, entry->path);
    const QByteArray lock = lockName(m_token);
    entry->lockFd = ::openat(entry->fd, lock.constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (entry->lockFd < 0)
        fail(clean, "cannot create lock file", errno);
    if (::flock(entry->lockFd, LOCK_EX) != 0) {
        const int err = errno;
        ::unlinkat(entry->fd, lock.constData(), 0);
        fail(clean, "cannot lock", err);
    }
    m_folders.push_back(std::move(entry));
    return static_cast<int>(m_folders.size() - 1);
}

int FileBatch::WholeFolder(const QString& path)
{
    const QString clean = cleanFolderPath(path);
    for (std::size_t i = 0; i < m_folders.size(); ++i)
        if (m_folders[i]->path == clean)
            return static_cast<int>(i);
    const QFileInfo info(clean);
    if (info.fileName().isEmpty())
        return Folder(clean);
    const int parent = Folder(info.path());
    const int parentFd = m_folders[parent]->fd;
    const QByteArray name = QFile::encodeName(info.fileName());
    struct stat st {};
    const bool there = ::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (!there && errno != ENOENT)
        return Folder(clean);
    // A folder there already is swapped for the new one if it holds only
    // files, else its files are moved one by one; old ones are kept either way.
    if (there && !(S_ISDIR(st.st_mode) && swappable(parentFd, name, clean)))
        return Folder(clean);

    const std::size_t index = m_files.size();
    const QByteArray temp = tempName(index);
    if (::mkdirat(parentFd, temp.constData(), 0777) != 0)
        fail(clean, "cannot create folder", errno);
    if (there && !canExchange(parentFd, temp, tempName(index + 1))) {
        ::unlinkat(parentFd, temp.constData(), AT_REMOVEDIR);
        return Folder(clean);
    }
    m_files.push_back({parent, name, there ? Placement::Exchange : Placement::NewFolder});
    auto entry = std::make_unique<FolderEntry>();
    entry->path = clean;
    entry->whole = true;
    entry->temp = index;
    entry->fd = ::openat(parentFd, temp.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (entry->fd < 0) {
        const int err = errno;
        ::unlinkat(parentFd, temp.constData(), AT_REMOVEDIR);
        m_files.pop_back();
        fail(clean, "cannot open folder", err);
    }
    m_folders.push_back(std::move(entry));
    return static_cast<int>(m_folders.size() - 1);
}

QString FileBatch::FolderPath(int folder) const { return m_folders.at(folder)->path; }

int FileBatch::FileCount() const
{
    return static_cast<int>(std::count_if(m_files.begin(), m_files.end(), [](const FileEntry& e) {
        return e.placement == Placement::Renamed || e.placement == Placement::InPlace;
    }));
}

QByteArray FileBatch::tempName(std::size_t index) const
{
    return '.' + m_token + '-' + QByteArray::number(static_cast<qulonglong>(index)) + ".tmp";
}

QByteArray FileBatch::nameOnDisk(std::size_t index) const
{
    return m_files[index].placement == Placement::InPlace ? m_files[index].name : tempName(index);
}

bool FileBatch::swapsOld(std::size_t folder) const
{
    return m_folders[folder]->whole && m_files[m_folders[folder]->temp].placement == Placement::Exchange;
}

FileBatch::Placement FileBatch::placementIn(int folder) const
{
    return m_folders[folder]->whole ? Placement::InPlace : Placement::Renamed;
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
    if (f.whole) { // a folder no one else sees yet: the final name at once
        const int fd = ::openat(f.fd, encoded.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0)
            fail(path, "cannot create temporary file", errno);
        return fd;
    }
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
    m_files.push_back({folder, encoded, placementIn(folder)});
    const bool written = WriteAll(fd, data.constData(), data.size());
    const int err = errno;
    if (::close(fd) != 0 && written)
        fail(SafeJoin(m_folders[folder]->path, name), "cannot close", errno);
    if (!written) {
        ::unlinkat(m_folders[folder]->fd, nameOnDisk(index).constData(), 0);
        m_files.pop_back();
        fail(SafeJoin(m_folders[folder]->path, name), "cannot write", err);
    }
}

FileBatch::Stream& FileBatch::Create(int folder, const QString& name)
{
    QByteArray encoded;
    const int fd = openTemp(folder, name, encoded);
    m_files.push_back({folder, encoded, placementIn(folder)});
    m_streams.push_back(std::unique_ptr<Stream>(new Stream(fd, SafeJoin(m_folders[folder]->path, name))));
    return *m_streams.back();
}

void FileBatch::closeStreams(bool flush)
{
    for (auto& s : m_streams)
        s->close(flush);
}

// The folder that holds every folder of the batch, made one of its folders
// (it exists already, so nothing is created); the list goes there.
int FileBatch::listFolder()
{
    QStringList common = m_folders.front()->path.split(QLatin1Char('/'));
    for (const auto& f : m_folders) {
        const QStringList parts = f->path.split(QLatin1Char('/'));
        qsizetype n = 0;
        while (n < common.size() && n < parts.size() && common[n] == parts[n])
            ++n;
        common = common.mid(0, n);
    }
    const QString path = common.join(QLatin1Char('/'));
    const int folder = Folder(path.isEmpty() ? QStringLiteral("/") : path);
    const QDir top(m_folders[folder]->path);
    for (const auto& f : m_folders)
        f->relative = QFile::encodeName(top.relativeFilePath(f->path).isEmpty() ? QStringLiteral(".")
                                                                               : top.relativeFilePath(f->path));
    return folder;
}

// Every temporary and its final name, made durable: the batch is done
// from here on, whatever happens to the process.
void FileBatch::writeList(int folder)
{
    QByteArray text = kListHeader;
    qulonglong count = 0;
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        const FileEntry& e = m_files[i];
        if (e.placement == Placement::InPlace)
            continue;
        text += encoded(m_folders[e.folder]->relative) + ' ' + encoded(tempName(i)) + ' ' + encoded(e.name)
                + (e.placement == Placement::Exchange ? " exchange\n" : "\n");
        ++count;
    }
    text += "end " + QByteArray::number(count) + '\n';
    const FolderEntry& f = *m_folders[folder];
    const QByteArray name = listName(m_token);
    const int fd = ::openat(f.fd, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        fail(f.path, "cannot create the list of files", errno);
    const bool written = WriteAll(fd, text.constData(), text.size()) && ::fsync(fd) == 0;
    const int err = errno;
    ::close(fd);
    if (!written || ::fsync(f.fd) != 0) {
        ::unlinkat(f.fd, name.constData(), 0);
        fail(f.path, "cannot write the list of files", written ? errno : err);
    }
}

// Before the list: the new folder gets a hard link to every file of the old
// one it does not replace, so that readers find those the moment they swap,
// and the marker. A folder that came into the old one could not follow: the
// commit is refused, as replacing a folder is.
void FileBatch::prepareSwap(int folder)
{
    FolderEntry& f = *m_folders[folder];
    const FileEntry& swap = m_files[f.temp];
    for (const FileEntry& e : m_files)
        if (e.folder == folder)
            f.names.insert(e.name);
    const int oldFd = openFolderAt(m_folders[swap.folder]->fd, swap.name.constData());
    if (oldFd < 0 && errno != ENOENT)
        fail(f.path, "cannot open folder", errno);
    int err = 0;
    QByteArray at;
    eachEntry(oldFd, [&](const dirent& e) {
        if (err)
            return;
        if (entryIs(oldFd, e, S_IFDIR))
            err = EISDIR;
        else if (f.names.contains(nameOf(e)))
            return;
        else if (isBatchEntry(e.d_name))
            err = EBUSY; // another batch came to work in it
        else if (::linkat(oldFd, e.d_name, f.fd, e.d_name, 0) == 0)
            f.names.insert(QByteArray(e.d_name));
        else if (errno != ENOENT)
            err = errno;
        if (err)
            at = QByteArray(e.d_name);
    });
    if (err)
        fail(SafeJoin(f.path, QFile::decodeName(at)), "cannot replace", err);
    const int marker = ::openat(f.fd, markerName(m_token).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (marker < 0)
        fail(f.path, "cannot create temporary file", errno);
    ::close(marker);
}

// Lets go of the folders: their locks go, then the lock files.
void FileBatch::release()
{
    const QByteArray lock = lockName(m_token);
    for (const auto& f : m_folders)
        if (f->lockFd >= 0)
            ::unlinkat(f->fd, lock.constData(), 0);
    m_streams.clear();
    m_folders.clear();
}

void FileBatch::Commit()
{
    if (m_done)
        throw FileError(QString(), QStringLiteral("the file batch is already finished"));
    if (m_folders.empty()) {
        m_done = true;
        return;
    }
    int top = -1;
    try {
        closeStreams(true);
        for (std::size_t i = 0; i < m_folders.size(); ++i)
            if (swapsOld(i))
                prepareSwap(static_cast<int>(i));
        // One flush for the whole job instead of one per file: the data is
        // on disk before the list names it. A flush takes in the whole file
        // system, so folders on one are flushed once.
        std::vector<dev_t> flushed;
        for (const auto& f : m_folders) {
            struct stat st {};
            const bool known = ::fstat(f->fd, &st) == 0;
            if (known && std::find(flushed.begin(), flushed.end(), st.st_dev) != flushed.end())
                continue;
            if (::syncfs(f->fd) != 0)
                fail(f->path, "cannot flush", errno);
            if (known)
                flushed.push_back(st.st_dev);
        }
        top = listFolder();
        // A name that is a folder could never be replaced: refused while
        // nothing has moved yet.
        // A folder made whole replaces only nothing or an empty folder that
        // came meanwhile.
        std::map<int, std::set<QByteArray>> subfolders; // of each folder, read once
        for (const FileEntry& e : m_files) {
            if (e.placement == Placement::InPlace || e.placement == Placement::Exchange)
                continue;
            const int dirFd = m_folders[e.folder]->fd;
            if (e.placement == Placement::Renamed) {
                auto it = subfolders.find(e.folder);
                if (it == subfolders.end()) {
                    std::set<QByteArray> names;
                    if (!subfolderNames(dirFd, names))
                        fail(m_folders[e.folder]->path, "cannot read folder", errno);
                    it = subfolders.emplace(e.folder, std::move(names)).first;
                }
                if (it->second.count(e.name))
                    fail(SafeJoin(m_folders[e.folder]->path, QFile::decodeName(e.name)), "cannot replace", EISDIR);
                continue;
            }
            struct stat st {};
            if (::fstatat(dirFd, e.name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
                continue;
            if (!(S_ISDIR(st.st_mode) && emptyFolder(dirFd, e.name.constData())))
                fail(SafeJoin(m_folders[e.folder]->path, QFile::decodeName(e.name)), "cannot replace",
                     S_ISDIR(st.st_mode) ? ENOTEMPTY : ENOTDIR);
        }
        writeList(top);
    } catch (...) {
        Rollback();
        throw;
    }
    // The list stays with what is not yet done: it is finished by the next
    // batch into these folders or at the next start.
    const auto stop = [this](int folder, const QByteArray& name) {
        const int err = errno;
        const QString path = SafeJoin(m_folders[folder]->path, QFile::decodeName(name));
        m_done = true;
        release();
        fail(path, "cannot replace", err);
    };
    const QByteArray marker = markerName(m_token);
    for (std::size_t i = 0; i < m_files.size(); ++i) {
        const FileEntry& e = m_files[i];
        if (e.placement == Placement::InPlace)
            continue;
        const int dirFd = m_folders[e.folder]->fd;
        if (e.placement == Placement::Exchange ? !exchangeFolders(dirFd, tempName(i), e.name, marker)
                                               : ::renameat(dirFd, tempName(i).constData(), dirFd, e.name.constData()) != 0)
            stop(e.folder, e.name);
    }
    // The old folders are emptied side by side, a thread each: removals in
    // one folder wait for each other and for the disk, in two they do not.
    struct Carry {
        int folder;
        bool done = false;
        int err = 0;
        QByteArray failed;
    };
    std::vector<Carry> carries;
    for (std::size_t i = 0; i < m_folders.size(); ++i)
        if (swapsOld(i))
            carries.push_back({static_cast<int>(i), false, 0, {}});
    const auto carry = [this](Carry& c) {
        const FolderEntry& f = *m_folders[c.folder];
        const FileEntry& swap = m_files[f.temp];
        c.done = carryOver(m_folders[swap.folder]->fd, tempName(f.temp), swap.name, &f.names, c.failed);
        c.err = errno;
    };
    std::vector<std::thread> helpers;
    helpers.reserve(carries.size());
    for (std::size_t k = 1; k < carries.size(); ++k) {
        try {
            helpers.emplace_back(carry, std::ref(carries[k]));
        } catch (const std::system_error&) {
            carry(carries[k]); // no thread to be had: here, then
        }
    }
    if (!carries.empty())
        carry(carries.front());
    for (std::thread& h : helpers)
        h.join();
    std::vector<int> swapped;
    for (const Carry& c : carries) {
        if (!c.done) {
            errno = c.err;
            stop(c.folder, c.failed);
        }
        swapped.push_back(m_folders[c.folder]->fd);
    }
    for (const auto& f : m_folders)
        ::fsync(f->fd); // the new names, before the list goes
    for (const int fd : swapped) { // the swaps are done
        ::unlinkat(fd, marker.constData(), 0);
        ::fsync(fd);
    }
    ::unlinkat(m_folders[top]->fd, listName(m_token).constData(), 0);
    ::fsync(m_folders[top]->fd);
    m_done = true;
    release();
}

void FileBatch::removeTemps(std::size_t from)
{
    for (std::size_t i = from; i < m_files.size(); ++i)
        if (m_files[i].placement != Placement::InPlace) // those go with their folder
            removeTemporary(m_folders[m_files[i].folder]->fd, tempName(i).constData());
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
    release();
    // Folders made by this batch go again when nothing else has come into them.
    for (auto it = m_createdLevels.rbegin(); it != m_createdLevels.rend(); ++it)
        ::rmdir(it->constData());
    m_createdLevels.clear();
}

} // namespace platform
