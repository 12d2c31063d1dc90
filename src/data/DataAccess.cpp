/*
 * Turns pieces of SQL handed in by callers into whole statements, runs them, and turns a failure
 * into an answer the window can show. The functions that open their own DbConnection catch
 * AppException: reads answer a ReadFailure, saves and deletes a text that is empty on success. The
 * functions handed a DbConnection let the exception through, so that the caller's transaction ends
 * without a commit and is rolled back. Table names, field lists and conditions go into the SQL as
 * they come, so text values in them have to be literals already, as SqlTextLiteral makes them.
 * Paged reads and counts share the thread's QueryRecordCount and QueryPageCount, which the next
 * such read overwrites.
 */
#include "data/DataAccess.h"

#include "common/AppException.h"
#include "common/ErrorLog.h"
#include "common/FailureReasons.h"
#include "common/Globals.h"
#include "common/WholeFile.h"
#include "data/Connections.h"
#include "data/DatabaseErrors.h"
#include "data/ReadFailure.h"

#include <QSqlField>
#include <QSqlRecord>

#include <cerrno>

namespace
{

// The rows of a where clause and the pages they make, into the thread's counters.
void countInto(DbConnection &conn, const QString &tableExpr, const QString &where)
{
    const int pageSize = EffectivePageSize();
    QueryRecordCount = conn.scalarInt("select count(1) as iCnt from " + tableExpr + " " + where);
    // Rounds up: with 30 rows a page, 60 rows make 2 pages, 61 make 3, and none make 0.
    QueryPageCount = QueryRecordCount / pageSize + (QueryRecordCount % pageSize ? 1 : 0);
}

// Counts the rows whose keyField is not NULL. An empty condition counts the whole table, so an
// empty duplicate or clash condition is met as soon as the table holds a row.
QString countSql(const QString &keyField, const QString &table, const QString &condition)
{
    QString sql = "select count(" + keyField + ") as iCnt from " + table;
    if (!condition.isEmpty())
        sql += " where " + condition;
    return sql;
}

// The wording comes from searching the SQL text of the condition, and the order of the tests
// decides: a condition that holds both "tablecode" and "name" is reported as a repeated number,
// not a repeated name.
QString updateClashText(const QString &table, const QString &clashCondition)
{
    if (table == QLatin1String("pr_printcfg"))
        return QStringLiteral("保存失败！样式名称重复！");
    if (clashCondition.contains(QLatin1String("tablecode")))
        return QStringLiteral("保存失败！编号重复！");
    if (clashCondition.contains(QLatin1String("name")))
        return QStringLiteral("保存失败！名称重复！");
    return QStringLiteral("保存失败！该资料已存在！");
}

QString updateMissingText(const QString &table)
{
    return table == QLatin1String("pr_printcfg") ? QStringLiteral("保存失败！该样式不存在！")
                                                 : QStringLiteral("保存失败！该资料不存在！");
}

// What a failed read answers, by its kind; the log keeps the reason with the select.
ReadFailure failedRead(const AppException &e, const QString &connectionDefName, const QString &sql)
{
    ErrorLogWriter(QStringLiteral("A_10000"), e.message() + "(" + sql + ")", -1, 0);
    return ReadFailureOf(e, connectionDefName);
}

} // namespace

QString QuoteSqlText(const QString &text)
{
    QString quoted = text;
    // For example, O'Brien becomes O''Brien, which SQL reads back as one apostrophe inside the
    // literal.
    quoted.replace(QLatin1Char('\''), QLatin1String("''"));
    return quoted;
}

QString SqlTextLiteral(const QString &text)
{
    return QLatin1Char('\'') + QuoteSqlText(text) + QLatin1Char('\'');
}

void AppendSqlTextLiteral(QString &out, const QString &text)
{
    out += QLatin1Char('\'');
    // Text without an apostrophe is appended directly, which spares the copy QuoteSqlText makes.
    if (text.contains(QLatin1Char('\'')))
        out += QuoteSqlText(text);
    else
        out += text;
    out += QLatin1Char('\'');
}

