#pragma once
// A ribbon of our own: a tab widget whose pages hold groups of large tool buttons, with an
// application button and its menu before the first page. Buttons show QActions, so a command's
// caption, icon, enabled state and shortcut live in one place.

#include <QTabWidget>

class QAction;
class QHBoxLayout;
class QMenu;
class QToolButton;

class Ribbon : public QTabWidget
{
    Q_OBJECT
  public:
    explicit Ribbon(QWidget *parent = nullptr);

    // Adds a page with its caption and answers it.
    QWidget *addPage(const QString &caption);
    // Starts a new group on a page; the buttons added next go into it.
    void addGroup(QWidget *page);
    // A large button (icon over caption) for an action, in the page's last group.
    QToolButton *addButton(QWidget *page, QAction *action);
    // A large button that drops down a menu of actions, in the page's last group.
    QToolButton *addMenuButton(QWidget *page, const QString &caption, const QIcon &icon,
                               const QList<QAction *> &actions);
    // The application button before the pages, dropping down its menu.
    QToolButton *setApplicationMenu(const QString &caption, QMenu *menu);

    // The page of a caption, or nullptr.
    QWidget *page(const QString &caption) const;

  private:
    QHBoxLayout *lastGroup(QWidget *page);
    QToolButton *newButton(QWidget *page);
};
