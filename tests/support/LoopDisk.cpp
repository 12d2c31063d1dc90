/*
 * Builds an ext4 image in a temporary folder, mounts it through the system's tools, and can swap
 * it for a copy of itself. Each step of the constructor depends on the one before, and a failure
 * leaves mounted_ false. A test calls takeCut() while the disk is mounted and then mountCut(),
 * which puts the copy at the same path.
 */
#include "LoopDisk.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

namespace
{

// A program that cannot be started, runs over a minute, crashes or exits with another code than 0
// counts as failed.
bool run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    return process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

} // namespace

LoopDisk::LoopDisk(int megabytes)
{
    if (::geteuid() != 0 || !work_.isValid())
        return;
    QFile backing(workFile("disk.img"));
    // Widened before the shift, since 2048 << 20 would overflow an int.
    if (!backing.open(QIODevice::WriteOnly) || !backing.resize(qint64(megabytes) << 20))
        return;
    backing.close();
    // Root's tools may lie outside a test's PATH.
    QString mkfs = QStandardPaths::findExecutable(QStringLiteral("mkfs.ext4"));
    if (mkfs.isEmpty())
        mkfs = QStandardPaths::findExecutable(
            QStringLiteral("mkfs.ext4"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    if (!mkfs.isEmpty() && run(mkfs, {QStringLiteral("-q"), backing.fileName()}))
        mount(backing.fileName());
}

LoopDisk::~LoopDisk()
{
    // Runs before work_ is destroyed, so the temporary folder is removed only after the unmount.
    unmount();
}

bool LoopDisk::mount(const QString &image)
{
    mounted_ =
        QDir().mkpath(path()) &&
        run(QStringLiteral("mount"), {QStringLiteral("-o"), QStringLiteral("loop"),
                                      QStringLiteral("-t"), QStringLiteral("ext4"), image, path()});
    return mounted_;
}

void LoopDisk::unmount()
{
    if (!mounted_)
        return;
    mounted_ = false;
    // A plain unmount fails while a file on the disk is open; MNT_DETACH then takes the mount out
    // of the tree at once and finishes when its last user is gone.
    const QByteArray where = QFile::encodeName(path());
    // The loop device goes with the last use of the mount (mount -o loop sets it to clear itself).
    if (::umount2(where.constData(), 0) != 0)
        ::umount2(where.constData(), MNT_DETACH);
}

bool LoopDisk::settle() const
{
    // syncfs takes any descriptor on the file system, so its root folder will do.
    const int fd = ::open(QFile::encodeName(path()).constData(), O_RDONLY | O_DIRECTORY);
    const bool synced = fd >= 0 && ::syncfs(fd) == 0;
    if (fd >= 0)
        ::close(fd);
    return synced;
}

bool LoopDisk::takeCut()
{
    // Read through the backing file's own pages: what the loop device has written to it so far.
    QFile from(workFile("disk.img"));
    QFile to(workFile("cut.img"));
    if (!mounted_ || !from.open(QIODevice::ReadOnly) || !to.open(QIODevice::WriteOnly))
        return false;
    QByteArray block;
    // read() gives an empty block at the end and on an error alike, hence the check of error()
    // afterwards.
    while (!(block = from.read(1 << 20)).isEmpty())
        if (to.write(block) != block.size())
            return false;
    return from.error() == QFileDevice::NoError && to.flush();
}

bool LoopDisk::mountCut()
{
    unmount();
    return QFileInfo::exists(workFile("cut.img")) && mount(workFile("cut.img"));
}
