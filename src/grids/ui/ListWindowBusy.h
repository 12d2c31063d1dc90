#pragma once
// The busy state of a list window (the item list, the staff list, the system log) and the loads
// asked for while it is busy. Work the window runs on a worker (a layout, a deletion, a batch
// update) and the loads of its pages make it busy; a load the clerk asks for meanwhile (a search,
// a tree click, a pager button, 刷新) is kept (PendingLoad) and starts under the same busy state
// once the window is free, so that the list shown is the last one he asked for. A deletion that
// leaves the page shown short (ListGrid::pageReloadNeeded) loads it again the same way. While a
// page loads, keys reach the window's fields and what starts another load (MarkStartsLoad)
// reaches the window (BusyKind::Load); work takes nothing (BusyKind::Work). Main thread only.

#include <QMetaObject>
#include <QString>

#include <functional>

#include "common/ui/BusyState.h"
#include "grids/GridPager.h"
#include "grids/PendingLoad.h"

class ListGrid;
class QWidget;

class ListWindowBusy
{
  public:
    // `startQuery` starts the window's read of the page its grid's pager asks for on a worker,
    // whose rows come back through showPage.
    ListWindowBusy(QWidget *window, ListGrid *grid, std::function<void()> startQuery);
    ~ListWindowBusy();
    ListWindowBusy(const ListWindowBusy &) = delete;
    ListWindowBusy &operator=(const ListWindowBusy &) = delete;

    // Whether work or a load runs: the window refuses the commands on its rows, and stays open.
    bool busy() const { return running_ > 0; }

    // A load: started now when the window is free, else once it is. `prepare` sets what the load
    // asks for (a pager step, a search's condition) as it starts.
    void requestLoad(std::function<void()> prepare = {});

    // Work is about to start on a worker: the window is busy from now on. The busy state shows
    // with showWork and ends with endWork.
    void beginWork();
    // The busy state of the work begun, with its wait text; the grid flag of ShowListBusyState.
    void showWork(const QString &text, int gridFlag);
    // The work has ended: a load asked for meanwhile starts under the same busy state, or the
    // busy state ends.
    void endWork(int gridFlag);
    // The columns that work begun with beginWork read are in place: the work ends, and the list
    // loads in them under the same busy state (the load asked for meanwhile, or the page the
    // pager asks for).
    void loadAfterColumns();

    // The rows of the running load: shown, and the load ends; a read that failed is then said in
    // a box (sayReadFailure).
    void showPage(GridPageResult page);
    // Says what stopped a read of the window's (its list, a tree beside it) in a box
    // (ShowReadFailure): now when the window is free, else once its work and loads have ended, so
    // that the box takes none of the keys they hold. A failure waiting to be said is said once.
    void sayReadFailure(const ReadFailure &failure);

  private:
    void startLoad();
    void end(int gridFlag, BusyKind kind);

    QWidget *window_;
    ListGrid *grid_;
    std::function<void()> startQuery_;
    PendingLoad pendingLoad_;
    int running_ = 0;    // the work and loads under way
    ReadFailure unsaid_; // what sayReadFailure keeps until the window is free
    QMetaObject::Connection reloadNeeded_;
};
