#pragma once

#include <QByteArray>
#include <QString>
#include <stdexcept>
#include <string>

namespace platform {

// Raised for any file-system failure; the message names the path and the reason.
class FileError : public std::runtime_error
{
public:
    FileError(const QString& path, const QString& reason);

    const QString& path() const noexcept { return path_; }
    const QString& reason() const noexcept { return reason_; }

private:
    QString path_;
    QString reason_;
};

bool FileExists(const QString& path);       // a regular file (not a folder)
// Writes every byte to an open descriptor, going on after interruptions.
bool WriteAll(int fd, const char* data, qsizetype size);
bool DirectoryExists(const QString& path);
bool ForceDirectories(const QString& path); // creates every missing level

// Replaces the file in one step: a reader sees either the old or the new
// contents, never a partial file. Throws FileError and leaves the old file.
// The first write into a folder in a process also finishes or removes what
// killed writers left there (RecoverFolder).
void WriteFileWhole(const QString& path, const QByteArray& data);

// folder + "/" + name, refusing any name that could leave the folder.
QString SafeJoin(const QString& folder, const QString& name);

// Advisory lock on a file, held for as long as this object owns it.
class SingleInstanceLock
{
public:
    SingleInstanceLock() = default;
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // False when another holder has the lock or the file cannot be opened.
    bool Acquire(const QString& path);
    void Release();
    bool IsHeld() const noexcept { return fd_ >= 0; }

private:
    int fd_ = -1;
};

} // namespace platform
