/*
 * Keeps a snapshot of each descriptor that reaches DiskSyncHook, and answers questions about a
 * path by matching device and inode against those snapshots. The constructor installs the hook and
 * the destructor clears it, so two recorders must not overlap. The mutex guards the list between
 * recording and asking.
 */
#include "FlushRecorder.h"

#include "common/DiskSync.h"
#include "common/Folders.h"

#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace
{

long long modifiedNs(const struct stat &info)
{
    return info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
}

QStringList namesIn(int folder)
{
    QStringList names;
    for (const QByteArray &name : NamesInFolder(folder))
        names << QFile::decodeName(name);
    return names;
}

} // namespace

FlushRecorder::FlushRecorder(std::function<bool()> workExists) : workExists_(std::move(workExists))
{
    DiskSyncHook = [this](int fd) { record(fd); };
}

FlushRecorder::~FlushRecorder()
{
    DiskSyncHook = nullptr;
}

void FlushRecorder::record(int fd)
{
    struct stat info {
    };
    if (::fstat(fd, &info) != 0)
        return;
    Flush flush;
    flush.device = info.st_dev;
    flush.inode = info.st_ino;
    flush.folder = S_ISDIR(info.st_mode);
    flush.size = info.st_size;
    flush.modifiedNs = modifiedNs(info);
    if (flush.folder)
        flush.names = namesIn(fd);
    // Asked before the mutex is taken, so the question may itself call fileOnDisk or nameOnDisk
    // without a deadlock.
    flush.workExisted = workExists_ && workExists_();
    const std::lock_guard lock(mutex_);
    flushes_.push_back(std::move(flush));
}

bool FlushRecorder::fileOnDisk(const QString &path, bool beforeWork) const
{
    struct stat info {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return false;
    const std::lock_guard lock(mutex_);
    // A rename keeps the inode, so a file flushed under a temporary name counts under its final
    // one; a later write that changes size or time ends the match.
    for (const Flush &flush : flushes_)
        if (flush.device == info.st_dev && flush.inode == info.st_ino &&
            flush.size == info.st_size && flush.modifiedNs == modifiedNs(info) &&
            !(beforeWork && flush.workExisted))
            return true;
    return false;
}

bool FlushRecorder::nameOnDisk(const QString &path, bool beforeWork) const
{
    const QFileInfo entry(path);
    struct stat folder {
    };
    if (::stat(QFile::encodeName(entry.absolutePath()).constData(), &folder) != 0)
        return false;
    const std::lock_guard lock(mutex_);
    // The folder's own time is not compared: entries added later do not undo a flush that held
    // this name.
    for (const Flush &flush : flushes_)
        if (flush.device == folder.st_dev && flush.inode == folder.st_ino &&
            flush.names.contains(entry.fileName()) && !(beforeWork && flush.workExisted))
            return true;
    return false;
}
