#pragma once
// Names met in a saved bill added to the simple dictionaries (units, payment methods, approval
// advice) when missing.

#include <QString>

class DbConnection;

// Adds a row (next key of the table from xt_tablekey, the name, its pinyin initials) to the
// dictionary table when no row carries the name; the name is used as it is, without trimming.
// Runs on the caller's connection inside its transaction, under a savepoint of its own: a failure
// leaves no row and no raised counter, is logged with the tag "B_10009" and is swallowed (unless
// SQLite ended the caller's transaction, see RunLoggedUnderSavepoint). The table and its key
// column are constants of the caller.
void EnsureLookupEntry(const QString &name, DbConnection &conn, const QString &table,
                       const QString &keyColumn);
