#pragma once
// The reasons of failed SQLite calls in the words a clerk reads, chosen by SQLite's result code:
// the data file held by another program (busy, locked), read-only, on a full disk, unreadable
// (an I/O error), not to be opened, not a data file, damaged; a failure a disk can cause is said
// by what the disk shows where the connection is known (data/DataFileDisk.h). Other codes, the
// errors of a statement itself ("no such table", a constraint), keep SQLite's own text. For the
// causes said in Chinese SQLite's text goes to the error log with its code ("[Db_10000] database is
// locked (SQLITE_BUSY, 5)"), where whoever looks after the installation reads it.

#include "common/AppException.h"

#include <QString>

class QSqlError;
struct sqlite3;

// The words of a result code (primary or extended), empty for a code said in SQLite's text.
QString DatabaseReasonText(int code);

// The reason of the last failure on the connection; its code and SQLite's text are logged when it
// is said in Chinese. Where the disk of the connection's file shows the cause of a failure a disk
// can cause (a read-only mount, no room: data/DataFileDisk.h), that is said in place of the
// code's words, naming the file that could not be made or grown ("无法写入文件：<file>（磁盘空间
// 不足）").
QString DatabaseFailureText(sqlite3 *handle);
// The same for a failure a code and SQLite's text describe (sqlite3_errstr for a code alone).
QString DatabaseFailureText(int code, const QString &sqliteText);
// The same for a failure of Qt's SQLite driver, from its native code and SQLite's text; the disk
// is looked at where the connection (handle) is given.
QString DatabaseFailureText(const QSqlError &error, sqlite3 *handle = nullptr);

// A failed SQLite call as the data layer throws it: the reason in the words above, and the kind
// of the failure for the callers that answer by it.
class DatabaseFailure : public AppException
{
  public:
    // The last failure on the connection.
    explicit DatabaseFailure(sqlite3 *handle);
    // A failure of Qt's SQLite driver on the connection (handle; nullptr where none is open).
    DatabaseFailure(const QSqlError &error, sqlite3 *handle);
    // The file had no room to grow: SQLite's SQLITE_FULL, or an I/O error the system gave for
    // want of room (ENOSPC, EDQUOT, EFBIG), as when its -wal or -shm cannot grow.
    bool diskFull() const { return diskFull_; }
    // SQLite found the file damaged (SQLITE_CORRUPT), or no data file at all (SQLITE_NOTADB).
    bool damaged() const;
    // Another program holds the file (SQLITE_BUSY, SQLITE_LOCKED).
    bool busy() const;

  private:
    bool diskFull_ = false;
    int primaryCode_ = 0; // SQLite's primary result code
};
