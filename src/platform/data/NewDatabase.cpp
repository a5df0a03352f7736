#include "platform/data/NewDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QScopeGuard>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

namespace {

QString creatingName(const QString &database, qint64 pid)
{
    const QFileInfo info(database);
    return QStringLiteral("%1/.%2.%3.creating").arg(info.absolutePath(), info.fileName()).arg(pid);
}

// Removes what a process killed while creating left behind: the process is
// gone and no engine has the file open.
void removeAbandoned(const QString &database)
{
    const QFileInfo info(database);
    const QRegularExpression name(
        QStringLiteral("^\\.%1\\.(\\d{1,10})\\.creating$").arg(QRegularExpression::escape(info.fileName())));
    const QDir folder(info.absolutePath());
    for (const QString &entry : folder.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        const QRegularExpressionMatch m = name.match(entry);
        if (!m.hasMatch())
            continue;
        const pid_t pid = static_cast<pid_t>(m.captured(1).toLongLong());
        if (pid <= 0 || pid == ::getpid() || ::kill(pid, 0) == 0 || errno == EPERM)
            continue;
        const QByteArray path = QFile::encodeName(folder.filePath(entry));
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
        ::close(fd);
    }
}

// Moves the file to a name that must not exist yet; false with errno set
// when it does or the move failed, the file staying where it was.
bool moveIntoFreePlace(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without that kind of rename: a new link fails just as
    // surely when the name is taken.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

} // namespace

bool CreateDatabaseWhole(const ConnectionParams &params, const std::function<void(Connection &)> &fill)
{
    removeAbandoned(params.database);
    ConnectionParams creating = params;
    creating.database = creatingName(params.database, QCoreApplication::applicationPid());
    const QByteArray hidden = QFile::encodeName(creating.database);
    const auto drop = qScopeGuard([&] { ::unlink(hidden.constData()); });
    try {
        Connection::createDatabase(creating);
        if (fill) {
            Connection connection;
            connection.params() = creating;
            connection.open();
            fill(connection);
            connection.close();
        }
    } catch (const DatabaseError &e) {
        QString message = e.message();
        throw DatabaseError(message.replace(creating.database, params.database), e.sqlCode(), e.engineCodes(),
                            e.kind());
    }
    if (moveIntoFreePlace(hidden, QFile::encodeName(params.database)))
        return true;
    const int error = errno;
    if (error == EEXIST)
        return false;
    throw DatabaseError(QStringLiteral("Cannot create the database %1 (%2).")
                            .arg(params.database, QString::fromLocal8Bit(std::strerror(error))));
}

} // namespace platform
