#include "common/RegularFile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/FileFaults.h"

namespace
{

FileOpening failureOf(int error)
{
    return error == ENOENT ? FileOpening::Missing : FileOpening::Failed;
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
    const auto fail = [&](FileOpening why, int code) {
        opening = why;
        error = code;
        return -1;
    };
    struct stat st {
    };
    // The type first, so that a device is never opened at all.
    if (name.isEmpty())
        return fail(FileOpening::Missing, ENOENT);
    if (::stat(name.constData(), &st) != 0)
        return fail(failureOf(errno), errno);
    if (!S_ISREG(st.st_mode))
        return fail(FileOpening::NotRegular, S_ISDIR(st.st_mode) ? EISDIR : 0);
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

bool IsRegularFile(const QString &path)
{
    struct stat st {
    };
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 &&
           S_ISREG(st.st_mode);
}
