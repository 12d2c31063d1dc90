#include "common/ui/FormRoutines.h"

#include <QCheckBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScreen>
#include <QTabWidget>

namespace
{

QPointer<QWidget> RegisteredTabHost;

void SelectOrCloseTab(QTabWidget *tabs, const QString &caption, bool select)
{
    for (int i = 0; i < tabs->count(); ++i) {
        if (tabs->tabText(i) != caption)
            continue;
        if (select) {
            tabs->setCurrentIndex(i);
        } else {
            QWidget *page = tabs->widget(i);
            tabs->removeTab(i);
            // Later, as the page may be the very window whose close event called us.
            page->deleteLater();
        }
        return;
    }
}

void SelectSubWindow(QMdiArea *area, const QString &caption)
{
    const auto windows = area->subWindowList(QMdiArea::CreationOrder);
    for (QMdiSubWindow *window : windows) {
        if (window->windowTitle() == caption) {
            area->setActiveSubWindow(window);
            return;
        }
    }
}

} // namespace

void SetMainTabHost(QWidget *host)
{
    RegisteredTabHost = host;
}

void SelectOrCloseMainTab(QWidget *host, const QString &caption, bool select)
{
    if (auto *tabs = qobject_cast<QTabWidget *>(host))
        SelectOrCloseTab(tabs, caption, select);
    else if (auto *area = qobject_cast<QMdiArea *>(host); area && select)
        SelectSubWindow(area, caption);
}

void SelectOrCloseMainTab(const QString &caption, bool select)
{
    SelectOrCloseMainTab(RegisteredTabHost, caption, select);
}

void CheckAllCheckBoxes(QWidget *panel, bool value)
{
    if (!panel)
        return;
    // The children are read again at every step: a ticked box may change the panel.
    for (int i = 0; i < panel->children().size(); ++i) {
        QObject *child = panel->children().at(i);
        if (child->metaObject() == &QCheckBox::staticMetaObject)
            static_cast<QCheckBox *>(child)->setChecked(value);
    }
}

void DisconnectChildrenFrom(QWidget *window)
{
    for (QObject *child : window->findChildren<QObject *>())
        child->disconnect(window);
}

QSize MostOfScreenSize(const QSize &workArea)
{
    return {workArea.width() / 4 * 3, workArea.height() / 4 * 3};
}

void SizeToMostOfScreen(QWidget *window)
{
    // resize() keeps to the window's minimum size.
    if (const QScreen *screen = window->screen())
        window->resize(MostOfScreenSize(screen->availableGeometry().size()));
    PlaceOverOwner(window);
}

void PlaceOverOwner(QWidget *window)
{
    CentreWindowOver(window, window->parentWidget() ? window->parentWidget()->window() : nullptr);
}

void CentreWindowOver(QWidget *window, const QWidget *over)
{
    const QScreen *screen = window->screen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    const QPoint centre =
        over && over->isVisible() ? over->frameGeometry().center() : area.center();
    QRect frame = window->frameGeometry();
    frame.moveCenter(centre);
    // Inside the work area: the right and bottom edges first, so that a window larger than the
    // area keeps its top-left corner (and its caption) on the screen.
    frame.moveRight(qMin(frame.right(), area.right()));
    frame.moveBottom(qMin(frame.bottom(), area.bottom()));
    frame.moveLeft(qMax(frame.left(), area.left()));
    frame.moveTop(qMax(frame.top(), area.top()));
    window->move(frame.topLeft());
}
