#include "common/DiskSync.h"

#include "common/Descriptor.h"
#include "common/Folders.h"

#include <QByteArrayList>
#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

std::function<void(int fd)> DiskSyncHook;

namespace
{

// The names of the regular files in the folder, links not followed.
QByteArrayList regularFilesIn(int folder, int *error)
{
    QByteArrayList names;
    for (const QByteArray &name : NamesInFolder(folder, error)) {
        struct stat info {
        };
        if (::fstatat(folder, name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode))
            names << name;
    }
    return names;
}

Descriptor openFileIn(int folder, const QByteArray &name)
{
    return Descriptor(
        ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
}

} // namespace

int SyncToDisk(int fd)
{
    if (::fsync(fd) != 0 && errno != EINVAL && errno != EROFS && errno != ENOTSUP)
        return errno;
    if (DiskSyncHook)
        DiskSyncHook(fd);
    return 0;
}

int SyncFilesInFolder(int folder, QString *failedName)
{
    int error = 0;
    const QByteArrayList names = regularFilesIn(folder, &error);
    if (error != 0)
        return error;
    // First every file's writing is started, then each is waited for: the file system allocates
    // and writes them together, and the later flushes find their files on the disk already.
    for (const QByteArray &name : names)
        if (const Descriptor file = openFileIn(folder, name); file.fd() >= 0)
            ::sync_file_range(file.fd(), 0, 0, SYNC_FILE_RANGE_WRITE);
    for (const QByteArray &name : names) {
        const Descriptor file = openFileIn(folder, name);
        error = file.fd() < 0 ? errno : SyncToDisk(file.fd());
        if (error != 0) {
            if (failedName)
                *failedName = QFile::decodeName(name);
            return error;
        }
    }
    return SyncToDisk(folder);
}
