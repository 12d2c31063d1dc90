#pragma once
// Steps the list windows share around their ListGrid: the paging bar's buttons, a page shown
// with the buttons it leaves enabled, a whole list shown as one page, and rows a deletion took
// out of the grid.

#include <QObject>
#include <QVector>

#include <functional>

#include "common/MemTable.h"
#include "grids/GridColumns.h"
#include "grids/PickerQuery.h"

class GridModel;
class GridPagingBar;
class ListGrid;

// Each of 首页, 上一页, 下一页, 尾页 and 全部 calls page with its action, while context lives.
void ConnectPagingBar(GridPagingBar *bar, QObject *context,
                      const std::function<void(PagerAction)> &page);

// Shows a loaded page: the columns again (dropping a sort made by a header click), the rows, the
// counters into paging, and the pager buttons the load leaves enabled (kept in buttons).
void ShowPagedRows(ListGrid *grid, const QVector<GridColumnDef> &columns,
                   const GridPageResult &result, PickerPaging &paging, PagerButtons &buttons);

// Shows every row of a list without paging: one page, or none when there are no rows.
void ShowWholeList(ListGrid *grid, MemTable rows);

// Takes the rows of the deleted keys out of the grid; the ticks of the other rows stay.
void RemoveDeletedRows(GridModel *model, const QString &keyField, const QVector<int> &deletedIds);
