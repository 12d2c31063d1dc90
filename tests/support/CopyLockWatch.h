#pragma once
// Watches the write lock of a data file while the attachment copies of a save run: a copy that
// runs under the lock keeps every other writer of the file waiting for as long as it takes.

#include <QString>

#include <sqlite3.h>

#include "data/AttachmentStaging.h"

// True when some connection holds the write lock of the file: a connection of our own cannot
// begin a write transaction at once.
inline bool WriteLockHeld(const QString &file)
{
    sqlite3 *db = nullptr;
    if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    sqlite3_busy_timeout(db, 0);
    const int rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK)
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc == SQLITE_BUSY;
}

// Counts the copies that start while it lives, and those among them that start under the write
// lock of the data file.
class CopyLockWatch
{
  public:
    explicit CopyLockWatch(QString dataFile) : dataFile_(std::move(dataFile))
    {
        StagingCopyHook = [this](const QString &) {
            ++copies;
            if (WriteLockHeld(dataFile_))
                ++lockedCopies;
        };
    }
    ~CopyLockWatch() { StagingCopyHook = {}; }
    CopyLockWatch(const CopyLockWatch &) = delete;
    CopyLockWatch &operator=(const CopyLockWatch &) = delete;

    int copies = 0;
    int lockedCopies = 0;

  private:
    QString dataFile_;
};
