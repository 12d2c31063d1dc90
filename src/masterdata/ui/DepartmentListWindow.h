#pragma once
// The department list "部门目录": every department in one grid by name (modal, not paged),
// with 新增, 修改, 删除, 退出 and, in the grid's menu, 刷新 (F5) and 导出数据.

#include <QDialog>
#include <QPushButton>

#include "common/MemTable.h"
#include "grids/ui/ListGrid.h"
#include "masterdata/BatchRows.h"

class QMenu;

class DepartmentListWindow : public QDialog
{
    Q_OBJECT
  public:
    explicit DepartmentListWindow(QWidget *parent = nullptr);

    ListGrid *grid() const { return grid_; }
    QPushButton *addButton, *editButton, *deleteButton, *closeButton;
    QMenu *gridMenu;

    // The commands, as the operator runs them.
    void addDepartment();
    void editDepartment();
    void deleteDepartments();
    void refresh();
    void exportGrid();

    // Steps the workers run on the main thread.
    void ShowBusyState(bool show, QString text, int gridFlag);
    void ShowRows(MemTable rows, ReadFailure failure);
    void ShowLoadFailure(ReadFailure failure);
    void FinishDeletion(BatchOutcome result);

  public slots:
    void reject() override;

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    void openEditor(int formMode);
    ListGrid *grid_;
    int working_ = 0;
    bool shownOnce_ = false;
};
