/*
 * Carries single records between the staff dialogs and their opener, reading a field from the
 * current grid row and handing a saved row to the targets set.
 */
#include "masterdata/ui/StaffGridRows.h"

#include "grids/ui/GridView.h"
#include "masterdata/ui/GridWriteBack.h"

QVariant CurrentGridValue(const GridView *grid, const QString &field)
{
    const int row = CurrentGridRow(grid);
    return row < 0 ? QVariant() : grid->gridModel()->table().value(row, field);
}

QVariantHash FirstRowRecord(const MemTable &table)
{
    QVariantHash record;
    if (table.rowCount() == 0)
        return record;
    for (const MemField &f : table.fields())
        record.insert(f.name, table.value(0, f.name));
    return record;
}

void WriteSavedRow(const EditorOpener &opener, const MemTable &saved, bool overwrite)
{
    if (saved.rowCount() == 0)
        return;
    // Both targets are served if both are set; the callback gets no overwrite flag.
    if (opener.addRow)
        opener.addRow(FirstRowRecord(saved));
    if (opener.grid)
        WriteSavedRowToGrid(opener.grid, saved, overwrite);
}
