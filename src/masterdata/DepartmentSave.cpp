/*
 * Stores the boxes of the department dialog as a new row or as changes to an existing one, then
 * reads the stored row back for the opener. SaveDepartment picks the path and both answer with an
 * empty text on success, which is what lets the read back go ahead. A change is worked out against
 * the row the dialog loaded, so only columns that differ are written.
 */
#include "masterdata/DepartmentSave.h"

#include "common/AppException.h"
#include "common/ErrorLog.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "data/DataAccess.h"

namespace
{

const QString Table = QStringLiteral("aa_department");
const QString Key = QStringLiteral("departmentid");

// Without a loaded row every field counts as empty, so a change then writes just the boxes that
// hold text.
QString loadedText(const MemTable &loaded, const QString &field)
{
    return loaded.rowCount() > 0 ? loaded.text(0, field) : QString();
}

// A set useflag means stopped, the same sense as DepartmentBoxes::stopped; no loaded row counts as
// not stopped.
bool loadedFlag(const MemTable &loaded)
{
    return loaded.rowCount() > 0 && loaded.intValue(0, QStringLiteral("useflag")) != 0;
}

QString insertDepartment(const DepartmentBoxes &b, int *newKey)
{
    try {
        DbConnection conn(DataConnectionDefName);
        // The name test runs under the write lock, so two saves cannot both pass it.
        Transaction tx(conn);
        if (conn.scalarInt("select count(departmentid) from aa_department where name=?",
                           {b.name}) >= 1)
            return QStringLiteral("名称重复！");
        *newKey = TableKeyGenerator(conn, Table);
        // The values are bound by position and must keep the order of the column list, the key
        // last.
        conn.exec(
            "insert into aa_department(name,namecode,controller,billmark,remark,useflag,"
            "departmentid)values(?,?,?,?,?,?,?)",
            {b.name, b.namecode, b.controller, b.billmark, b.remark, b.stopped ? 1 : 0, *newKey});
        tx.commit();
        return {};
    } catch (const AppException &e) {
        ErrorLogWriter(QStringLiteral("A_10001"), e.logText(), -1, 0);
        return SaveFailureText(e);
    }
}

QString changeDepartment(int departmentId, const DepartmentBoxes &b, const MemTable &loaded)
{
    // The two lists are parallel: texts[i] belongs to columns[i], so a new column has to go to the
    // same place in both.
    const QStringList texts = {b.name, b.namecode, b.controller, b.billmark, b.remark};
    const QStringList columns = {QStringLiteral("name"), QStringLiteral("namecode"),
                                 QStringLiteral("controller"), QStringLiteral("billmark"),
                                 QStringLiteral("remark")};
    QStringList assignments;
    for (int i = 0; i < columns.size(); ++i)
        if (loadedText(loaded, columns[i]) != texts[i])
            assignments << columns[i] + "=" + SqlTextLiteral(texts[i]);
    if (loadedFlag(loaded) != b.stopped)
        assignments << QStringLiteral("useflag=") + (b.stopped ? "1" : "0");
    // Answered before the database is touched. The text is not empty, so SaveDepartment passes it
    // on without reading the row back.
    if (assignments.isEmpty())
        return NothingToSaveAnswer;
    const QString row = Key + "=" + QString::number(departmentId);
    // For department 7 with a new name the clash condition is the name's literal and
    // "departmentid<>7", which keeps the row from clashing with itself.
    const bool renamed = loadedText(loaded, QStringLiteral("name")) != b.name;
    // An unchanged name is not tested again: "departmentid<0" matches no department.
    const QString clash = renamed ? "name=" + SqlTextLiteral(b.name) + " and " + Key + "<>" +
                                        QString::number(departmentId)
                                  : Key + "<0";
    return UpdateWithDuplicateCheck(Table, assignments.join(','), row, clash, row, Key);
}

} // namespace

QString SaveDepartment(int saveMode, int departmentId, const DepartmentBoxes &boxes,
                       const MemTable &loaded, MemTable &saved)
{
    int key = departmentId;
    QString answer = saveMode > 1 ? changeDepartment(departmentId, boxes, loaded)
                                  : insertDepartment(boxes, &key);
    if (!answer.isEmpty())
        return answer;
    // For an insert, key now holds the number insertDepartment drew; for a change it is still
    // departmentId.
    MemTable row = LoadDepartmentRow(key);
    if (row.rowCount() == 0)
        return QStringLiteral("保存失败！");
    // The caller's table is replaced only here, so after any other answer it still holds what it
    // held before.
    saved = row;
    return {};
}

MemTable LoadDepartmentRow(int departmentId)
{
    MemTable row;
    OpenQueryIntoTable(row, Table, QStringLiteral("*"), QStringLiteral("departmentid asc"), Key,
                       Key + "=" + QString::number(departmentId));
    return row;
}

MemTable LoadDepartmentList(ReadFailure *failure)
{
    MemTable rows;
    ReadFailure read =
        OpenQueryIntoTable(rows, Table, QStringLiteral("*"), QStringLiteral("name asc"), Key, {});
    if (failure)
        *failure = std::move(read);
    return rows;
}
