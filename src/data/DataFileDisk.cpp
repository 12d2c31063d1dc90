#include "data/DataFileDisk.h"

#include "common/FailureReasons.h"
#include "common/WholeFile.h"

#include <QFile>
#include <QFileInfo>

#include <sqlite3.h>

#include <cerrno>

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace
{

// SQLite grows a -shm by regions of 32 KiB, the first as the file opens: a disk with less room
// than that cannot take the open of a data file nor many pages of its -wal.
constexpr qint64 ShmRegionBytes = 32 * 1024;

// Whether a failure of the code may lie with the disk.
bool diskMayCause(int code)
{
    switch (code & 0xFF) {
    case SQLITE_IOERR:
    case SQLITE_CANTOPEN:
    case SQLITE_FULL:
    case SQLITE_READONLY:
        return true;
    default:
        return false;
    }
}

// The file the failed call could not make or grow: the -shm where SQLite says its shared memory
// failed (it is made, and grown by a region at a time, as the file opens); else the -wal where
// one is there, which takes every write of a file in WAL mode (the data file grows only in a
// checkpoint); else the data file itself.
QString unfinishedFile(const QString &dataFile, int code)
{
    switch (code) {
    case SQLITE_IOERR_SHMOPEN:
    case SQLITE_IOERR_SHMSIZE:
    case SQLITE_IOERR_SHMMAP:
    case SQLITE_IOERR_SHMLOCK:
        return dataFile + QLatin1String("-shm");
    default:
        break;
    }
    const QString wal = dataFile + QLatin1String("-wal");
    struct stat info {
    };
    return ::lstat(QFile::encodeName(wal).constData(), &info) == 0 ? wal : dataFile;
}

} // namespace

QString DataFileDiskFault::text() const
{
    return WriteFailureText(file, FileErrorText(error));
}

DataFileDiskFault FindDataFileDiskFault(const QString &dataFile, int code, int systemError)
{
    if (dataFile.isEmpty() || !diskMayCause(code))
        return {};
    struct statvfs disk {
    };
    const QString folder = QFileInfo(dataFile).absolutePath();
    if (::statvfs(QFile::encodeName(folder).constData(), &disk) != 0)
        return {};
    // A read-only mount first: it may show no free room at all.
    if ((disk.f_flag & ST_RDONLY) != 0)
        return {EROFS, unfinishedFile(dataFile, code)};
    // A file SQLite may not write on a disk that may be written is the file's own mode.
    if ((code & 0xFF) == SQLITE_READONLY)
        return {};
    const qint64 room = qint64(disk.f_bavail) * qint64(disk.f_frsize);
    if (IsDiskFullError(systemError) || (code & 0xFF) == SQLITE_FULL || room < ShmRegionBytes)
        return {ENOSPC, unfinishedFile(dataFile, code)};
    return {};
}

DataFileDiskFault FindDataFileDiskFault(sqlite3 *handle)
{
    if (!handle)
        return {};
    const char *file = sqlite3_db_filename(handle, "main");
    return FindDataFileDiskFault(file ? QFile::decodeName(file) : QString(),
                                 sqlite3_extended_errcode(handle), sqlite3_system_errno(handle));
}
