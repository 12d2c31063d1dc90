// The detail tables and the operation-log row of a save.

#include "common/AppException.h"
#include "data/DataAccess.h"
#include "data/AutoAdditions.h"
#include "data/Connections.h"
#include "data/OperationLog.h"
#include "data/SaveEngineSteps.h"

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

void insertRows(SaveRun &run, DbConnection &conn, const DetailTable &table)
{
    const bool withMasterKey = run.billFlag != 205;
    for (int r = 0; r < table.insertCount; ++r) {
        const auto entry =
            EntryArray(run.request, "insertdata" + QString::number(run.insertedTotal + r), 5);
        if (!entry)
            continue;
        QStringList columns = {JsonText(entry->at(0))};
        QStringList values = {JsonText(entry->at(1))};
        if (withMasterKey) {
            columns << run.masterKeyName;
            values << QString::number(run.masterKey);
        }
        const QString keyColumn = JsonText(entry->at(4));
        const int key = TableKeyGenerator(conn, table.name);
        conn.exec("insert into " + table.name + "(" + JoinSqlLists(columns << keyColumn) +
                  ")values(" + JoinSqlLists(values << QString::number(key)) + ")");
        if (isClaimLineTable(run, table.name))
            AutoAddItems(key, 1, conn);
    }
    run.insertedTotal += qMax(table.insertCount, 0);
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
