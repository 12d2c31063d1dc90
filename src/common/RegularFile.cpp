#include "common/RegularFile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Descriptor.h"
#include "common/FileFaults.h"

namespace
{

FileOpening failureOf(int error)
{
    return error == ENOENT ? FileOpening::Missing : FileOpening::Failed;
}

// What the path's status tells an open for reading: Opened for a regular file, `info` then
// holding its status.
FileOpening statusOf(const QByteArray &name, struct stat &info, int &error)
{
    error = 0;
    if (name.isEmpty()) {
        error = ENOENT;
        return FileOpening::Missing;
    }
    if (::stat(name.constData(), &info) != 0) {
        error = errno;
        return failureOf(error);
    }
    if (!S_ISREG(info.st_mode)) {
        error = S_ISDIR(info.st_mode) ? EISDIR : 0;
        return FileOpening::NotRegular;
    }
    return FileOpening::Opened;
}

} // namespace

int KeepRegularFileDescriptor(int fd, struct stat &info, FileOpening &opening, int &error)
{
    const auto refuse = [&](FileOpening why, int code) {
        if (fd >= 0)
            ::close(fd);
        opening = why;
        error = code;
        return -1;
    };
    if (fd < 0)
        return refuse(failureOf(errno), errno);
    if (::fstat(fd, &info) != 0)
        return refuse(FileOpening::Failed, errno);
    if (!S_ISREG(info.st_mode))
        return refuse(FileOpening::NotRegular, S_ISDIR(info.st_mode) ? EISDIR : 0);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    opening = FileOpening::Opened;
    error = 0;
    return fd;
}

int OpenRegularFileDescriptor(const QString &path, FileOpening &opening, int &error)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st {
    };
    // The type first, so that a device is never opened at all.
    opening = statusOf(name, st, error);
    if (opening != FileOpening::Opened)
        return -1;
    // Should the name have become a pipe meanwhile, this open does not wait for a writer, and
    // the descriptor's own type tells before anything is read.
    return KeepRegularFileDescriptor(
        ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), st, opening, error);
}

QString FileOpeningFailure(FileOpening opening, int error)
{
    switch (opening) {
    case FileOpening::Opened:
        return {};
    case FileOpening::NotRegular:
        // A folder is named as such; a pipe, socket or device is no regular file.
        return error == EISDIR ? FileFaultText(FileFault::System, EISDIR)
                               : FileFaultText(FileFault::NotRegular);
    case FileOpening::Missing:
    case FileOpening::Failed:
        break;
    }
    return FileFaultText(FileFault::System, error);
}

QString CannotOpenFileText(const QString &path, const QString &reason)
{
    return QStringLiteral("无法打开文件：%1（%2）").arg(path, reason);
}

QString UnreadableFileText(const QString &path, FileOpening opening, int error)
{
    if (opening == FileOpening::Opened || opening == FileOpening::Missing)
        return {};
    return CannotOpenFileText(path, FileOpeningFailure(opening, error));
}

QString UnreadableFileText(const QString &path)
{
    // Only the open tells whether the user may read the file (its modes, its folders, an access
    // list); it is made as every read makes it, and closed at once.
    FileOpening opening = FileOpening::Opened;
    int error = 0;
    const Descriptor file(OpenRegularFileDescriptor(path, opening, error));
    // A name that is there but leads to nothing (a link to a file gone) was chosen as a file:
    // there is no file to take.
    struct stat name {
    };
    if (opening == FileOpening::Missing && ::lstat(QFile::encodeName(path).constData(), &name) == 0)
        return CannotOpenFileText(path, FileOpeningFailure(FileOpening::Failed, ENOENT));
    return UnreadableFileText(path, opening, error);
}

FileOpening OpenRegularFile(QFile &file, QIODevice::OpenMode extraMode)
{
    FileOpening opening = FileOpening::Opened;
    int error = 0;
    const int fd = OpenRegularFileDescriptor(file.fileName(), opening, error);
    if (fd < 0) {
        errno = error;
        return opening;
    }
    if (!file.open(fd, QIODevice::ReadOnly | extraMode, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        errno = EIO;
        return FileOpening::Failed;
    }
    return FileOpening::Opened;
}

QString OpenChosenFile(QFile &file, QIODevice::OpenMode extraMode)
{
    const FileOpening opening = OpenRegularFile(file, extraMode);
    if (opening == FileOpening::Opened)
        return {};
    return FileOpeningFailure(opening, errno);
}

bool IsRegularFile(const QByteArray &nativePath)
{
    struct stat info {
    };
    int error = 0;
    return statusOf(nativePath, info, error) == FileOpening::Opened;
}

bool IsRegularFile(const QString &path)
{
    return IsRegularFile(QFile::encodeName(path));
}
