#include "grids/ui/ListWindowPaging.h"

#include <QHeaderView>

#include "grids/ui/ListGrid.h"

void ConnectPagingBar(GridPagingBar *bar, QObject *context,
                      const std::function<void(PagerAction)> &page)
{
    const struct {
        QPushButton *button;
        PagerAction action;
    } buttons[] = {{bar->firstButton(), PagerAction::First},
                   {bar->previousButton(), PagerAction::Prior},
                   {bar->nextButton(), PagerAction::Next},
                   {bar->lastButton(), PagerAction::Last},
                   {bar->allButton(), PagerAction::All}};
    for (const auto &b : buttons) {
        const PagerAction action = b.action;
        QObject::connect(b.button, &QPushButton::clicked, context,
                         [page, action] { page(action); });
    }
}

void ShowPagedRows(ListGrid *grid, const QVector<GridColumnDef> &columns,
                   const GridPageResult &result, PickerPaging &paging, PagerButtons &buttons)
{
    grid->model()->setColumns(columns);
    grid->view()->header()->setSortIndicator(-1, Qt::AscendingOrder);
    grid->showPage(result);
    paging.takeCounts(result);
    buttons = UpdatePagerButtons(paging, buttons);
    GridPagingBar *bar = grid->pagingBar();
    bar->firstButton()->setEnabled(buttons.first);
    bar->previousButton()->setEnabled(buttons.prior);
    bar->nextButton()->setEnabled(buttons.next);
    bar->lastButton()->setEnabled(buttons.last);
    bar->allButton()->setEnabled(buttons.all);
}

void ShowWholeList(ListGrid *grid, MemTable rows)
{
    GridPageResult page;
    page.recordCount = rows.rowCount();
    page.pageCount = rows.rowCount() > 0 ? 1 : 0;
    page.rows = std::move(rows);
    grid->showPage(std::move(page));
}

void RemoveDeletedRows(GridModel *model, const QString &keyField, const QVector<int> &deletedIds)
{
    MemTable table = model->table();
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
