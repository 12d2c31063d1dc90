#pragma once
// A plain SQLite connection of its own on one file, apart from the connections the threads keep
// (Connections.h), for work on a file as a whole: copies, checks, compaction, restore. Closed
// when destroyed. SQLite keeps the process's locks on a file that other connections of the
// process still use, so opening and closing one beside them drops none of theirs.

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <optional>

struct sqlite3;

class SqliteFile
{
  public:
    // Opens the file with the sqlite3_open_v2 flags; a busy file is waited for up to busyMs. A file
    // no connection may use in a group share (MakeSqliteCompanions) is not opened.
    SqliteFile(const QString &path, int flags, int busyMs = 10000);
    ~SqliteFile();
    SqliteFile(const SqliteFile &) = delete;
    SqliteFile &operator=(const SqliteFile &) = delete;

    bool ok() const { return rc_ == 0; }
    // sqlite3_open_v2's result, SQLITE_CANTOPEN where the file was refused before it.
    int openResult() const { return rc_; }
    sqlite3 *handle() const { return db_; }
    // The reason of the last failure, in the words a clerk reads (DatabaseFailureText); where a
    // file of the data file's is found unusable now (a link put at a companion's name since the
    // open, MakeSqliteCompanions), what is found there.
    QString error() const;

    // How long a step waits for a lock another connection holds. The lock is tried again every
    // millisecond, so that a gap between another copy's writes, however short, lets the step in.
    void setBusyWait(int ms);

    // Runs statements that return no rows; answers SQLite's result code.
    int exec(const QString &sql);
    // The first column of the first row of a statement as text; empty when there is none.
    QString text(const QString &sql);
    // The first column of every row of a statement as texts; nothing when the statement fails
    // (sqlite3_errcode of the handle tells why).
    std::optional<QStringList> texts(const QString &sql);

  private:
    static int retryWhileBusy(void *self, int attempt);

    QString path_;
    sqlite3 *db_ = nullptr;
    int rc_ = 1;
    QString refusal_; // why the file was not opened, where it was refused
    int busyMs_ = 0;
    qint64 busySinceMs_ = 0; // the steady clock when the current wait began
};
