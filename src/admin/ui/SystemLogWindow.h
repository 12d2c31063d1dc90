#pragma once
// 系统日志: the operation log, newest first, a page at a time or all rows, narrowed by the
// date tree and a keyword; rows can be exported and deleted. A child window of its own tab.

#include <QWidget>

#include <functional>
#include <memory>

#include "common/ui/BusyState.h"
#include "grids/GridPager.h"
#include "grids/ui/ListWindowBusy.h"

class DateFilterTree;
class ListGrid;
class QAction;
class QLineEdit;
class QMenu;
class QPushButton;
class QTreeWidgetItem;

class SystemLogWindow : public QWidget
{
    Q_OBJECT

  public:
    explicit SystemLogWindow(QWidget *parent = nullptr);

    DateFilterTree *tree;
    QLineEdit *keywordBox;
    QPushButton *searchButton;
    QPushButton *deleteButton;
    QPushButton *closeButton;
    ListGrid *grid;
    QMenu *gridMenu;
    QAction *refreshAction;
    QAction *exportAction;

    bool busy() const { return loads_->busy(); }

    // The page read of the window's worker (LoadSystemLogPage); tests hold it.
    static std::function<GridPageResult(const QString &condition, int page)> LoadPage;

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    // Loads the page the pager asks for; asked for while the window is busy, once it is free
    // (as a search, a tree click and a pager button do).
    void load();
    // Reads the page the pager asks for on a worker (under the busy state of a load).
    void startPageQuery();
    void search();
    void treeClicked();
    void page(PagerAction action);
    void showPage(const GridPageResult &result);
    void deleteRows();
    void finishDeletion(const QVector<int> &deletedIds, const QString &failureText);

    QString keywordCondition_ = QStringLiteral("1=1");
    bool shown_ = false;
    std::unique_ptr<ListWindowBusy> loads_;
};
