#pragma once
// Deleting items and writing one chosen value into many items (category, unit or stop flag).

#include <QString>

// What a batch update writes: a column set to a number (category, stop flag) or to a text
// (unit name).
struct ItemPatch {
    enum class Kind { Category = -20, StopFlag = -10, Unit = 2 };
    Kind kind = Kind::Unit;
    int valueId = 0;    // goodstypeid, useflag or unitid
    QString idColumn;   // "goodstypeid", "useflag" or "unitid"
    QString text;       // category name, "启用"/"停用" or the unit's name
    QString textColumn; // "by_goodstype", empty, or "unit_name"
    // True when the stored column is the id column (category, stop flag), else the text column.
    bool writesId() const { return int(kind) < 0; }
};

// The assignments of one run, stamped with one time and the operator.
QString ItemPatchAssignments(const ItemPatch &patch, const QString &timeText,
                             const QString &operatorName);

// Writes the assignments into one item; an empty answer when written, else the reason.
QString PatchOneItem(int key, const QString &assignments);

// Deletes one item; an empty answer when deleted, else "删除失败！".
QString DeleteOneItem(int key);
