#pragma once
// The Access functions that the system's SQL uses, registered on every SQLite connection with
// Access's meaning: datediff, format, left, right, mid, len, and date()/now() from the program's
// clock. iif is SQLite's own. This file is the one place of that mapping. Also registered:
// qv_trailing_serial(code, bytes) for the numbering, the value of the digits at the end of the
// code after its first `bytes` bytes, or NULL.

#include <QDateTime>
#include <QSqlDatabase>
#include <QString>

struct sqlite3;

void RegisterSqlFunctions(QSqlDatabase &db);

// The SQLite handle under a Qt connection, or null.
sqlite3 *SqliteHandle(QSqlDatabase &db);

// SQLite reads "left(" and "right(" as the start of a join, so the calls of Access's Left and
// Right are renamed to the registered qv_left and qv_right before a statement is prepared.
// Texts in quotes, quoted names and comments are left alone.
QString TranslateAccessSql(const QString &sql);

// True when the connection is in autocommit mode (no transaction open).
bool SqliteAutocommit(QSqlDatabase &db);

struct sqlite3_stmt;
// Binds one value to a statement as its SQLite type, null as Qt's SQL drivers bind it (a null
// variant, text, byte array, date or time); throws AppException on failure.
void SqliteBindValue(sqlite3 *handle, sqlite3_stmt *stmt, int index, const QVariant &value);
// A column of the statement's current row: int (or qlonglong beyond an int), double, QString,
// QByteArray, or an invalid QVariant for NULL.
QVariant SqliteColumnValue(sqlite3_stmt *stmt, int column);

class MemTable;
// Runs a select on the connection's SQLite handle and copies the result into the table.
// Throws AppException with SQLite's message on failure.
void SqliteSelectInto(QSqlDatabase &db, MemTable &table, const QString &sql,
                      const QVariantList &binds);
// The same over a statement prepared by the caller, which resets it afterwards.
void SqliteReadInto(sqlite3 *handle, sqlite3_stmt *stmt, const QVariantList &binds,
                    MemTable &table);
// Adds a column of the statement's current row to the row being loaded or made in the table
// (MemTable::beginLoadedRow, beginInsertedRow), stored as SqliteReadInto stores it.
void SqliteAddColumnValue(MemTable &table, sqlite3_stmt *stmt, int column);

// Access's DateDiff: boundaries of the interval crossed from d1 to d2 ("yyyy", "q", "m", "y",
// "d", "w", "ww", "h", "n", "s"); weeks start on Sunday. Only the calendar date and the time of
// day of d1 and d2 count, never their time zones.
qint64 AccessDateDiff(const QString &interval, const QDateTime &d1, const QDateTime &d2);

// Access's Format of a date with a pattern of yyyy, yy, y, q, mm, m, dd, d, ww, w, hh, h, nn, n,
// ss, s; m or mm right after an hour means minutes; "\x" and "..." are literal.
QString AccessFormatDate(const QDateTime &value, const QString &pattern);

// Access's Format of a number with a pattern of 0 # . , % (e.g. "0.00", "#,##0.00", "0000",
// "0%"), rounded half away from zero on the decimal value of 15 significant digits.
QString AccessFormatNumber(double value, const QString &pattern);
// True when the pattern is a number pattern that AccessFormatNumber understands.
bool IsAccessNumberPattern(const QString &pattern);
