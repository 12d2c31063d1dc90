#pragma once
// Saving an employee (aa_staff) with the rights marked for him (xt_authoritydetail) in one
// save request through the save engine, reading his row back, and resetting a login password.
// Every routine runs on the calling thread (a window's worker). The save never writes
// loginpwd: a new employee has no password until he sets one.

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QVector>

#include "common/MemTable.h"

// The text columns of the editor, in the order the save lists them (tablecode is written only
// by a change; an insert hands the number to the engine).
const QStringList &StaffTextColumns();
// The date columns; the flag columns.
const QStringList &StaffDateColumns();
const QStringList &StaffFlagColumns();

// What the employee editor shows: texts and flags by column name, dates as "yyyy-mm-dd" (an
// empty text for an empty date box).
struct StaffBoxes {
    QHash<QString, QString> texts;
    QHash<QString, QString> dates;
    QHash<QString, bool> flags;
    QString value(const QString &column) const;
};

struct StaffSaveInput {
    int saveMode = 0; // 0 or 1 insert, 2 change
    int staffId = 0;  // the employee changed
    StaffBoxes boxes;
    MemTable loaded; // the row as loaded (change)
    QString operatorName;
    QDateTime now;
};

// The save request of an employee; rights: the pending rows of his rights table.
QJsonObject BuildStaffSaveRequest(const StaffSaveInput &input, const MemTable &rights);

struct StaffSaveResult {
    // "" saved, else "员工编号重复！", "保存失败！该资料不存在！" for an employee gone meanwhile,
    // or "保存失败！"
    QString answer;
    int staffId = 0;
};
StaffSaveResult SaveStaff(const StaffSaveInput &input, const MemTable &rights);

// One employee's row (every column), or an empty open table.
MemTable LoadStaffRow(int staffId);
// His rights rows, by code.
MemTable LoadStaffRights(int staffId);

// Empties an employee's login password (what the login takes as none). Answers "" when done,
// "操作员不存在！", "保存失败！该资料已存在！" or "保存失败！".
QString ResetLoginPassword(int staffId);
