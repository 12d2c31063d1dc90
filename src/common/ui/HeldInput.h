#pragma once
// Input that waits for a step the clerk has already asked for. A pop-up's Enter that comes while
// its search still loads takes the row the search will settle on; the keys and clicks typed after
// it belong after that choice (to the next cell, the next box), not to the pop-up. HoldInput keeps
// them, in the order they come; ReleaseHeldInput hands them on, one after the other, as if they
// came then: a key to the widget that has the focus then (a key that makes a shortcut sets it off,
// as typed), a click to what lies under it then. A hold that one of them begins (the Enter of the
// next line's pop-up, whose search loads again) keeps the rest, and what comes meanwhile waits
// behind them. One that opens a box (a question, a notice, a dialog, a menu) hands the input kept
// behind it to that box from inside the box's own event loop, once the box has the keyboard, so
// that an Enter typed for the question answers it; what is kept after the box has closed goes on
// once the code after the box has run and a window has the keyboard again (the window the box was
// opened over asks for it back). The release of a key or button pressed before the hold passes,
// so that a press ends where it began; input for other windows (a message box open meanwhile)
// passes, and so does input for a window that a modal box keeps it from. Kept input that closes
// the modal box it was handed to (an Esc that closes a dialog whose load held it) is followed by
// the rest once the box's own event loop has ended and a window has the keyboard again, as what
// the clerk typed after it is meant for the window under the box. Main thread only.

class QKeyEvent;
class QMouseEvent;
class QObject;
class QWidget;

// Holds the keys and clicks for `popup` and for the window it opens over, for `holder`, until
// holder releases them; a holder destroyed meanwhile drops them with its window. Holding again
// for the same holder holds the input of the window given too (a busy state that moves to
// another window while it holds).
void HoldInput(QObject *holder, QWidget *popup);
// Holds, for `holder`, the input of `window`, which cannot take it now (its work runs),
// beginning with `event`, an input event given to it: that event and what comes after it wait
// until holder releases them. True when the event was kept (a shortcut's override is taken, so
// that the press follows and is kept; the release of a press made before passes).
bool HoldInputFrom(QObject *holder, QWidget *window, QEvent *event);
// Ends holder's hold: when no other hold is on, the input kept is handed on now.
void ReleaseHeldInput(QObject *holder);
// Marks a widget whose input is never held (the wait box's "X", which gives a working window its
// input back): its keys and clicks reach it while its window's input is held.
void TakeInputWhileHeld(QWidget *widget);
// True while a hold is on.
bool IsInputHeld();
// The keys and clicks kept and not yet handed on.
int HeldInputCount();
// Sends a click (a press, a release) to `target` as the window system sends one given there: a
// press moves the focus as a click does.
void SendClickAsGiven(QWidget *target, QMouseEvent &click);
// Sends a key to `target` as the window system sends one typed there: the target may claim it,
// else a press that makes a shortcut sets the shortcut off instead of reaching the target.
void SendKeyAsTyped(QWidget *target, const QKeyEvent &key);
