/*
 * Builds a strip of tabs whose pages are rows of large buttons in groups. addPage makes an empty
 * row, addGroup opens a group at its right end, and the button methods fill the group opened last,
 * which each page keeps in a dynamic property of its own. The order of calls is therefore the
 * order on screen, and a group can't be added to once the next one on its page is started.
 */
#include "app/ui/Ribbon.h"

#include <QAction>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

namespace
{

constexpr int IconSize = 32;
const char *const GroupProperty = "ribbonLastGroup";

QFrame *separatorLine(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    return line;
}

} // namespace

Ribbon::Ribbon(QWidget *parent) : QTabWidget(parent)
{
    setDocumentMode(true);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QWidget *Ribbon::addPage(const QString &caption)
{
    auto *page = new QWidget(this);
    page->setObjectName(caption);
    auto *layout = new QHBoxLayout(page);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    layout->addStretch(1);
    addTab(page, caption);
    return page;
}

void Ribbon::addGroup(QWidget *page)
{
    // The group goes in just before the stretch that addPage put last. On a fresh page the count
    // is 1, so the group lands at 0; with one group the count is 2, the separator takes 1, the
    // group 2 and the stretch moves to 3. The page must come from addPage, since the cast is
    // unchecked.
    auto *pageLayout = static_cast<QHBoxLayout *>(page->layout());
    const int stretchAt = pageLayout->count() - 1;
    int at = stretchAt;
    if (page->property(GroupProperty).isValid())
        pageLayout->insertWidget(at++, separatorLine(page));
    auto *group = new QWidget(page);
    auto *groupLayout = new QHBoxLayout(group);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(2);
    pageLayout->insertWidget(at, group);
    page->setProperty(GroupProperty, QVariant::fromValue<QObject *>(group));
}

QHBoxLayout *Ribbon::lastGroup(QWidget *page)
{
    // A button added before any addGroup call still gets a group.
    if (!page->property(GroupProperty).isValid())
        addGroup(page);
    auto *group = qobject_cast<QWidget *>(page->property(GroupProperty).value<QObject *>());
    return static_cast<QHBoxLayout *>(group->layout());
}

QToolButton *Ribbon::newButton(QWidget *page)
{
    QHBoxLayout *group = lastGroup(page);
    auto *button = new QToolButton(group->parentWidget());
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(IconSize, IconSize));
    button->setAutoRaise(true);
    button->setMinimumWidth(64);
    group->addWidget(button);
    return button;
}

QToolButton *Ribbon::addButton(QWidget *page, QAction *action)
{
    QToolButton *button = newButton(page);
    button->setDefaultAction(action);
    button->setObjectName(action->objectName());
    return button;
}

QToolButton *Ribbon::addMenuButton(QWidget *page, const QString &caption, const QIcon &icon,
                                   const QList<QAction *> &actions)
{
    QToolButton *button = newButton(page);
    button->setText(caption);
    button->setIcon(icon);
    button->setPopupMode(QToolButton::InstantPopup);
    // QToolButton::setMenu takes no ownership, so the menu is made a child of the button and goes
    // with it.
    auto *menu = new QMenu(caption, button);
    menu->addActions(actions);
    button->setMenu(menu);
    return button;
}

QToolButton *Ribbon::setApplicationMenu(const QString &caption, QMenu *menu)
{
    auto *button = new QToolButton(this);
    button->setText(caption);
    button->setObjectName(QStringLiteral("ApplicationButton"));
    button->setPopupMode(QToolButton::InstantPopup);
    button->setMenu(menu);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    setCornerWidget(button, Qt::TopLeftCorner);
    return button;
}

QWidget *Ribbon::page(const QString &caption) const
{
    for (int i = 0; i < count(); ++i)
        if (tabText(i) == caption)
            return widget(i);
    return nullptr;
}
