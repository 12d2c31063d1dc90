#pragma once
// A write transaction on the data file, held by a SQLite connection of its own until destroyed
// (then rolled back), as another copy of the program holds one in a long write: every other
// writer of the file waits for it, in this process as in others.

#include <QString>

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "common/Globals.h"
#include "data/Connections.h"

class WriteHeldElsewhere
{
  public:
    explicit WriteHeldElsewhere(const QString &statement,
                                const QString &file = ConnectionDefFile(DataConnectionDefName))
    {
        EXPECT_EQ(sqlite3_open_v2(file.toUtf8().constData(), &db_, SQLITE_OPEN_READWRITE, nullptr),
                  SQLITE_OK);
        sqlite3_busy_timeout(db_, 10000);
        const QByteArray sql = "BEGIN IMMEDIATE;" + statement.toUtf8();
        EXPECT_EQ(sqlite3_exec(db_, sql.constData(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db_);
    }
    ~WriteHeldElsewhere()
    {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    WriteHeldElsewhere(const WriteHeldElsewhere &) = delete;
    WriteHeldElsewhere &operator=(const WriteHeldElsewhere &) = delete;

    // The connection, for a test that commits the write itself.
    sqlite3 *handle() const { return db_; }

  private:
    sqlite3 *db_ = nullptr;
};
