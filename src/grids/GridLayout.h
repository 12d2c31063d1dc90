#pragma once
// Column layouts of the list grids: the defaults of xt_gridcfg (grid-configuration file, read
// only) and each operator's own copy in aa_stafflvcfg (data file). Every load answers its rows
// by value, so two windows that load at the same time never share a table.

#include <QString>

#include "common/MemTable.h"

inline const QString LayoutStateCustom = QStringLiteral("自定义配置");
inline const QString LayoutStateDefault = QStringLiteral("默认配置");

struct GridLayout {
    MemTable rows; // every column of the table read, one row per grid column
    QString state; // LayoutStateCustom or LayoutStateDefault
};

// The shown columns that apply to the operator for a grid, in ascending m_colno: the
// operator's own rows when at least one is shown, else the defaults. Runs on any thread.
GridLayout LoadGridColumnConfig(const QString &gridName, int staffId);
GridLayout LoadGridColumnConfig(const QString &gridName); // for OperatorStaffId

// Every column of the layout (hidden ones too) for the column editor, ordered by m_showflag,
// then m_colno.
GridLayout LoadColumnEditorRows(const QString &gridName, int staffId);

// Replaces the operator's stored layout of the grid with the given rows in one transaction.
// Answers an empty text when saved, else "保存失败！" (nothing is changed then).
QString SaveStaffGridConfig(const QString &gridName, const MemTable &rows, int staffId);

// Deletes the operator's rows of the grid, so that the defaults apply again. Answers the
// failure text of DeleteRows ("删除失败！"), empty on success.
QString RestoreDefaultGridConfig(const QString &gridName, int staffId);
