#pragma once
// Reading the data file into memory tables, quoting text for SQL, table keys, and the
// duplicate-checked insert, update and delete of single rows.

#include "common/AppException.h"
#include "common/MemTable.h"
#include "data/ReadFailure.h"

#include <QSqlQuery>
#include <QString>

#include <functional>

class DbConnection;
struct sqlite3_stmt;

// The text with every apostrophe doubled; the caller writes the enclosing apostrophes.
QString QuoteSqlText(const QString &text);
// The text as an SQL literal: between apostrophes, its own apostrophes doubled.
QString SqlTextLiteral(const QString &text);
// The same literal appended to a text.
void AppendSqlTextLiteral(QString &out, const QString &text);

// Every read below answers what stopped it by kind (ReadFailure: damaged, busy, full, other, with
// what the window says), so that no caller shows a failed read as an empty result; a read that
// worked answers ReadFailureKind::None. A failure also writes one "A_10000" entry with the SQL
// text.

// Mode 0: every row; mode 1: page pageNumber of PageSize rows (a PageSize below 1 counts as
// 30); mode 2: that page without counting the rows of every page (CountQueryRecords counts
// them). Sets QueryRecordCount and QueryPageCount of the calling thread (0 in mode 2). A failure
// leaves the table closed and both counters 0.
ReadFailure OpenQueryIntoTable(MemTable &table, int mode, const QString &tableExpr,
                               const QString &fields, const QString &order, const QString &keyField,
                               int pageNumber, const QString &condition);
// The same as mode 0.
ReadFailure OpenQueryIntoTable(MemTable &table, const QString &tableExpr, const QString &fields,
                               const QString &order, const QString &keyField,
                               const QString &condition);
// The count of mode 1: the rows of every page of the condition, and the pages they make, into
// QueryRecordCount and QueryPageCount; both are 0 when it fails.
ReadFailure CountQueryRecords(const QString &tableExpr, const QString &condition);
// The rows of a page: PageSize, or 30 when it is below 1.
int EffectivePageSize();

// Runs one select on a definition and copies its rows into the table (no counters); a failure
// leaves the table closed.
ReadFailure QueryIntoTable(MemTable &table, const QString &connectionDefName, const QString &sql,
                           const QVariantList &binds = {});

// Runs one select on the data file and hands its rows in turn to `read`, straight from SQLite
// (DbConnection::readEachRow). A failure may come after some rows were handed over.
ReadFailure ReadDataRows(const QString &sql, const QVariantList &binds,
                         const std::function<void(sqlite3_stmt *)> &read);

// Copies the rows of an executed select into the table, replacing its structure and rows.
void FillMemTable(MemTable &table, QSqlQuery &query);

// The where clause: "where " + condition, or "where 1=1" for an empty condition.
QString WhereClause(const QString &condition);

// Raises the counter of a table in xt_tablekey inside the caller's transaction and answers the
// new key (1 for a table without a counter row). Throws AppException on failure.
int TableKeyGenerator(DbConnection &conn, const QString &tableName);
// Raises the counter by count in one step and answers the first of the count new keys, the
// same keys that count calls of TableKeyGenerator would give. Throws AppException on failure.
qint64 ReserveTableKeys(DbConnection &conn, const QString &tableName, int count);

// The answer of a save whose row is no longer stored: another copy deleted it, or a restore of
// an older backup put back data without it.
inline const QString MissingRowText = QStringLiteral("保存失败！该资料不存在！");

// The failure of a save that found its row gone. Its message names the table and the row, as the
// error log keeps it; the window is answered MissingRowText (SaveFailureText).
class MissingRowFailure : public AppException
{
  public:
    MissingRowFailure(const QString &table, const QString &row);
};

// The answer of a data file that had no room for a save's rows, as a full disk is said wherever
// a write finds no room (FileErrorText): "保存失败！" and "写入数据文件失败：磁盘空间不足" on the
// next line.
QString DataFileFullText();

// The answer of a save into a damaged data file: "保存失败！" and on the next line what the start
// says of the damage (DamagedFileText: the file and how to restore it).
QString DataFileDamagedSaveText();

// The answer of a failed save: MissingRowText for a row gone, DataFileFullText for a data file
// without room to grow (DatabaseFailure::diskFull), DataFileDamagedSaveText for a damaged one
// (DatabaseFailure::damaged), and for another file the save could not write for want of room
// (an attachment, a style, a work note: a failure whose system error is a full disk,
// IsDiskFullError) "保存失败！" with that failure on the next line, which names the file
// ("保存失败！\n无法写入附件文件：<file>（磁盘空间不足）"); "保存失败！" for any other.
// Every save answers its failures through it.
QString SaveFailureText(const AppException &failure);

// Throws MissingRowFailure when the last update on the connection changed no row; `row` is its
// condition, for the log.
void RequireChangedRow(DbConnection &conn, const QString &table, const QString &row);
// Throws MissingRowFailure when the table holds no row of the key. Run inside the caller's
// transaction, so that the row cannot go before the transaction ends.
void RequireStoredRow(DbConnection &conn, const QString &table, const QString &keyField,
                      qint64 key);

// Inserts the row under a new key unless a row meets the duplicate condition. Answers "",
// "<label>重复！", or SaveFailureText with the data layer's reason logged and put in *failure.
QString InsertWithDuplicateCheck(const QString &table, const QString &fieldList,
                                 const QString &valueList, const QString &duplicateCondition,
                                 const QString &label, const QString &keyField,
                                 QString *failure = nullptr);

// How an update of UpdateWithDuplicateCheck ended.
enum class UpdateOutcome { Updated, RowMissing, Clash, Failed };

// Updates the rows of the update condition unless no row meets the existence condition or a row
// meets the clash condition. Answers "", "保存失败！该资料不存在！" ("保存失败！该样式不存在！"
// for a style) logged as a failure, a clash text ("保存失败！编号重复！", ...), or SaveFailureText
// with the data layer's reason logged; outcome, when given, tells which.
QString UpdateWithDuplicateCheck(const QString &table, const QString &assignments,
                                 const QString &existenceCondition, const QString &clashCondition,
                                 const QString &updateCondition, const QString &keyField,
                                 UpdateOutcome *outcome = nullptr);

QString DeleteRows(const QString &table, const QString &condition);
