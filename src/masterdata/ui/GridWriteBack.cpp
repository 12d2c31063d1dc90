/*
 * Puts a saved row into a copy of the grid's table, hands the copy back to the model, and then
 * restores the ticks and moves the current row.
 */
#include "masterdata/ui/GridWriteBack.h"

#include "grids/ui/GridView.h"

#include <QItemSelectionModel>

int CurrentGridRow(const GridView *grid)
{
    if (!grid || !grid->gridModel())
        return -1;
    return grid->gridModel()->sourceRow(grid->currentIndex());
}

void WriteSavedRowToGrid(GridView *grid, const MemTable &saved, bool replaceCurrent)
{
    if (!grid || saved.rowCount() == 0)
        return;
    GridModel *model = grid->gridModel();
    MemTable table = model->table();
    // A grid that has no open table yet takes its columns from the saved row.
    if (!table.isActive())
        table.open(saved.fields());
    // Replacing without a current row gives -1, and the check below then leaves the grid as it
    // was.
    int row = replaceCurrent ? CurrentGridRow(grid) : table.appendRow();
    if (row < 0 || row >= table.rowCount())
        return;
    for (const MemField &f : table.fields()) {
        if (f.name.compare(QLatin1String("picfile"), Qt::CaseInsensitive) == 0 ||
            f.name.compare(QLatin1String("by_filename"), Qt::CaseInsensitive) == 0)
            continue;
        if (saved.hasField(f.name))
            table.setValue(row, f.name, saved.value(0, f.name));
    }
    table.acceptChanges();
    // Row numbers are enough to remember the ticks, since a row is only rewritten or added at the
    // end.
    const QVector<int> ticked = [&] {
        QVector<int> rows;
        for (int r = 0; r < model->recordCount(); ++r)
            if (model->isChecked(r))
                rows << r;
        return rows;
    }();
    model->setTable(std::move(table));
    for (int r : ticked)
        model->setChecked(r, true);
    const QModelIndex index = model->indexOfSourceRow(row);
    if (index.isValid() && grid->selectionModel())
        grid->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
}
