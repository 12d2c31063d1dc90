// The detail tables and the operation-log row of a save.

#include <algorithm>
#include <optional>

#include "common/AppException.h"
#include "data/AutoAdditions.h"
#include "data/Connections.h"
#include "data/DataAccess.h"
#include "data/OperationLog.h"
#include "data/SaveEngineSteps.h"
#include "data/SqlFunctions.h"
#include "data/SqlValueList.h"

namespace
{

// How many delete, insert and edit entries of the request belong to one detail table. Entries of a
// kind are numbered on from table to table, so each count also says where the next table's entries
// begin.
struct DetailTable {
    QString name;
    int deleteCount = 0;
    int insertCount = 0;
    int editCount = 0;
};

// The table's index is the suffix of its keys: index 2 reads detailtbname2, delcnt2, insertcnt2
// and editcnt2. All four must be present; a missing one throws and ends the save.
DetailTable readDetailTable(const QJsonObject &request, int index)
{
    const QString i = QString::number(index);
    DetailTable table;
    table.name = RequiredText(request, "detailtbname" + i);
    table.deleteCount = RequiredInt(request, "delcnt" + i);
    table.insertCount = RequiredInt(request, "insertcnt" + i);
    table.editCount = RequiredInt(request, "editcnt" + i);
    return table;
}

bool isClaimLineTable(const SaveRun &run, const QString &table)
{
    return run.isExpenseClaim() && table == QLatin1String("ss_saledetail");
}

// The line key of a changed claim line from its key condition; 0 when the condition is no
// plain "saledetailid=<whole number>".
int claimLineKey(QString condition)
{
    // "saledetailid=57" leaves "57" and gives 57. Any further condition after the number makes the
    // conversion fail, which gives 0.
    condition.remove(QStringLiteral("saledetailid="), Qt::CaseSensitive);
    bool ok = false;
    const int key = condition.toInt(&ok, 10);
    return ok ? key : 0;
}

// Entry numbers run on over the tables: when table 0 has two deletes, the first delete of table 1
// is deldata2. A missing entry is skipped but still uses up its number.
void deleteRows(SaveRun &run, DbConnection &conn, const DetailTable &table)
{
    for (int r = 0; r < table.deleteCount; ++r) {
        const auto entry =
            EntryArray(run.request, "deldata" + QString::number(run.deletedTotal + r), 1);
        if (entry)
            conn.exec("delete from " + table.name + " where " + JsonText(entry->at(0)));
    }
    // Moves on by the announced count, not by the statements run, or the next table would read the
    // wrong entries. A negative count runs no loop and must not move the total back.
    run.deletedTotal += qMax(table.deleteCount, 0);
}

// One inserted row of a detail table: the entry's values, the row's own keys (the master key
// under masterKeyName unless that is empty, then its own key).
void insertRow(DbConnection &conn, const QString &table, const QJsonArray &entry,
               const QString &masterKeyName, const QVariantList &ownValues, BoundInsert &last)
{
    // Element 0 holds the columns, element 1 their values and element 4 the name of the row's own
    // key column. The column lists must stand in the order of the values: the entry's, the master
    // key, the own key.
    InsertValueList(conn, table, {JsonText(entry.at(0)), masterKeyName, JsonText(entry.at(4))},
                    JsonText(entry.at(1)), ownValues, last);
}

// The bound values of a row, then its own keys: the master key where it has one, then its key.
void bindBoundRow(sqlite3 *handle, sqlite3_stmt *statement, const BoundRows &rows,
                  const BoundRows::Row &row, std::optional<qint64> masterKey, qint64 key)
{
    // SQLite numbers parameters from 1. A row of three values fills 1 to 3, then the master key
    // takes 4 and the row's key 5; without a master key the row's key takes 4.
    BindSqlValues(handle, statement, rows.values.data() + row.first, row.count, 1);
    SqlValue keys[2];
    qsizetype count = 0;
    if (masterKey)
        keys[count++] = {SqlValue::Kind::Integer, *masterKey};
    keys[count++] = {SqlValue::Kind::Integer, key};
    BindSqlValues(handle, statement, keys, count, int(row.count) + 1);
}

// Rows that share a column list run one after the other on one statement.
void insertBoundRows(DbConnection &conn, const QString &table, const BoundRows &rows,
                     const QString &masterKeyName, std::optional<qint64> masterKey, qint64 &key,
                     BoundInsert &last)
{
    const qsizetype ownCount = masterKey ? 2 : 1;
    // Each pass handles the rows from first up to but not including end. Column lists 0, 0, 1, 0
    // give three runs, not two: only neighbours are joined, so the rows keep their order and their
    // keys.
    for (size_t first = 0, end = 0; first < rows.rows.size(); first = end) {
        const BoundRows::Row &head = rows.rows[first];
        // The value count is compared too, because the number of parameter marks in the statement
        // depends on it.
        for (end = first + 1;
             end < rows.rows.size() && rows.rows[end].columnList == head.columnList &&
             rows.rows[end].count == head.count;
             ++end) {
        }
        const QString &sql = InsertStatement(
            table, {rows.columnLists.at(head.columnList), masterKeyName, rows.keyColumn},
            head.count + ownCount, last);
        // Row i of the run gets firstKey + i. The running key moves only after the whole run, and
        // then stands on the first key not yet used.
        const qint64 firstKey = key;
        conn.runEach(sql, qsizetype(end - first),
                     [&](qsizetype i, sqlite3 *handle, sqlite3_stmt *statement) {
                         bindBoundRow(handle, statement, rows, rows.rows[first + size_t(i)],
                                      masterKey, firstKey + i);
                     });
        key += qint64(end - first);
    }
}

void insertRows(SaveRun &run, DbConnection &conn, const DetailTable &table, int index)
{
    // The entries are collected before anything is inserted, because the number of keys to reserve
    // must be known first. A missing entry takes no key.
    QVector<QJsonArray> entries;
    for (int r = 0; r < table.insertCount; ++r)
        if (auto entry =
                EntryArray(run.request, "insertdata" + QString::number(run.insertedTotal + r), 5))
            entries << *entry;
    run.insertedTotal += qMax(table.insertCount, 0);
    const BoundRows *bound = run.boundRowsOf(index);
    const qsizetype boundCount = bound ? qsizetype(bound->rows.size()) : 0;
    // Counted apart from insertedTotal, which numbers the insertdata entries: adding bound rows
    // there would shift the entries of the next table.
    run.boundInsertedTotal += boundCount;
    if (entries.isEmpty() && boundCount == 0)
        return;

    // Rows of bill flag 205 carry no master key. The empty column name and the missing value must
    // go together, or columns and values would no longer match.
    const bool withMasterKey = run.billFlag != 205;
    const QString masterKeyName = withMasterKey ? run.masterKeyName : QString();
    // The keys of all rows in one step: the same keys one call per row would give.
    const qint64 firstKey = ReserveTableKeys(conn, table.name, int(entries.size() + boundCount));
    // Entries of the request take the first keys and bound rows the rest. From 40, two entries get
    // 40 and 41, three bound rows get 42 to 44, and key ends at 45; the range given for claim
    // lines is then 40 to 44.
    qint64 key = firstKey;
    // Kept on the thread, as its statement is on the thread's connection: the next save of the
    // same columns reuses its text.
    thread_local BoundInsert last;
    for (const QJsonArray &entry : entries) {
        QVariantList ownValues;
        if (withMasterKey)
            ownValues << run.masterKey;
        ownValues << key++;
        insertRow(conn, table.name, entry, masterKeyName, ownValues, last);
    }
    if (bound)
        insertBoundRows(conn, table.name, *bound, masterKeyName,
                        withMasterKey ? std::optional<qint64>(run.masterKey) : std::nullopt, key,
                        last);
    if (isClaimLineTable(run, table.name))
        AutoAddItemsForLines(firstKey, key - 1, conn);
}

void changeRows(SaveRun &run, DbConnection &conn, const DetailTable &table)
{
    for (int r = 0; r < table.editCount; ++r) {
        const auto entry =
            EntryArray(run.request, "editdata" + QString::number(run.changedTotal + r), 4);
        if (!entry)
            continue;
        // One condition serves three steps: it selects the row to update, goes to the check of the
        // changed row and yields the line key of an expense claim.
        const QString condition = JsonText(entry->at(3));
        conn.exec("update " + table.name + " set " + JsonText(entry->at(0)) + " where " +
                  condition);
        RequireChangedRow(conn, table.name, condition);
        if (isClaimLineTable(run, table.name))
            AutoAddItems(claimLineKey(condition), 1, conn);
    }
    run.changedTotal += qMax(table.editCount, 0);
}

// A new bill has one fixed text whatever its lines did. Otherwise the text collected so far is
// followed by a part for each kind of change. The parts end in "、", which WriteSaveLogRow relies
// on when it cuts the last character.
QString composeLogText(const SaveRun &run)
{
    if (run.updateFlag == 1)
        return QStringLiteral("【新增】单据、");
    QString text = run.logText;
    if (run.deletedTotal > 0)
        text += QStringLiteral("【删除】明细、");
    if (run.insertedTotal + run.boundInsertedTotal > 0)
        text += QStringLiteral("【新增】明细、");
    if (run.changedTotal > 0)
        text += run.billFlag == 100 ? QStringLiteral("【修改】系统设置、编号设置、")
                                    : QStringLiteral("【修改】明细、");
    return text;
}

} // namespace

