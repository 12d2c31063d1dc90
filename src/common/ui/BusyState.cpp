#include "common/ui/BusyState.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include <memory>

#include "common/WaitOverlay.h"
#include "common/ui/HeldInput.h"

QPointer<WaitBox> WaitCover;
QPointer<WaitBox> WaitMessageBox;

namespace
{

// The widget that had the focus when the busy state began; it gets it back at the end.
QPointer<QWidget> focusBeforeBusy;
// The tab the busy state covers, when it covers one.
QPointer<const QMdiSubWindow> busyTab;
int waitBoxDelayMs = WaitBoxDelayMs;

// The busy state under way: its kind, the window that switched it on, and what the clerk did
// before its overlays showed.
struct BusySpan {
    BusyKind kind = BusyKind::Work;
    QPointer<QWidget> owner;
    QMetaObject::Connection ownerGone;
    bool cursorShown = false;
    bool keysTyped = false; // keys went into a field: the focus stays there at the end
};
BusySpan span;

constexpr const char *StartsLoadProperty = "startsLoad";

// The tab (MDI child window) a widget lies in, or none.
const QMdiSubWindow *subWindowOf(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (const auto *sub = qobject_cast<const QMdiSubWindow *>(w))
            return sub;
        if (w->isWindow())
            return nullptr;
    }
    return nullptr;
}

void showOverlays(QWidget *window, const QString &text);

// Notes on the widget it watches whether what it drew is on the screen: drawn once painted, and
// no longer once hidden. A hidden list keeps nothing to show: a pop-up opened anew, or a window
// shown again, would show the rows of before (another search's, another line's) where its rows
// stay frozen, so hiding thaws them too.
class DrawnWatch : public QObject
{
  public:
    static constexpr const char *DrawnProperty = "rowsDrawn";
    static constexpr const char *WatchedProperty = "rowsWatched";
    explicit DrawnWatch(QWidget *watched) : QObject(watched) { watched->installEventFilter(this); }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *widget = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Paint) {
            widget->setProperty(DrawnProperty, true);
        } else if (event->type() == QEvent::Hide) {
            widget->setProperty(DrawnProperty, false);
            widget->setUpdatesEnabled(true);
        }
        return false;
    }
};

// Whether the rows of a list are on the screen as they were last drawn. Rows never drawn, or
// hidden since, have nothing to keep: frozen, their place would stay unpainted (black) or show
// what lay there before until the work ends.
bool rowsDrawn(QAbstractItemView *grid)
{
    QWidget *rows = grid->viewport();
    // A mark of its own, not a search of the children: a list's viewport holds others (its
    // empty-list text), which a search by a class without meta-object would take for the watch.
    if (!rows->property(DrawnWatch::WatchedProperty).toBool()) {
        rows->setProperty(DrawnWatch::WatchedProperty, true);
        new DrawnWatch(rows);
    }
    return rows->property(DrawnWatch::DrawnProperty).toBool();
}

// Whether a widget is, or lies in, a field the clerk types into.
bool inField(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (qobject_cast<const QLineEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
            qobject_cast<const QComboBox *>(w) || qobject_cast<const QTextEdit *>(w) ||
            qobject_cast<const QPlainTextEdit *>(w))
            return true;
        if (w->isWindow())
            return false;
    }
    return false;
}

// Whether an input is the wait box's own: a click on its "X". What else lands on the overlays
// (a click through the cover or on the panel, a key the cover's focus gets) is meant for the
// window beneath.
bool takenByOverlay(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (const auto *box = qobject_cast<const WaitBox *>(w))
            return box->cancelButton &&
                   (widget == box->cancelButton || box->cancelButton->isAncestorOf(widget));
        if (w->isWindow())
            return false;
    }
    return false;
}

// Whether a widget is, or lies in, one that starts another load (MarkStartsLoad).
bool startsLoad(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->property(StartsLoadProperty).toBool())
            return true;
        if (w->isWindow())
            return false;
    }
    return false;
}

// Whether input for the working window reaches its widget while a load runs: keys for a field,
// clicks on a field or on what starts another load. Shortcuts never fire: the key that would
// make one still follows, as a key.
bool reachesWhileLoading(const QWidget *widget, const QEvent *event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        return false;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return inField(widget);
    default:
        return inField(widget) || startsLoad(widget);
    }
}

// Whether a key goes into a field (Enter starts a query rather than types).
bool isTyping(const QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<const QKeyEvent *>(event)->key();
    return key != Qt::Key_Return && key != Qt::Key_Enter;
}

// Releases pass, so that a press taken before the work began ends where it began.
bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
        return true;
    default:
        return false;
    }
}

// The holder of the input the busy state keeps for after its work (HeldInput.h).
QObject *busyHold()
{
    static auto *holder = new QObject; // lives as long as the process
    return holder;
}

