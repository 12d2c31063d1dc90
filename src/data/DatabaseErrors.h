#pragma once
// The reasons of failed SQLite calls in the words a clerk reads, chosen by SQLite's result code:
// the data file held by another program (busy, locked), read-only, on a full disk, unreadable
// (an I/O error), not to be opened, not a data file, damaged. Other codes, the errors of a
// statement itself ("no such table", a constraint), keep SQLite's own text. For the causes said
// in Chinese SQLite's text goes to the error log with its code ("[Db_10000] database is locked
// (SQLITE_BUSY, 5)"), where whoever looks after the installation reads it.

#include <QString>

class QSqlError;
struct sqlite3;

// The words of a result code (primary or extended), empty for a code said in SQLite's text.
QString DatabaseReasonText(int code);

// The reason of the last failure on the connection; its code and SQLite's text are logged when it
// is said in Chinese.
QString DatabaseFailureText(sqlite3 *handle);
// The same for a failure a code and SQLite's text describe (sqlite3_errstr for a code alone).
QString DatabaseFailureText(int code, const QString &sqliteText);
// The same for a failure of Qt's SQLite driver, from its native code and SQLite's text.
QString DatabaseFailureText(const QSqlError &error);