QString WhereClause(const QString &condition)
{
    // The filler condition is true for every row; a bare "where " followed by "order by" would be
    // a syntax error.
    return condition.isEmpty() ? QStringLiteral("where 1=1") : "where " + condition;
}

// The query must be executed and still stand before its first row, as next() moves on before each
// row is read.
void FillMemTable(MemTable &table, QSqlQuery &query)
{
    const QSqlRecord record = query.record();
    const int columns = record.count();
    QVector<MemField> fields;
    fields.reserve(columns);
    for (int i = 0; i < columns; ++i)
        fields.push_back({record.fieldName(i), FieldTypeOf(record.field(i).metaType())});
    // Rows are gathered in a table of their own, so the caller's table keeps its old content until
    // the loop is over.
    MemTable loaded;
    loaded.open(fields);
    while (query.next()) {
        QVector<QVariant> values(columns);
        for (int i = 0; i < columns; ++i)
            values[i] = query.value(i);
        loaded.appendLoadedRow(std::move(values));
    }
    table.assign(loaded);
}

ReadFailure OpenQueryIntoTable(MemTable &table, int mode, const QString &tableExpr,
                               const QString &fields, const QString &order, const QString &keyField,
                               int pageNumber, const QString &condition)
{
    Q_UNUSED(keyField);
    // Cleared before anything can fail, so that neither the rows nor the counts of an earlier
    // query outlive this call. Mode 2 relies on this for its counters of 0.
    table.close();
    QueryPageCount = 0;
    QueryRecordCount = 0;

    const QString where = WhereClause(condition);
    // The log names the select without its paging clause, paged or not.
    const QString selectSql =
        "select " + fields + " from " + tableExpr + " " + where + " order by " + order;
    QString mainSql = selectSql;
    const bool paged = mode == 1 || mode == 2;
    if (paged) {
        const int pageSize = EffectivePageSize();
        // Page 3 of 30 rows skips (3 - 1) * 30 = 60 rows; a page number below 1 reads as page 1.
        // The product is taken in 64 bits because a high page number times the page size can pass
        // the range of int.
        const qint64 skip = qint64(qMax(pageNumber, 1) - 1) * pageSize;
        mainSql += QStringLiteral(" limit %1 offset %2").arg(pageSize).arg(skip);
    }
    try {
        DbConnection conn(DataConnectionDefName);
        if (mode == 1)
            countInto(conn, tableExpr, where);
        conn.selectInto(table, mainSql);
        // An unpaged read has every row in the table already, so the count comes from there
        // without a second select; the rows make one page, or none when empty.
        if (!paged) {
            QueryRecordCount = table.rowCount();
            QueryPageCount = QueryRecordCount > 0 ? 1 : 0;
        }
        return {};
    } catch (const AppException &e) {
        // Closed again, whatever the failed read had already put into it.
        table.close();
        // The count may have been read before the rows failed: a failed read counts nothing.
        QueryPageCount = QueryRecordCount = 0;
        return failedRead(e, DataConnectionDefName, selectSql);
    }
}

int EffectivePageSize()
{
    // Callers divide by this value in countInto, so a page size of 0 must not get through.
    return PageSize < 1 ? 30 : PageSize;
}

ReadFailure CountQueryRecords(const QString &tableExpr, const QString &condition)
{
    QueryPageCount = 0;
    QueryRecordCount = 0;
    const QString where = WhereClause(condition);
    try {
        DbConnection conn(DataConnectionDefName);
        countInto(conn, tableExpr, where);
        return {};
    } catch (const AppException &e) {
        QueryPageCount = QueryRecordCount = 0;
        return failedRead(e, DataConnectionDefName,
                          "select count(1) as iCnt from " + tableExpr + " " + where);
    }
}

ReadFailure OpenQueryIntoTable(MemTable &table, const QString &tableExpr, const QString &fields,
                               const QString &order, const QString &keyField,
                               const QString &condition)
{
    // The page number 1 only fills the parameter; mode 0 adds no limit or offset.
    return OpenQueryIntoTable(table, 0, tableExpr, fields, order, keyField, 1, condition);
}

