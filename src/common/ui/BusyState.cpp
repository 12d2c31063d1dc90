#include "common/ui/BusyState.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QMdiSubWindow>
#include <QTimer>
#include <QWidget>

#include "common/WaitOverlay.h"

QPointer<WaitBox> WaitCover;
QPointer<WaitBox> WaitMessageBox;

namespace
{

// The widget that had the focus when the busy state began; it gets it back at the end.
QPointer<QWidget> focusBeforeBusy;
// The tab the busy state covers, when it covers one.
QPointer<const QMdiSubWindow> busyTab;
int waitBoxDelayMs = WaitBoxDelayMs;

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

// Notes on the widget it watches that the widget has been drawn, then goes.
class DrawnWatch : public QObject
{
  public:
    static constexpr const char *DrawnProperty = "rowsDrawn";
    explicit DrawnWatch(QWidget *watched) : QObject(watched) { watched->installEventFilter(this); }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint) {
            watched->setProperty(DrawnProperty, true);
            watched->removeEventFilter(this);
            deleteLater();
        }
        return false;
    }
};

// Whether the rows of a list have been drawn since its first load began. Rows never drawn have
// nothing to keep on the screen: frozen, their place would stay unpainted (black) until the work
// ends.
bool rowsDrawn(QAbstractItemView *grid)
{
    QWidget *rows = grid->viewport();
    if (rows->property(DrawnWatch::DrawnProperty).toBool())
        return true;
    if (!rows->findChild<DrawnWatch *>(QString(), Qt::FindDirectChildrenOnly))
        new DrawnWatch(rows);
    return false;
}

// A busy state whose overlays have not shown yet: its window and text, the timer that shows
// them, and meanwhile a filter of the application's events that drops the keys and clicks meant
// for the window the cover would lie over.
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
        host_ = window->window();
        text_ = text;
        if (!filtering_) {
            qApp->installEventFilter(this);
            filtering_ = true;
        }
        if (!timer_.isActive())
            timer_.start(delayMs);
    }
    // The overlays will not show, the window takes input again; the busy state stays on.
    void holdBack()
    {
        timer_.stop();
        if (filtering_)
            qApp->removeEventFilter(this);
        filtering_ = false;
    }
    // The busy state ends, or its overlays show.
    void end()
    {
        holdBack();
        window_.clear();
        host_.clear();
    }
    // A busy state without overlays is on (its window still there).
    bool on() const { return !window_.isNull(); }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!host_ || !isInput(event->type()) || !watched->isWidgetType())
            return false;
        if (static_cast<QWidget *>(watched)->window() != host_)
            return false;
        event->accept(); // a shortcut override taken: the window's shortcuts do not fire
        return true;
    }

  private:
    // Releases pass, so that a press taken before the work began ends where it began.
    static bool isInput(QEvent::Type type)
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
    void showNow()
    {
        const QPointer<QWidget> window = window_;
        const QString text = text_;
        holdBack(); // still on while the overlays are made, so that the focus noted stays
        if (window)
            showOverlays(window, text);
        end();
    }

    QPointer<QWidget> window_;
    QPointer<QWidget> host_;
    QString text_;
    QTimer timer_;
    bool filtering_ = false;
};

PendingOverlays &pendingOverlays()
{
    static auto *pending = new PendingOverlays; // lives as long as the process
    return *pending;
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

void restoreFocus()
{
    QPointer<QWidget> previous = focusBeforeBusy;
    focusBeforeBusy.clear();
    const QMdiSubWindow *coveredTab = busyTab;
    busyTab.clear();
    // Focus given back to another tab would bring that tab forward over the one just worked in.
    if (coveredTab && subWindowOf(previous) != coveredTab)
        return;
    if (previous && previous->isVisible())
        previous->setFocus(Qt::OtherFocusReason);
}

// Notes the focus to give back and the tab covered, dropping overlays that "X" hid.
void beginBusyState(QWidget *window)
{
    // A busy state that "X" gave the focus back from gives back the focus it has now.
    if (!IsBusy() || !focusBeforeBusy)
        focusBeforeBusy = QApplication::focusWidget();
    freeOverlays();
    busyTab = subWindowOf(window);
}

void showOverlays(QWidget *window, const QString &text)
{
    beginBusyState(window);
    QWidget *host = window->window();
    const bool mdiChild = busyTab != nullptr;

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
    WaitCover->setFocus(Qt::OtherFocusReason);
}

} // namespace

void ShowBusyState(QWidget *window, bool show, const QString &text)
{
    if (!show) {
        const bool wasBusy = IsBusy();
        pendingOverlays().end();
        freeOverlays();
        if (wasBusy)
            restoreFocus();
        return;
    }
    if (!window)
        return;
    // Work whose box has shown already (and "X" may have hidden) has outlasted the delay: its
    // box is replaced at once.
    if (waitBoxDelayMs <= 0 || WaitMessageBox) {
        showOverlays(window, text);
        pendingOverlays().end();
        return;
    }
    beginBusyState(window);
    pendingOverlays().start(window, text, waitBoxDelayMs);
}

void ShowListBusyState(QWidget *window, QAbstractItemView *grid, bool show, const QString &text,
                       int gridFlag)
{
    ShowBusyState(window, show, text);
    if (!grid)
        return;
    FreezeListRows(grid, show);
    if (show || gridFlag != 0)
        return;
    QAbstractItemModel *model = grid->model();
    if (!model || model->rowCount(grid->rootIndex()) == 0)
        return;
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
    pendingOverlays().holdBack();
    if (WaitMessageBox)
        WaitMessageBox->hide();
    if (WaitCover)
        WaitCover->hide();
    restoreFocus();
}

bool IsBusy()
{
    return WaitCover || WaitMessageBox || pendingOverlays().on();
}

void SetWaitBoxDelay(int ms)
{
    waitBoxDelayMs = ms;
}
