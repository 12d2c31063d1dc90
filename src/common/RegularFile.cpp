#include "common/RegularFile.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

FileOpening failureOf(int error)
{
    return error == ENOENT ? FileOpening::Missing : FileOpening::Failed;
}

} // namespace

FileOpening OpenRegularFile(QFile &file)
{
    const QByteArray path = QFile::encodeName(file.fileName());
    struct stat st {
    };
    // The type first, so that a device is never opened at all.
    if (path.isEmpty() || ::stat(path.constData(), &st) != 0)
        return failureOf(path.isEmpty() ? ENOENT : errno);
    if (!S_ISREG(st.st_mode))
        return FileOpening::NotRegular;
    // Should the name have become a pipe meanwhile, this open does not wait for a writer, and
    // the descriptor's own type tells.
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return failureOf(errno);
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return FileOpening::NotRegular;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return FileOpening::Failed;
    }
    return FileOpening::Opened;
}

bool IsRegularFile(const QString &path)
{
    struct stat st {
    };
    return !path.isEmpty() && ::stat(QFile::encodeName(path).constData(), &st) == 0 &&
           S_ISREG(st.st_mode);
}
