/*
 * Rebuilds what a list window's grid shows from a table in memory: a whole list becomes a single
 * page result, and a deletion is applied to a copy of the model's table that then replaces it.
 */
#include "grids/ui/ListWindowPaging.h"

#include "grids/ui/ListGrid.h"

void ShowWholeList(ListGrid *grid, MemTable rows, ReadFailure failure)
{
    GridPageResult page;
    page.failure = std::move(failure);
    // Both counts are read before the rows are moved away.
    page.recordCount = rows.rowCount();
    page.pageCount = rows.rowCount() > 0 ? 1 : 0;
    page.rows = std::move(rows);
    grid->pager().request(PagerAction::All); // one page, however many rows come or go
    grid->showPage(std::move(page));
}

void RemoveDeletedRows(GridModel *model, const QString &keyField, const QVector<int> &deletedIds)
{
    MemTable table = model->table();
    // Ticks are kept by key because rows shift: with keys 5, 7, 9, deleting 5 moves 9 from row 2
    // to row 1.
    QVector<int> keptTicks;
    for (int r = 0; r < table.rowCount(); ++r)
        if (model->isChecked(r) && !deletedIds.contains(table.intValue(r, keyField)))
            keptTicks << table.intValue(r, keyField);
    for (int id : deletedIds) {
        const int row = table.locate(keyField, id);
        if (row >= 0)
            table.deleteRow(row);
    }
    table.acceptChanges();
    model->setTable(std::move(table));
    for (int id : keptTicks) {
        const int row = model->table().locate(keyField, id);
        if (row >= 0)
            model->setChecked(row, true);
    }
}
