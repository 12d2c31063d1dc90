#pragma once
// The conditions of the staff list: the search term of the search bar and the whole condition
// with the employment state and the department of the tree.

#include <QString>
#include <QStringList>

// The search items of the staff list, "模糊查询" first and "显示全部" last.
const QStringList &StaffSearchItems();
inline constexpr int StaffSearchShowAll = 6;

// The search part for a typed text and an item: " 1=1" for an empty text; an empty optional
// result (null QString) for "显示全部" with a text, which leaves the list as it is.
QString StaffSearchCondition(int item, const QString &typed, const QString &current);

enum class EmploymentFilter { All, InService, Left };

// The search part, then " and a.useflag=0|1", then " and a.department_name='…'" when a
// department is chosen (an empty name: every department).
QString StaffListCondition(const QString &search, EmploymentFilter employment,
                           const QString &department);
