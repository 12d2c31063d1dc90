// The detail tables and the operation-log row of a save.

#include "common/AppException.h"
#include "data/DataAccess.h"
#include "data/AutoAdditions.h"
#include "data/Connections.h"
#include "data/OperationLog.h"
#include "data/SaveEngineSteps.h"
#include "data/SqlFunctions.h"
#include "data/SqlValueList.h"

namespace
{

struct DetailTable {
    QString name;
    int deleteCount = 0;
    int insertCount = 0;
    int editCount = 0;
};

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
    condition.remove(QStringLiteral("saledetailid="), Qt::CaseSensitive);
    bool ok = false;
    const int key = condition.toInt(&ok, 10);
    return ok ? key : 0;
}

void deleteRows(SaveRun &run, DbConnection &conn, const DetailTable &table)
{
    for (int r = 0; r < table.deleteCount; ++r) {
        const auto entry =
            EntryArray(run.request, "deldata" + QString::number(run.deletedTotal + r), 1);
        if (entry)
            conn.exec("delete from " + table.name + " where " + JsonText(entry->at(0)));
    }
    run.deletedTotal += qMax(table.deleteCount, 0);
}

// The bound insert of the last column list, kept while the rows of a table share their column
// list (as the rows of one grid do), and the literals of the row being written.
struct BoundInsert {
    QString valueColumns; // the entry's own column list
    QString keyColumn;
    qsizetype valueCount = -1;
    QString sql;
    std::vector<SqlLiteral> literals;
    QByteArray texts; // the literals' texts in UTF-8 while the insert runs
};

// One inserted row: prepared once per column list and run with its values bound, or run as
// text when its value list holds more than plain values. The row's own keys (the master key
// under masterKeyName unless that is empty, then its own key) follow its values.
void insertRow(DbConnection &conn, const QString &table, const QJsonArray &entry,
               const QString &masterKeyName, const QVariantList &ownValues, BoundInsert &last)
{
    const QString valueColumns = JsonText(entry.at(0));
    const QString keyColumn = JsonText(entry.at(4));
    const QString valueList = JsonText(entry.at(1));
    const auto columnList = [&] { return JoinSqlLists({valueColumns, masterKeyName, keyColumn}); };
    if (ReadSqlValueList(valueList, last.literals)) {
        const qsizetype count = qsizetype(last.literals.size()) + ownValues.size();
        if (last.valueCount != count || last.valueColumns != valueColumns ||
            last.keyColumn != keyColumn) {
            QStringList marks;
            marks.fill(QStringLiteral("?"), count);
            last.valueColumns = valueColumns;
            last.keyColumn = keyColumn;
            last.valueCount = count;
            last.sql = "insert into " + table + "(" + columnList() + ")values(" +
                       marks.join(',') + ")";
        }
        conn.runWith(last.sql, [&](sqlite3 *handle, sqlite3_stmt *statement) {
            BindSqlLiterals(handle, statement, last.literals, 1, last.texts);
            int index = int(last.literals.size());
            for (const QVariant &v : ownValues)
                SqliteBindValue(handle, statement, ++index, v);
        });
        return;
    }
    QStringList texts = {valueList};
    for (const QVariant &v : ownValues)
        texts << QString::number(v.toLongLong());
    conn.exec("insert into " + table + "(" + columnList() + ")values(" + JoinSqlLists(texts) +
              ")");
}

void insertRows(SaveRun &run, DbConnection &conn, const DetailTable &table)
{
    QVector<QJsonArray> entries;
    for (int r = 0; r < table.insertCount; ++r)
        if (auto entry =
                EntryArray(run.request, "insertdata" + QString::number(run.insertedTotal + r), 5))
            entries << *entry;
    run.insertedTotal += qMax(table.insertCount, 0);
    if (entries.isEmpty())
        return;

    const bool withMasterKey = run.billFlag != 205;
    const QString masterKeyName = withMasterKey ? run.masterKeyName : QString();
    // The keys of all rows in one step: the same keys one call per row would give.
    const qint64 firstKey = ReserveTableKeys(conn, table.name, int(entries.size()));
    qint64 key = firstKey;
    BoundInsert last;
    for (const QJsonArray &entry : entries) {
        QVariantList ownValues;
        if (withMasterKey)
            ownValues << run.masterKey;
        ownValues << key++;
        insertRow(conn, table.name, entry, masterKeyName, ownValues, last);
    }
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
        const QString condition = JsonText(entry->at(3));
        conn.exec("update " + table.name + " set " + JsonText(entry->at(0)) + " where " +
                  condition);
        if (isClaimLineTable(run, table.name))
            AutoAddItems(claimLineKey(condition), 1, conn);
    }
    run.changedTotal += qMax(table.editCount, 0);
}

QString composeLogText(const SaveRun &run)
{
    if (run.updateFlag == 1)
        return QStringLiteral("【新增】单据、");
    QString text = run.logText;
    if (run.deletedTotal > 0)
        text += QStringLiteral("【删除】明细、");
    if (run.insertedTotal > 0)
        text += QStringLiteral("【新增】明细、");
    if (run.changedTotal > 0)
        text += run.billFlag == 100 ? QStringLiteral("【修改】系统设置、编号设置、")
                                    : QStringLiteral("【修改】明细、");
    return text;
}

} // namespace

void WriteDetailTables(SaveRun &run, DbConnection &conn)
{
    for (int i = 0; i < run.detailTableCount; ++i) {
        const DetailTable table = readDetailTable(run.request, i);
        deleteRows(run, conn, table);
        insertRows(run, conn, table);
        changeRows(run, conn, table);
    }
}

void WriteSaveLogRow(SaveRun &run, DbConnection &conn)
{
    QString text = composeLogText(run);
    if (text.isEmpty())
        return;
    text.chop(1); // the last "、"
    WriteOperationLog(conn, text, run.code, run.masterKey, run.billFlag);
}
