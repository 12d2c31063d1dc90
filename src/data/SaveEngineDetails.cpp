// The detail tables and the operation-log row of a save.

#include "common/AppException.h"
#include "data/DataAccess.h"
#include "data/AutoAdditions.h"
#include "data/Connections.h"
#include "data/OperationLog.h"
#include "data/SaveEngineSteps.h"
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

// The text of the bound insert of the last column list, kept while the rows of a table share
// their column list (as the rows of one grid do).
struct BoundInsertText {
    QString columnList;
    qsizetype valueCount = -1;
    QString sql;
};

// One inserted row: prepared once per column list and run with its values bound, or run as
// text when its value list holds more than plain values.
void insertRow(DbConnection &conn, const QString &table, const QStringList &columns,
               const QString &valueList, const QVariantList &ownValues, BoundInsertText &last)
{
    const QString columnList = JoinSqlLists(columns);
    if (auto values = ParseSqlValueList(valueList)) {
        *values += ownValues;
        if (last.valueCount != values->size() || last.columnList != columnList) {
            QStringList marks;
            marks.fill(QStringLiteral("?"), values->size());
            last = {columnList, values->size(),
                    "insert into " + table + "(" + columnList + ")values(" + marks.join(',') +
                        ")"};
        }
        conn.run(last.sql, *values);
        return;
    }
    QStringList texts = {valueList};
    for (const QVariant &v : ownValues)
        texts << QString::number(v.toLongLong());
    conn.exec("insert into " + table + "(" + columnList + ")values(" + JoinSqlLists(texts) + ")");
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
    // The keys of all rows in one step: the same keys one call per row would give.
    const qint64 firstKey = ReserveTableKeys(conn, table.name, int(entries.size()));
    qint64 key = firstKey;
    BoundInsertText last;
    for (const QJsonArray &entry : entries) {
        QStringList columns = {JsonText(entry.at(0))};
        QVariantList ownValues;
        if (withMasterKey) {
            columns << run.masterKeyName;
            ownValues << run.masterKey;
        }
        columns << JsonText(entry.at(4));
        ownValues << key++;
        insertRow(conn, table.name, columns, JsonText(entry.at(1)), ownValues, last);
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
