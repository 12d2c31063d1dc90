#pragma once
// The rows of a list grid that the department and staff windows and their editors work on:
// the row an editor writes its saved row into, the ticked rows a deletion takes, and the rows
// it removes afterwards. Main thread only.

#include <QVariantHash>
#include <QVector>

#include <functional>

#include "common/MemTable.h"
#include "masterdata/DepartmentSave.h"

class GridView;

// Where an editor writes each saved row: the opener's grid (a list window), or a callback (a
// picker, which adds the row to its list).
struct EditorOpener {
    GridView *grid = nullptr;
    std::function<void(const QVariantHash &record)> addRow;
};

// The source row of the grid's current row, or -1.
int CurrentGridRow(const GridView *grid);
// A value of the grid's current row (null without one).
QVariant CurrentGridValue(const GridView *grid, const QString &field);

// Appends the saved row (overwrite false) or rewrites the grid's current row with it, field by
// field by name; ticks stay and the written row becomes current. Without a saved row nothing
// is written.
void WriteSavedRow(const EditorOpener &opener, const MemTable &saved, bool overwrite);

// The first row of a table by column name.
QVariantHash FirstRowRecord(const MemTable &table);

// The ticked rows in view order with their numbers (from 1) and keys.
QVector<DeletionRow> TickedGridRows(const GridView *grid, const QString &keyField);
// Removes the rows of these keys; the ticks of the others stay.
void RemoveGridRows(GridView *grid, const QString &keyField, const QVector<int> &keys);