ReadFailure QueryIntoTable(MemTable &table, const QString &connectionDefName, const QString &sql,
                           const QVariantList &binds)
{
    table.close();
    try {
        DbConnection conn(connectionDefName);
        conn.selectInto(table, sql, binds);
        return {};
    } catch (const AppException &e) {
        table.close();
        return failedRead(e, connectionDefName, sql);
    }
}

ReadFailure ReadDataRows(const QString &sql, const QVariantList &binds,
                         const std::function<void(sqlite3_stmt *)> &read)
{
    try {
        DbConnection conn(DataConnectionDefName);
        // `read` runs while conn is in use, so a DbConnection it makes on this thread gets a
        // connection of its own.
        conn.readEachRow(sql, binds, read);
        return {};
    } catch (const AppException &e) {
        return failedRead(e, DataConnectionDefName, sql);
    }
}

int TableKeyGenerator(DbConnection &conn, const QString &tableName)
{
    return int(ReserveTableKeys(conn, tableName, 1));
}

// With maxkey at 40 and a count of 3, the update stores 43 and the answer is 43 - 3 + 1 = 41, so
// the caller owns 41, 42 and 43. A count below 1 leaves the counter alone and answers 0, which is
// not a key.
qint64 ReserveTableKeys(DbConnection &conn, const QString &tableName, int count)
{
    if (count < 1)
        return 0;
    // One statement raises the key and answers it.
    const auto raised = conn.scalar(
        QStringLiteral("update xt_tablekey set maxkey=maxkey+? where tablename=? returning maxkey"),
        {count, tableName});
    // No row came back, so the table has no counter yet: it starts at count, and keys 1 to count
    // belong to the caller. The caller's write transaction keeps another writer from adding the
    // same row between the two statements.
    if (!raised) {
        conn.run(QStringLiteral("insert into xt_tablekey(tablename,maxkey)values(?,?)"),
                 {tableName, count});
        return 1;
    }
    // A key row without a value stays without one, and the keys start at 1.
    return raised->isNull() ? 1 : raised->toLongLong() - count + 1;
}

QString InsertWithDuplicateCheck(const QString &table, const QString &fieldList,
                                 const QString &valueList, const QString &duplicateCondition,
                                 const QString &label, const QString &keyField, QString *failure)
{
    try {
        DbConnection conn(DataConnectionDefName);
        // The check runs under the write lock, so two writers cannot both pass it.
        Transaction tx(conn);
        if (conn.scalarInt(countSql(keyField, table, duplicateCondition)) >= 1)
            return label + QStringLiteral("重复！");
        // The key is raised in the same transaction as the insert, so a failed insert takes the
        // counter back as well.
        const int key = TableKeyGenerator(conn, table);
        // valueList holds ready SQL values in the order of fieldList; the key is put last in both
        // lists.
        conn.exec("insert into " + table + "(" + fieldList + "," + keyField + ")values(" +
                  valueList + "," + QString::number(key) + ")");
        tx.commit();
        return {};
    } catch (const AppException &e) {
        ErrorLogWriter(QStringLiteral("A_10001"), e.message(), -1, 0);
        // Set only when an exception was caught: a duplicate or a success leaves the caller's text
        // as it was.
        if (failure)
            *failure = e.message();
        return SaveFailureText(e);
    }
}

MissingRowFailure::MissingRowFailure(const QString &table, const QString &row)
    : AppException(MissingRowText + QStringLiteral("（") + table + QStringLiteral("：") + row +
                   QStringLiteral("）"))
{
}

QString DataFileFullText()
{
    // No system call failed here; the error code is passed by hand to get the same wording that a
    // full disk gives elsewhere.
    return QStringLiteral("保存失败！\n写入数据文件失败：") + FileErrorText(ENOSPC);
}

QString DataFileDamagedSaveText()
{
    return QStringLiteral("保存失败！\n") + DamagedFileText(DataConnectionDefName);
}

