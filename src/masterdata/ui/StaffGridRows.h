#pragma once
// Where the department and employee dialogs write each saved row: their opener's grid (a list
// window), or a callback (a picker, which adds the row to its list). Main thread only.

#include <QVariantHash>

#include <functional>

#include "common/MemTable.h"

class GridView;

struct EditorOpener {
    GridView *grid = nullptr;
    std::function<void(const QVariantHash &record)> addRow;
};

// A value of the grid's current row (null without one).
QVariant CurrentGridValue(const GridView *grid, const QString &field);

// The first row of a table by column name.
QVariantHash FirstRowRecord(const MemTable &table);

// Appends the saved row (overwrite false) or rewrites the grid's current row with it; without a
// saved row nothing is written.
void WriteSavedRow(const EditorOpener &opener, const MemTable &saved, bool overwrite);
