#pragma once
// The grid of a list window: the view with its footer and the paging bar (首页, 上一页, 下一页,
// 尾页, 全部, "总记录：", "总页数：", "当前页："). A window builds it once, applies the columns
// of its layout, runs its page queries on a worker and hands the rows over:
//
//     GridLayout layout = LoadGridColumnConfig(name);             // worker thread
//     GridColumnSet set = BuildGridColumns(layout.rows, options);  // main thread
//     grid->applyColumns(set);                  // fields to select: set.fieldList
//     GridPageResult page = LoadGridPage({table, set.fieldList, order, key, condition,
//                                         grid->pager().page});   // worker thread
//     grid->showPage(std::move(page));          // main thread
//
// The paging bar's buttons emit pageRequested(page) (GridPager::AllRows for "全部"); the window
// runs the query of that page and calls showPage again.

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "grids/GridColumns.h"
#include "grids/GridPager.h"
#include "grids/ui/GridView.h"

class GridPagingBar : public QWidget
{
    Q_OBJECT
  public:
    explicit GridPagingBar(QWidget *parent = nullptr);
    void showCounters(const GridPager &pager);
    QPushButton *firstButton() const { return first_; }
    QPushButton *previousButton() const { return previous_; }
    QPushButton *nextButton() const { return next_; }
    QPushButton *lastButton() const { return last_; }
    QPushButton *allButton() const { return all_; }
    QString recordText() const { return records_->text(); }
    QString pageCountText() const { return pages_->text(); }
    QString currentPageText() const { return current_->text(); }

  signals:
    void pageRequested(int page);

  private:
    GridPager pager_;
    QPushButton *first_, *previous_, *next_, *last_, *all_;
    QLabel *records_, *pages_, *current_;
};

class ListGrid : public QWidget
{
    Q_OBJECT
  public:
    explicit ListGrid(QWidget *parent = nullptr);

    GridView *view() const { return view_; }
    GridModel *model() const { return view_->gridModel(); }
    GridFooter *footer() const { return footer_; }
    GridPagingBar *pagingBar() const { return pagingBar_; }
    const GridPager &pager() const { return pager_; }
    void setPagingVisible(bool visible) { pagingBar_->setVisible(visible); }

    // Columns (and grouping) of a built layout; the rows are cleared.
    void applyColumns(const GridColumnSet &set);
    // The rows and counters of a page query.
    void showPage(GridPageResult page);

  signals:
    void pageRequested(int page);

  private:
    GridView *view_;
    GridFooter *footer_;
    GridPagingBar *pagingBar_;
    GridPager pager_;
    // The rows the model held when the counters were last set: rows an editor writes into
    // the grid, or a deletion takes out, move "总记录：" by as many.
    int countedRows_ = 0;
    bool settingPage_ = false;

    void followRowCount();
};