bool busyHolding = false; // the busy state holds input (busyHold)

// From the first input the working window cannot take on, its input waits, in its order, until
// the busy state ends. A release begins no hold (its press came before, and the window took it),
// nor does the wheel, which is not kept.
bool holdBusyInput(QWidget *widget, QEvent *event)
{
    const QEvent::Type type = event->type();
    const bool beginsNoHold =
        type == QEvent::KeyRelease || type == QEvent::MouseButtonRelease || type == QEvent::Wheel;
    if (beginsNoHold && !busyHolding)
        return false;
    busyHolding = true;
    return HoldInputFrom(busyHold(), widget->window(), event);
}

// The busy state has ended (or "X" gave the window its input back): what was kept goes on once
// the code that ended it has run, unless the window works again by then (the next load).
void releaseBusyInputLater(bool evenWhileBusy)
{
    QMetaObject::invokeMethod(
        busyHold(),
        [evenWhileBusy] {
            if (busyHolding && (evenWhileBusy || !IsBusy())) {
                busyHolding = false;
                ReleaseHeldInput(busyHold());
            }
        },
        Qt::QueuedConnection);
}

// What the working window takes by the kind of its work: before the overlays show, and while a
// load's overlays show (they take the clicks, the keys for the window's fields reach them). What
// it cannot take waits for the end of the work.
BusyInputFilter &busyInput()
{
    static auto *filter =
        new BusyInputFilter([](QWidget *) { span.keysTyped = true; }, holdBusyInput);
    return *filter; // lives as long as the process
}

// A busy state whose overlays have not shown yet: its window and text and the timer that shows
// them. Meanwhile the window takes the input its kind of work may meet (busyInput).
class PendingOverlays : public QObject
{
  public:
    PendingOverlays()
    {
        timer_.setSingleShot(true);
        connect(&timer_, &QTimer::timeout, this, &PendingOverlays::showNow);
    }

    // Waits for the delay, or goes on waiting with the new window and text when it already is.
    void start(QWidget *window, const QString &text, int delayMs)
    {
        window_ = window;
        text_ = text;
        busyInput().watch(window->window(), span.kind);
        if (!timer_.isActive())
            timer_.start(delayMs);
    }
    // The overlays will not show, the window takes input again; the busy state stays on.
    void holdBack()
    {
        timer_.stop();
        busyInput().stop();
    }
    // The busy state ends, or its overlays show (which decide what the window takes).
    void end()
    {
        timer_.stop();
        window_.clear();
    }
    // A busy state without overlays is on (its window still there).
    bool on() const { return !window_.isNull(); }

  private:
    void showNow()
    {
        const QPointer<QWidget> window = window_;
        const QString text = text_;
        timer_.stop(); // still on while the overlays are made, so that the focus noted stays
        if (window)
            showOverlays(window, text);
        end();
    }

    QPointer<QWidget> window_;
    QString text_;
    QTimer timer_;
};

PendingOverlays &pendingOverlays()
{
    static auto *pending = new PendingOverlays; // lives as long as the process
    return *pending;
}

// The busy cursor: the wait cursor while the window takes nothing, the busy one (an arrow with
// the sign of work) while it takes the clerk's input.
void showBusyCursor(Qt::CursorShape shape)
{
    if (span.cursorShown) {
        QApplication::changeOverrideCursor(shape);
        return;
    }
    QApplication::setOverrideCursor(shape);
    span.cursorShown = true;
}

void hideBusyCursor()
{
    if (!span.cursorShown)
        return;
    QApplication::restoreOverrideCursor();
    span.cursorShown = false;
}

Qt::CursorShape cursorBeforeOverlays(BusyKind kind)
{
    return kind == BusyKind::Load ? Qt::BusyCursor : Qt::WaitCursor;
}

void freeOverlay(QPointer<WaitBox> &overlay)
{
    if (!overlay)
        return;
    WaitBox *form = overlay.data();
    overlay.clear();
    form->hide();
    delete form;
}

void freeOverlays()
{
    freeOverlay(WaitMessageBox);
    freeOverlay(WaitCover);
}

void forgetFocus()
{
    focusBeforeBusy.clear();
    busyTab.clear();
}

void restoreFocus()
{
    QPointer<QWidget> previous = focusBeforeBusy;
    const QMdiSubWindow *coveredTab = busyTab;
    forgetFocus();
    // Focus given back to another tab would bring that tab forward over the one just worked in.
    if (coveredTab && subWindowOf(previous) != coveredTab)
        return;
    if (previous && previous->isVisible())
        previous->setFocus(Qt::OtherFocusReason);
}

// The cover of work holds the focus while it shows; a load's overlays leave it in the window.
bool overlaysHoldFocus()
{
    return WaitCover && WaitCover->isVisible() && WaitCover->focusPolicy() != Qt::NoFocus;
}

