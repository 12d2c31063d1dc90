#pragma once
// Small routines that several windows share: the main window's tabs following its child
// windows, the "全勾" / "全清" buttons of condition panels, placing windows, and a window's
// children cut off from it as it goes.

#include <QRect>
#include <QSize>
#include <QString>

class QWidget;

// The main window registers the widget whose tabs stand for its child windows: a QTabWidget,
// or a QMdiArea in its tabbed view. Null (the default) makes SelectOrCloseMainTab do nothing.
void SetMainTabHost(QWidget *host);

// On activation of a child window (select true) selects the first tab captioned exactly like
// the window; on its close (select false) removes that tab and frees its page. A caption
// without a tab changes nothing. On a QMdiArea, select activates the sub-window of that title;
// a close changes nothing there, since the area drops a window's tab together with the window.
void SelectOrCloseMainTab(QWidget *host, const QString &caption, bool select);
// The same on the registered host.
void SelectOrCloseMainTab(const QString &caption, bool select);

// Ticks (true) or clears (false) every check box placed directly on the panel. Check boxes in
// nested containers and controls of other classes, derived check boxes included, are left.
void CheckAllCheckBoxes(QWidget *panel, bool value);

// Three quarters of the work area.
QSize MostOfScreenSize(const QSize &workArea);

// Gives a window three quarters of its screen's work area (never below the window's own minimum
// size) and places it centred over its owner's window, or on the screen without an owner,
// wholly inside the work area when it fits there. Call it before the window is shown or from its
// showEvent: either way it stands where the size it really has belongs.
void SizeToMostOfScreen(QWidget *window);

// Moves a window centred over its owner's window (on the screen without an owner) and keeps it
// inside the screen's work area as far as its size allows. A frameless window is placed before it
// is shown, by these routines or SizeToMostOfScreen: moved while it is being shown, it is placed
// again by a window manager, and Qt may keep the old place, by which its pop-ups then open.
void PlaceOverOwner(QWidget *window);
// The same centred over another window, or on the screen when over is null or hidden.
void CentreWindowOver(QWidget *window, const QWidget *over);

// Breaks every connection of the window's children, at any depth, to the window itself. A window
// whose children's signals reach its own members (a line edit's editingFinished, a box's
// textChanged) calls this first in its destructor: the base class destroys the children only
// afterwards, and a child that loses the focus then would call a member of a window whose own
// part is gone.
void DisconnectChildrenFrom(QWidget *window);
