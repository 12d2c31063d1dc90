#pragma once
// The busy state: while a worker runs, the window that started it shows a busy cursor at once,
// and once the work has run for WaitBoxDelayMs it lies under the cover and the message box
// (WaitBox); work that ends sooner never makes them. What the window takes, before they show and
// once they show, depends on the kind of work (BusyKind); what it cannot take is not dropped: from
// the first such input on, the window's input waits (HeldInput.h), in its order, until the busy
// state ends, and goes on then as if it came then. There is one busy state in the process at a
// time.
// Main thread only; workers switch it through a WindowStep (common/Closures.h).

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include "common/ui/WaitBox.h"

class QAbstractItemView;
class QWidget;

// The two overlays of the busy state; empty while idle and before the delay has passed.
extern QPointer<WaitBox> WaitCover;
extern QPointer<WaitBox> WaitMessageBox;

// What the window takes while it works, by the kind of work; what it does not take waits for the
// end. Shortcuts never fire meanwhile, whatever the kind; the "X" of a shown wait box always
// takes its click and gives the window everything, what waited first.
enum class BusyKind {
    // Work that must not run twice nor meet the clerk's edits (a save, a deletion, a layout):
    // the window takes no key and no click, under the wait cursor; once the overlays show, the
    // cover takes the focus.
    Work,
    // A load that a newer load of the same window replaces (the window drops the rows of the
    // one overtaken), or that the window keeps until its work ends (PendingLoad). Before the
    // overlays show, under the busy cursor, keys go to the window's fields (line edits, combo
    // and spin boxes, text boxes) and clicks to its fields and to what starts another load
    // (MarkStartsLoad). Once they show, under the wait cursor, the keys for the window's fields
    // still reach them (the focus stays in the field typed into, and Enter there starts what it
    // starts before the box), while the clicks wait.
    Load,
};

// What a working window takes before its overlays show, by the kind of work: a filter of the
// application's input that keeps from the window's widgets what the kind must not meet. The busy
// state uses it, and so does a window that shows a busy state of its own over itself alone (the
// bill frame). Keys that reach a field are reported with the field (Enter, which starts a query
// rather than types, is not). The keeper takes the input the kind keeps from the window for later
// (true when it kept it: the busy state and the bill frame hold it through HeldInput); what it
// does not keep (a release whose press came before, a key on its way up from the field that had
// it) is dropped.
class BusyInputFilter : public QObject
{
  public:
    using Keeper = std::function<bool(QWidget *widget, QEvent *event)>;
    explicit BusyInputFilter(std::function<void(QWidget *field)> typed = {}, Keeper keep = {});
    ~BusyInputFilter() override;
    // Keeps the input of a part of a window (a widget and what lies in it, within its window)
    // by the kind, from now on or with a new part and kind when it already does.
    void watch(QWidget *area, BusyKind kind);
    // The window takes input again.
    void stop();
    bool watching() const { return watching_; }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    bool keepsForLater(QWidget *widget, QEvent *event);

    std::function<void(QWidget *)> typed_;
    Keeper keep_;
    QPointer<QWidget> area_;
    BusyKind kind_ = BusyKind::Work;
    bool watching_ = false;
    bool probing_ = false; // a field is asked whether it takes a key
};

// Switches the busy state of a working window on (with the wait text) or off. The overlays lie
// over the window's form (a frame or widget inside it uses its form); for the widget of an MDI
// child they lie over the main window and cover its whole client area. Switching on while
// another busy state is on replaces it: overlays already made (shown, or hidden by "X") are
// replaced at once, a delay under way goes on with the new text and kind. Switching off ends the
// busy state, but a load's switch-off ends only a load of the same window, so that work started
// while it ran stays protected; switching off while idle does nothing. A window destroyed while
// busy ends its busy state.
void ShowBusyState(QWidget *window, bool show, const QString &text, BusyKind kind = BusyKind::Work);

// Marks a widget whose clicks start another load of its window (a date tree, a query button):
// they reach it while a load of that window runs (BusyKind::Load).
void MarkStartsLoad(QWidget *widget);

// The list windows' form: also freezes the master grid's rows while busy. Switching off with the
// grid flag 0 over a grid that holds rows puts the focus on the grid, scrolls it to the top and
// selects its first row; any other flag (a deletion's 1) leaves focus, position and selection.
// Keys typed into a field meanwhile keep the focus in that field.
void ShowListBusyState(QWidget *window, QAbstractItemView *grid, bool show, const QString &text,
                       int gridFlag, BusyKind kind = BusyKind::Work);

// Freezes a list's rows while it loads, or thaws them: frozen rows keep what they last drew on
// the screen. Rows never drawn yet (a list loading its first rows as its window opens), or
// hidden since (a pop-up opened anew), are drawn rather than frozen with nothing of theirs on
// the screen.
void FreezeListRows(QAbstractItemView *list, bool frozen);

// The same over a given window, used with the main window by work that has no window of its own.
void ShowMainFormBusyState(const QString &text, bool show, QWidget *mainWindow);

// Hides both overlays without freeing them (the "X" of the message box), or keeps them from
// showing while the delay runs: the window takes input again (under the busy cursor) while the
// worker goes on; the worker's switch-off frees them.
void HideBusyOverlays();

// True while the busy state is on (also before its overlays show and when "X" hid them).
bool IsBusy();

// The delay before the overlays show, WaitBoxDelayMs unless a test sets another; 0 shows them
// as the busy state begins.
void SetWaitBoxDelay(int ms);
int WaitBoxDelay();