// Notes the focus to give back and the tab covered, dropping overlays that "X" hid.
void beginBusyState(QWidget *window)
{
    // Under shown overlays the focus is the cover's: the one noted before stays. Otherwise the
    // focus is where the clerk has it (given back by "X", or moved while a load ran).
    if (!overlaysHoldFocus() || !focusBeforeBusy)
        focusBeforeBusy = QApplication::focusWidget();
    freeOverlays();
    busyTab = subWindowOf(window);
}

// What a switch-off did.
enum class SwitchOff {
    NotEnded, // a switch-on, or a load's switch-off while other work, or another window's, is on
    Ended,    // the focus is back where the busy state found it
    EndedInField, // keys went into a field meanwhile: the focus stays there
};

SwitchOff endBusyState()
{
    const bool wasBusy = IsBusy();
    const bool typed = span.keysTyped;
    pendingOverlays().end();
    busyInput().stop();
    freeOverlays();
    QObject::disconnect(span.ownerGone);
    span.owner.clear();
    span.kind = BusyKind::Work;
    span.keysTyped = false;
    hideBusyCursor();
    if (wasBusy && !typed)
        restoreFocus();
    else
        forgetFocus();
    releaseBusyInputLater(false);
    return typed ? SwitchOff::EndedInField : SwitchOff::Ended;
}

// Notes the kind and the window of the busy state beginning; the window's end ends it too (its
// worker's switch-off never comes to a window that is gone).
void noteBusyWindow(QWidget *window, BusyKind kind)
{
    span.kind = kind;
    if (span.owner == window)
        return;
    QObject::disconnect(span.ownerGone);
    span.owner = window;
    span.ownerGone = QObject::connect(window, &QObject::destroyed, [] { endBusyState(); });
}

// What shown overlays leave to the window, by the kind of work: the cover of work takes the
// focus and with it every key; a load's overlays take the clicks (their "X" excepted) and leave
// the focus in the window, where keys for its fields reach them as before the overlays showed.
void takeInputUnderOverlays(QWidget *host, bool focusWasCovered)
{
    if (span.kind == BusyKind::Work) {
        busyInput().watch(host, BusyKind::Work); // what comes meanwhile waits for the end
        span.keysTyped = false; // the cover takes the focus, and gives it back at the end
        WaitCover->setFocus(Qt::OtherFocusReason);
        return;
    }
    for (WaitBox *overlay : {WaitCover.data(), WaitMessageBox.data()})
        overlay->setFocusPolicy(Qt::NoFocus); // a click on them leaves the focus where it is
    busyInput().watch(host, BusyKind::Load);
    if (focusWasCovered)
        restoreFocus(); // from the cover of work the load follows
}

void showOverlays(QWidget *window, const QString &text)
{
    const bool focusWasCovered = overlaysHoldFocus();
    beginBusyState(window);
    QWidget *host = window->window();
    const bool mdiChild = busyTab != nullptr;
    showBusyCursor(Qt::WaitCursor);

    WaitCover = new WaitBox();
    WaitCover->setHost(host);
    WaitCover->setCoverMode(true);
    WaitCover->raise();
    WaitCover->show();

    WaitMessageBox = new WaitBox();
    WaitMessageBox->setHost(host);
    WaitMessageBox->setCoverMode(false);
    WaitMessageBox->setPanelSize(WaitPanelSize(host->size(), mdiChild));
    StartWaitAnimation(WaitMessageBox);
    WaitMessageBox->messageLabel->setText(text);
    WaitMessageBox->show();
    WaitMessageBox->raise();
    WaitMessageBox->repaint();
    takeInputUnderOverlays(host, focusWasCovered);
}

SwitchOff switchBusyState(QWidget *window, bool show, const QString &text, BusyKind kind)
{
    if (!show) {
        if (kind == BusyKind::Load && (span.kind != BusyKind::Load || span.owner != window))
            return SwitchOff::NotEnded;
        return endBusyState();
    }
    if (!window)
        return SwitchOff::NotEnded;
    noteBusyWindow(window, kind);
    // Work whose box has shown already (and "X" may have hidden) has outlasted the delay: its
    // box is replaced at once.
    if (waitBoxDelayMs <= 0 || WaitMessageBox) {
        showOverlays(window, text);
        pendingOverlays().end();
        return SwitchOff::NotEnded;
    }
    beginBusyState(window);
    showBusyCursor(cursorBeforeOverlays(kind));
    pendingOverlays().start(window, text, waitBoxDelayMs);
    return SwitchOff::NotEnded;
}

} // namespace

BusyInputFilter::BusyInputFilter(std::function<void(QWidget *field)> typed, Keeper keep)
    : typed_(std::move(typed)), keep_(std::move(keep))
{
}

BusyInputFilter::~BusyInputFilter()
{
    stop();
}

