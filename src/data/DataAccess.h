#pragma once
// Reading the data file into memory tables, quoting text for SQL, table keys, and the
// duplicate-checked insert, update and delete of single rows.

#include "common/MemTable.h"

#include <QSqlQuery>
#include <QString>

class DbConnection;

// The text with every apostrophe doubled; the caller writes the enclosing apostrophes.
QString QuoteSqlText(const QString &text);
// The text as an SQL literal: between apostrophes, its own apostrophes doubled.
QString SqlTextLiteral(const QString &text);
// The same literal appended to a text.
void AppendSqlTextLiteral(QString &out, const QString &text);

// Mode 0: every row; mode 1: page pageNumber of PageSize rows (a PageSize below 1 counts as
// 30). Sets QueryRecordCount and QueryPageCount of the calling thread. A failure leaves the
// table closed and writes one "A_10000" entry with the SQL text.
void OpenQueryIntoTable(MemTable &table, int mode, const QString &tableExpr, const QString &fields,
                        const QString &order, const QString &keyField, int pageNumber,
                        const QString &condition);
// The same as mode 0.
void OpenQueryIntoTable(MemTable &table, const QString &tableExpr, const QString &fields,
                        const QString &order, const QString &keyField, const QString &condition);

// Runs one select on a definition and copies its rows into the table (no counters). Answers
// false after writing an "A_10000" entry when it fails; the table is then closed.
bool QueryIntoTable(MemTable &table, const QString &connectionDefName, const QString &sql,
                    const QVariantList &binds = {});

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

// Inserts the row under a new key unless a row meets the duplicate condition. Answers "",
// "<label>重复！", or "保存失败！" with the data layer's reason logged and put in *failure.
QString InsertWithDuplicateCheck(const QString &table, const QString &fieldList,
                                 const QString &valueList, const QString &duplicateCondition,
                                 const QString &label, const QString &keyField,
                                 QString *failure = nullptr);

QString UpdateWithDuplicateCheck(const QString &table, const QString &assignments,
                                 const QString &existenceCondition, const QString &clashCondition,
                                 const QString &updateCondition, const QString &keyField);

QString DeleteRows(const QString &table, const QString &condition);
