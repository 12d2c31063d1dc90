#include "common/ui/BusyState.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLabel>
#include <QMdiSubWindow>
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

void showOverlays(QWidget *window, const QString &text)
{
    if (WaitCover || WaitMessageBox) {
        // Overlays that "X" hid gave the focus back: the widget that has it now gets it back
        // again.
        if (!focusBeforeBusy)
            focusBeforeBusy = QApplication::focusWidget();
        freeOverlays();
    } else {
        focusBeforeBusy = QApplication::focusWidget();
    }
    busyTab = subWindowOf(window);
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
        const bool wasBusy = WaitCover || WaitMessageBox;
        freeOverlays();
        if (wasBusy)
            restoreFocus();
        return;
    }
    if (window)
        showOverlays(window, text);
}

void ShowListBusyState(QWidget *window, QAbstractItemView *grid, bool show, const QString &text,
                       int gridFlag)
{
    ShowBusyState(window, show, text);
    if (!grid)
        return;
    grid->setUpdatesEnabled(!show);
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

void ShowMainFormBusyState(const QString &text, bool show, QWidget *mainWindow)
{
    ShowBusyState(mainWindow, show, text);
}

void HideBusyOverlays()
{
    if (WaitMessageBox)
        WaitMessageBox->hide();
    if (WaitCover)
        WaitCover->hide();
    restoreFocus();
}

bool IsBusy()
{
    return WaitCover || WaitMessageBox;
}
