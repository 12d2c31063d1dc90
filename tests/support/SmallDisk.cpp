/*
 * Mounts a small tmpfs over a temporary folder and sets its free room with one filler file, sized
 * from what statvfs reports at that moment.
 */
#include "SmallDisk.h"

#include <QByteArray>
#include <QFile>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

SmallDisk::SmallDisk(qint64 size)
{
    const QByteArray where = QFile::encodeName(folder_.path());
    const QByteArray options = "size=" + QByteArray::number(size) + ",mode=0700";
    mounted_ = ::mount("tmpfs", where.constData(), "tmpfs", MS_NOSUID | MS_NODEV,
                       options.constData()) == 0;
}

SmallDisk::~SmallDisk()
{
    // Runs before folder_ deletes its directory, which could not go while it is a mount point.
    if (mounted_)
        ::umount2(QFile::encodeName(folder_.path()).constData(), MNT_DETACH);
}

qint64 SmallDisk::freeBytes() const
{
    struct statvfs disk {
    };
    if (::statvfs(QFile::encodeName(folder_.path()).constData(), &disk) != 0)
        return -1;
    return qint64(disk.f_bavail) * qint64(disk.f_frsize);
}

bool SmallDisk::leaveRoom(qint64 bytes)
{
    lift();
    // With the old filler gone, 1000000 bytes free and 4096 asked for give a filler of 995904.
    const qint64 taken = freeBytes() - bytes;
    // Unmounted, the filler would eat the disk that holds the temporary folder.
    if (!mounted_ || taken < 0)
        return false;
    if (taken == 0)
        return true;
    const int fd = ::open(QFile::encodeName(file(fillerName())).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Reserves real blocks; a sparse file would leave the free space unchanged.
    const bool filled = fd >= 0 && ::posix_fallocate(fd, 0, off_t(taken)) == 0;
    if (fd >= 0)
        ::close(fd);
    return filled;
}

void SmallDisk::lift()
{
    QFile::remove(file(fillerName()));
}