QString SaveFailureText(const AppException &failure)
{
    // The kinds are told apart by the object's run-time type, so a caller has to catch by
    // reference: a copy cut down to AppException would match none of the casts.
    if (dynamic_cast<const MissingRowFailure *>(&failure))
        return MissingRowText;
    if (const auto *database = dynamic_cast<const DatabaseFailure *>(&failure);
        database && database->diskFull())
        return DataFileFullText();
    if (const auto *database = dynamic_cast<const DatabaseFailure *>(&failure);
        database && database->damaged())
        return DataFileDamagedSaveText();
    if (IsDiskFullError(failure.error()))
        return QStringLiteral("保存失败！\n") + failure.message();
    return QStringLiteral("保存失败！");
}

void RequireChangedRow(DbConnection &conn, const QString &table, const QString &row)
{
    // Has to run straight after the update, since another insert, update or delete on the
    // connection replaces the count.
    if (conn.changedRows() == 0)
        throw MissingRowFailure(table, row);
}

void RequireStoredRow(DbConnection &conn, const QString &table, const QString &keyField, qint64 key)
{
    // Only the presence of a row matters: scalar() answers nothing when there is none, and the
    // constant 1 otherwise.
    if (!conn.scalar("select 1 from " + table + " where " + keyField + "=?", {key}))
        throw MissingRowFailure(table, keyField + "=" + QString::number(key));
}

QString UpdateWithDuplicateCheck(const QString &table, const QString &assignments,
                                 const QString &existenceCondition, const QString &clashCondition,
                                 const QString &updateCondition, const QString &keyField,
                                 UpdateOutcome *outcome)
{
    // Each return goes through this, so the outcome and the text always agree, and a caller may
    // pass no outcome.
    const auto answer = [outcome](UpdateOutcome how, const QString &text) {
        if (outcome)
            *outcome = how;
        return text;
    };
    try {
        DbConnection conn(DataConnectionDefName);
        Transaction tx(conn);
        // Thrown to the handler below, which logs it; leaving the block also rolls the transaction
        // back.
        if (conn.scalarInt(countSql(keyField, table, existenceCondition)) == 0)
            throw MissingRowFailure(table, existenceCondition);
        // The clash condition has to exclude the row being updated: saved with its number
        // unchanged, that row would otherwise count as its own clash. Unlike a missing row, a
        // clash is not logged.
        if (conn.scalarInt(countSql(keyField, table, clashCondition)) >= 1)
            return answer(UpdateOutcome::Clash, updateClashText(table, clashCondition));
        QString sql = "update " + table + " set " + assignments;
        // Without a condition the assignments go to every row of the table.
        if (!updateCondition.isEmpty())
            sql += " where " + updateCondition;
        conn.exec(sql);
        tx.commit();
        return answer(UpdateOutcome::Updated, {});
    } catch (const MissingRowFailure &e) {
        // This handler must stay ahead of the AppException one: MissingRowFailure derives from it
        // and would otherwise be answered as Failed.
        ErrorLogWriter(QStringLiteral("A_10002"), e.message(), -1, 0);
        return answer(UpdateOutcome::RowMissing, updateMissingText(table));
    } catch (const AppException &e) {
        ErrorLogWriter(QStringLiteral("A_10002"), e.message(), -1, 0);
        return answer(UpdateOutcome::Failed, SaveFailureText(e));
    }
}

QString DeleteRows(const QString &table, const QString &condition)
{
    QString answer;
    try {
        DbConnection conn(DataConnectionDefName);
        Transaction tx(conn);
        QString sql = "delete from " + table;
        // An empty condition deletes every row of the table.
        if (!condition.isEmpty())
            sql += " where " + condition;
        conn.exec(sql);
        tx.commit();
    } catch (const AppException &e) {
        // A failure carrying AbortMarker is neither logged nor reported, so the answer stays
        // empty. An empty answer also comes from a delete that matched no row; it does not tell
        // that rows went.
        if (e.message() != AbortMarker) {
            answer = QStringLiteral("删除失败！");
            ErrorLogWriter(QStringLiteral("A_10003"), e.message(), -1, 0);
        }
    }
    return answer;
}
