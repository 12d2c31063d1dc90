/*
 * Counts the work and loads under way in one number and lets the grid's read start, wait or follow
 * on by it. A load raises the count, shows the busy state and calls the window's query; its rows
 * come back through showPage, which lowers the count again. Each beginWork needs one endWork or
 * loadAfterColumns, or the window stays busy.
 */
#include "grids/ui/ListWindowBusy.h"

#include "common/Globals.h"
#include "grids/ui/ListGrid.h"

#include <utility>

ListWindowBusy::ListWindowBusy(QWidget *window, ListGrid *grid, std::function<void()> startQuery)
    : window_(window), grid_(grid), startQuery_(std::move(startQuery))
{
    reloadNeeded_ =
        QObject::connect(grid, &ListGrid::pageReloadNeeded, window, [this] { requestLoad(); });
}

ListWindowBusy::~ListWindowBusy()
{
    // The connection's context is the window, which may outlive this object, while the lambda
    // holds this.
    QObject::disconnect(reloadNeeded_);
}

void ListWindowBusy::requestLoad(std::function<void()> prepare)
{
    pendingLoad_.request(busy(), [this, prepare = std::move(prepare)] {
        if (prepare)
            prepare();
        startLoad();
    });
}

void ListWindowBusy::beginWork()
{
    ++running_;
}

void ListWindowBusy::showWork(const QString &text, int gridFlag)
{
    ShowListBusyState(window_, grid_->view(), true, text, gridFlag);
}

void ListWindowBusy::endWork(int gridFlag)
{
    end(gridFlag, BusyKind::Work);
}

void ListWindowBusy::loadAfterColumns()
{
    // The count drops first and startLoad raises it again (1, 0, 1), so the busy state is never
    // taken down in between.
    --running_;
    // A load the clerk asked for meanwhile loads the list he wants in the new columns.
    if (!pendingLoad_.startKept())
        startLoad();
}

void ListWindowBusy::startLoad()
{
    ++running_;
    // Keys reach the window's fields, and what starts another load reaches the window,
    // meanwhile.
    ShowListBusyState(window_, grid_->view(), true, WaitTextLoading, 0, BusyKind::Load);
    startQuery_();
}

void ListWindowBusy::showPage(GridPageResult page)
{
    // Copied before the move below empties the page.
    const ReadFailure failure = page.failure;
    grid_->showPage(std::move(page));
    end(0, BusyKind::Load);
    sayReadFailure(failure);
}

void ListWindowBusy::sayReadFailure(const ReadFailure &failure)
{
    // The first failure is kept; later ones are dropped until it has been said.
    if (failure.failed() && !unsaid_.failed())
        unsaid_ = failure;
    if (!busy())
        ShowReadFailure(window_, std::exchange(unsaid_, ReadFailure()));
}

void ListWindowBusy::end(int gridFlag, BusyKind kind)
{
    running_ = qMax(0, running_ - 1);
    // The kept load has raised the count again through startLoad.
    if (running_ == 0 && pendingLoad_.startKept())
        return; // the window stays busy with the kept load
    ShowListBusyState(window_, grid_->view(), false, QString(), gridFlag, kind);
    if (!busy() && unsaid_.failed())
        sayReadFailure({});
}
