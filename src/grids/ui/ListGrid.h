#pragma once
// The grid of a list window: the view with its footer and the paging bar (首页, 上一页, 下一页,
// 尾页, 全部, "总记录：", "总页数：", "当前页："). A window builds it once, applies the columns
// of its layout, runs its page queries on a worker and hands the rows over:
//
//     GridLayout layout = LoadGridColumnConfig(name);             // worker thread
//     GridColumnSet set = BuildGridColumns(layout.rows, options);  // main thread
//     grid->applyColumns(set);                  // fields to select: set.fieldList
//     grid->pager().restart();                  // a new list: page 1
//     GridPageResult page = LoadGridPage({table, set.fieldList, order, key, condition,
//                                         grid->pager().queryPage()});   // worker thread
//     grid->showPage(std::move(page));          // main thread
//
// A pager button emits pageRequested(action); the window, when it can load, moves the pager
// (grid->pager().request(action)), runs the query of grid->pager().queryPage() and calls
// showPage again. The grid owns the paging state and the one rule for its buttons, and its
// "总记录：" follows the rows that an editor or a deletion adds to the model or takes out. A
// deletion that leaves the page shown short of the rows the counters give it (rows of the pages
// after it belong on it, or the page itself is gone and the last one takes its place) emits
// pageReloadNeeded: the window loads the page the pager asks for again, as 刷新 does, once its
// work has ended.

#include <QLabel>
#include <QPushButton>
#include <QWidget>

#include "grids/GridColumns.h"
#include "grids/GridPager.h"
#include "grids/ui/GridView.h"
#include "grids/ui/ReadFailureBox.h"

#include <array>
#include <functional>

// The five pager buttons 首页, 上一页, 下一页, 尾页 and 全部: flat, blue text while they can
// be clicked, grey when they are disabled.
struct PagerButtonRow {
    QPushButton *first, *prior, *next, *last, *all;
    std::array<QPushButton *, 5> inOrder() const { return {first, prior, next, last, all}; }
};
// Makes the five buttons, disabled, on the parent (its layout places them); a click asks for
// its action.
PagerButtonRow NewPagerButtons(QWidget *parent, std::function<void(PagerAction)> requested);
// Enables the buttons that a load leaves enabled.
void EnablePagerButtons(const PagerButtonRow &row, const PagerButtons &buttons);

class GridPagingBar : public QWidget
{
    Q_OBJECT
  public:
    explicit GridPagingBar(QWidget *parent = nullptr);
    // The counters of a pager and the enabled buttons.
    void showPager(const GridPager &pager, const PagerButtons &buttons);
    QPushButton *firstButton() const { return buttons_.first; }
    QPushButton *previousButton() const { return buttons_.prior; }
    QPushButton *nextButton() const { return buttons_.next; }
    QPushButton *lastButton() const { return buttons_.last; }
    QPushButton *allButton() const { return buttons_.all; }
    QString recordText() const { return records_->text(); }
    QString pageCountText() const { return pages_->text(); }
    QString currentPageText() const { return current_->text(); }

  signals:
    void pageRequested(PagerAction action);

  private:
    PagerButtonRow buttons_;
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
    // The page to load next and the counters of the last load.
    GridPager &pager() { return pager_; }
    const GridPager &pager() const { return pager_; }
    void setPagingVisible(bool visible) { pagingBar_->setVisible(visible); }

    // Columns (and grouping) of a built layout; the rows are cleared.
    void applyColumns(const GridColumnSet &set);
    // The rows of the page that pager() asked for, in the query's order (a sort by a column
    // header is dropped), with the counters and the pager buttons that this load leaves. The
    // rows of a page not counted yet show at once, with the counters blank, never those of the
    // list before; the pager buttons stay off until showCount. A page whose read failed shows no
    // rows, what stopped the read over them (GridView::showReadFailure), the counters blank and
    // the pager buttons off.
    void showPage(GridPageResult page);
    // The counters of the page shown, once they are counted; a count that failed leaves them
    // blank and the pager buttons off.
    void showCount(const GridPageResult &counts);

  signals:
    // A pager button was clicked.
    void pageRequested(PagerAction action);
    // Rows taken out of the page shown left it short of what its counters say: the page the
    // pager asks for (the same one, or the last where it is gone) is to be loaded again.
    void pageReloadNeeded();

  private:
    // Rows that the model gained or lost outside a load (an editor's new row, a deletion) change
    // the counters with them, whichever window or routine changed the rows.
    void followRowChange();
    // The counters, the buttons and the page shown after rows joined the list or left it.
    void takeRowChange(int change);
    // Blank counters and the pager buttons off: what the list holds is not known.
    void showUncounted();

    GridView *view_;
    GridFooter *footer_;
    GridPagingBar *pagingBar_;
    GridPager pager_;
    PagerButtons buttons_;
    int listedRecords_ = 0;   // the records the counters stand for
    int uncountedChange_ = 0; // rows added or taken out while the count was under way
    bool loadingRows_ = false;
};
