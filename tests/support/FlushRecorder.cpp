#include "FlushRecorder.h"

#include "common/DiskSync.h"

#include <QFile>
#include <QFileInfo>

#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

long long modifiedNs(const struct stat &info)
{
    return info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
}

QStringList namesIn(int folder)
{
    QStringList names;
    const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR *entries = listing < 0 ? nullptr : ::fdopendir(listing);
    if (!entries) {
        if (listing >= 0)
            ::close(listing);
        return names;
    }
    while (const dirent *entry = ::readdir(entries))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names << QFile::decodeName(entry->d_name);
    ::closedir(entries);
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
    for (const Flush &flush : flushes_)
        if (flush.device == folder.st_dev && flush.inode == folder.st_ino &&
            flush.names.contains(entry.fileName()) && !(beforeWork && flush.workExisted))
            return true;
    return false;
}
