#pragma once
// What the disk of a data file shows where a call of SQLite's on the file failed for a cause a
// disk can hold (an I/O error, a file that cannot be opened or written, no room): a read-only
// mount, or a disk without room. SQLite's code alone says "disk I/O error" for a full disk as
// for a damaged one, and "unable to open" for a read-only mount, so the disk is looked at when
// the failure is met (statvfs: its read-only flag, its free space) along with the system's error
// of the failed call, and the file named is the one that could not be made or grown.

#include <QString>

struct sqlite3;

struct DataFileDiskFault {
    // EROFS for a read-only mount, ENOSPC for a disk without room, 0 where the disk shows neither.
    int error = 0;
    // The file that could not be made or grown: the -shm where its shared memory failed, else
    // the -wal where there is one (a file in WAL mode writes there), else the data file.
    QString file;

    explicit operator bool() const { return error != 0; }
    // "无法写入文件：<file>（磁盘空间不足）" or "无法写入文件：<file>（磁盘只读，不能写入）".
    QString text() const;
};

// The fault of a failure of SQLite's (extended) result code on the data file, with the system's
// error of the failed call (sqlite3_system_errno, 0 where none is known). None for a code a disk
// cannot cause (a busy file, damage, a statement's own error).
DataFileDiskFault FindDataFileDiskFault(const QString &dataFile, int code, int systemError);
// The same for the last failure on the connection, on its main file.
DataFileDiskFault FindDataFileDiskFault(sqlite3 *handle);