void BusyInputFilter::watch(QWidget *area, BusyKind kind)
{
    area_ = area;
    kind_ = kind;
    if (!watching_) {
        qApp->installEventFilter(this);
        watching_ = true;
    }
}

void BusyInputFilter::stop()
{
    if (watching_)
        qApp->removeEventFilter(this);
    watching_ = false;
    area_.clear();
}

bool BusyInputFilter::eventFilter(QObject *watched, QEvent *event)
{
    if (probing_ || !area_ || !isInput(event->type()) || !watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    if (widget != area_ && !area_->isAncestorOf(widget))
        return false;
    if (takenByOverlay(widget))
        return false; // the "X" takes its own click
    if (kind_ == BusyKind::Load && reachesWhileLoading(widget, event)) {
        if (isTyping(event) && typed_)
            typed_(widget);
        return false;
    }
    if (keep_ && keepsForLater(widget, event) && keep_(widget, event))
        return true;
    event->accept(); // a shortcut override taken: the window's shortcuts do not fire
    return true;
}

// Whether input the kind keeps from the window is meant for after the work: under work, every
// input; under a load, all of it but the keys of a field that has the focus, which reach it (or,
// not taken there, are dropped on their way up), unless the key is a command the field does not
// take itself (Alt+A for 添加 typed in a header box): the field judges its shortcut check, as it
// does when nothing works.
bool BusyInputFilter::keepsForLater(QWidget *widget, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress && type != QEvent::KeyRelease)
        return true;
    QWidget *focus = QApplication::focusWidget();
    if (kind_ == BusyKind::Work) {
        // Work meets no edit: every key waits for its end, a field's too. A key on its way up
        // from the widget that had it (one it did not take, as the Enter that began the work)
        // has reached its widget already, and is not typed again.
        return !(focus && focus != widget && widget->isAncestorOf(focus));
    }
    if (!inField(focus ? focus : widget))
        return true;
    if (type != QEvent::ShortcutOverride)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    const bool modifierKey = key->key() >= Qt::Key_Shift && key->key() <= Qt::Key_ScrollLock;
    const bool command =
        !modifierKey && ((key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) ||
                         (key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F35));
    if (!command)
        return false;
    std::unique_ptr<QEvent> probe(event->clone());
    probe->ignore();
    probing_ = true;
    QCoreApplication::sendEvent(widget, probe.get());
    probing_ = false;
    return !probe->isAccepted();
}

void ShowBusyState(QWidget *window, bool show, const QString &text, BusyKind kind)
{
    switchBusyState(window, show, text, kind);
}

void MarkStartsLoad(QWidget *widget)
{
    widget->setProperty(StartsLoadProperty, true);
}

void ShowListBusyState(QWidget *window, QAbstractItemView *grid, bool show, const QString &text,
                       int gridFlag, BusyKind kind)
{
    const SwitchOff off = switchBusyState(window, show, text, kind);
    if (!grid)
        return;
    FreezeListRows(grid, show);
    if (show || gridFlag != 0)
        return;
    QAbstractItemModel *model = grid->model();
    if (!model || model->rowCount(grid->rootIndex()) == 0)
        return;
    if (off == SwitchOff::Ended)
        grid->setFocus(Qt::OtherFocusReason);
    grid->scrollToTop();
    const QModelIndex first = model->index(0, 0, grid->rootIndex());
    if (grid->selectionModel())
        grid->selectionModel()->setCurrentIndex(first, QItemSelectionModel::ClearAndSelect |
                                                           QItemSelectionModel::Rows);
}

void FreezeListRows(QAbstractItemView *list, bool frozen)
{
    // The rows alone: the header and the scroll bars are not repainted for nothing when they thaw.
    list->viewport()->setUpdatesEnabled(!frozen || !rowsDrawn(list));
}

void ShowMainFormBusyState(const QString &text, bool show, QWidget *mainWindow)
{
    ShowBusyState(mainWindow, show, text);
}

void HideBusyOverlays()
{
    // The focus the cover took goes back; a load's overlays left it where the clerk has it.
    const bool focusLeftAlone = WaitCover && !overlaysHoldFocus();
    pendingOverlays().holdBack();
    if (WaitMessageBox)
        WaitMessageBox->hide();
    if (WaitCover)
        WaitCover->hide();
    if (focusLeftAlone)
        forgetFocus();
    else
        restoreFocus();
    if (span.cursorShown)
        showBusyCursor(Qt::BusyCursor);
    releaseBusyInputLater(true); // the window takes everything again
}

bool IsBusy()
{
    return WaitCover || WaitMessageBox || pendingOverlays().on();
}

void SetWaitBoxDelay(int ms)
{
    waitBoxDelayMs = ms;
}

int WaitBoxDelay()
{
    return waitBoxDelayMs;
}
