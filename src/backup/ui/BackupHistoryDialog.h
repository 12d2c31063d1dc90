#pragma once
// 备份日志: the rows of xt_baklog, newest first, page by page, narrowed by a tree of date ranges;
// 删除 removes the ticked rows with their archives, 导出数据 writes the ticked rows to a file.

#include <QDialog>
#include <QPushButton>

#include "grids/PendingLoad.h"

class DateFilterTree;
class ListGrid;
class QMenu;

class BackupHistoryDialog : public QDialog
{
    Q_OBJECT
  public:
    explicit BackupHistoryDialog(QWidget *parent = nullptr);

    DateFilterTree *tree() const { return tree_; }
    ListGrid *grid() const { return grid_; }
    QPushButton *deleteButton() const { return deleteButton_; }
    QMenu *gridMenu() const { return menu_; }

    // Loads the page that the grid's pager asks for (every row after 全部) of the rows under
    // the tree's choice on a worker, under the busy state.
    void loadPage();
    // 删除: asks, then deletes the ticked rows bottom-up on a worker and lists the failures.
    void deleteTickedRows();
    void refresh();
    void exportRows();

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

  private:
    void build();
    void showDeletionResult(const QVector<int> &deletedIds, const QString &failures);

    DateFilterTree *tree_;
    ListGrid *grid_;
    QPushButton *deleteButton_;
    QMenu *menu_;
    bool shown_ = false;
    bool working_ = false;
    // The page read again once a deletion that left it short has ended.
    PendingLoad reloadAfterDeletion_;
};
