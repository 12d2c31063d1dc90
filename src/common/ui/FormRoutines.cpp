#include "common/ui/FormRoutines.h"

#include <QCheckBox>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QTabWidget>

namespace {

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

void SetMainTabHost(QWidget *host) { RegisteredTabHost = host; }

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