// For table t, the lists "a,b", "" and "id" and three values, the text is insert into
// t(a,b,id)values(?,?,?). The answer refers to last.sql, so it holds only until a later call with
// the same last builds another text.
const QString &InsertStatement(const QString &table, std::initializer_list<QString> columnLists,
                               qsizetype valueCount, BoundInsert &last)
{
    // Compared list by list: joined, they would cost a new text for every row.
    if (last.valueCount != valueCount || last.table != table ||
        !std::equal(columnLists.begin(), columnLists.end(), last.columnLists.cbegin(),
                    last.columnLists.cend())) {
        QStringList marks(valueCount, QStringLiteral("?"));
        const QStringList lists = columnLists;
        last.sql =
            "insert into " + table + "(" + JoinSqlLists(lists) + ")values(" + marks.join(',') + ")";
        last.table = table;
        last.columnLists = lists;
        last.valueCount = valueCount;
    }
    return last.sql;
}

void InsertValueList(DbConnection &conn, const QString &table,
                     std::initializer_list<QString> columnLists, const QString &valueList,
                     const QVariantList &ownValues, BoundInsert &last)
{
    // When the list cannot be read as plain values it goes into the statement as it stands, and
    // only the own values get marks: "1,x+1" with two keys ends in values(1,x+1,?,?). The kept
    // statement text is untouched, so a later plain row can still use it.
    if (!ReadSqlValueList(valueList, last.literals)) {
        QStringList marks(ownValues.size(), QStringLiteral("?"));
        conn.exec("insert into " + table + "(" + JoinSqlLists(columnLists) + ")values(" +
                      JoinSqlLists({valueList, marks.join(',')}) + ")",
                  ownValues);
        return;
    }
    const QString &sql = InsertStatement(table, columnLists,
                                         qsizetype(last.literals.size()) + ownValues.size(), last);
    conn.runWith(sql, [&](sqlite3 *handle, sqlite3_stmt *statement) {
        // The texts are kept in last, not in this lambda, so they outlive the binding and are
        // still there while the statement runs.
        BindSqlLiterals(handle, statement, last.literals, 1, last.texts);
        // The own values follow the literals: after three literals the first one is bound at 4.
        int index = int(last.literals.size());
        for (const QVariant &v : ownValues)
            SqliteBindValue(handle, statement, ++index, v);
    });
}

// Tables must run in index order, since the running totals tell each step where its entries start.
// Within a table, rows are deleted first, then inserted, then changed.
void WriteDetailTables(SaveRun &run, DbConnection &conn)
{
    for (int i = 0; i < run.detailTableCount; ++i) {
        const DetailTable table = readDetailTable(run.request, i);
        deleteRows(run, conn, table);
        insertRows(run, conn, table, i);
        changeRows(run, conn, table);
    }
}

// Reads the totals that WriteDetailTables adds up, so it has to run after it. A save with nothing
// to report writes no row.
void WriteSaveLogRow(SaveRun &run, DbConnection &conn)
{
    QString text = composeLogText(run);
    if (text.isEmpty())
        return;
    text.chop(1); // the last "、"
    WriteOperationLog(conn, text, run.code, run.masterKey, run.billFlag);
}
