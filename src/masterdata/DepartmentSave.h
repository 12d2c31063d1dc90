#pragma once
// Saving and deleting departments (aa_department). Every routine runs on the calling thread
// (a dialog's or list's worker) with connections of its own.

#include <QString>

#include "common/MemTable.h"
#include "data/ReadFailure.h"

// What the department dialog shows.
struct DepartmentBoxes {
    QString name;
    QString namecode;
    QString controller;
    QString billmark;
    QString remark;
    bool stopped = false; // useflag 1
};

// The answer of a save that found nothing to change.
inline const QString NothingToSaveAnswer = QStringLiteral("no");

// Save mode 0 or 1 inserts a new department (under a key from xt_tablekey), 2 writes the
// columns that differ from the loaded row (loaded: its first row; none counts as all empty).
// Answers "" when saved (saved then holds the stored row), "no" when a change found nothing to
// write, "名称重复！" / "保存失败！名称重复！" for a taken name (compared without regard to
// case), "保存失败！该资料不存在！" for a department gone meanwhile, and SaveFailureText after a
// database failure (logged, nothing stored): "保存失败！" with the reason of a full or damaged
// data file on the next line. A save whose stored row cannot be read back
// answers "保存失败！" too, so that the opener is never given an empty row.
QString SaveDepartment(int saveMode, int departmentId, const DepartmentBoxes &boxes,
                       const MemTable &loaded, MemTable &saved);

// The row of one department (every column), or an empty open table when there is none.
MemTable LoadDepartmentRow(int departmentId);
// Every department, by name; what stopped the read, when it failed, into *failure.
MemTable LoadDepartmentList(ReadFailure *failure = nullptr);
