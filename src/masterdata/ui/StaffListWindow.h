#pragma once
// The staff list "员工目录" (a tab of the main window): employees page by page in the
// operator's layout of "员工目录主项", filtered by the department tree, the employment state
// and the search bar; 新增, 修改, 删除, 退出; in the grid's menu 刷新 (F5), 重置密码,
// 导出数据 and 表格列配置.

#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QWidget>

#include <memory>

#include "common/MemTable.h"
#include "common/ui/BusyState.h"
#include "grids/GridLayout.h"
#include "grids/ui/ListGrid.h"
#include "grids/ui/ListWindowBusy.h"
#include "masterdata/BatchRows.h"
#include "masterdata/StaffList.h"

class QMenu;

class StaffListWindow : public QWidget
{
    Q_OBJECT
  public:
    explicit StaffListWindow(QWidget *parent = nullptr);

    ListGrid *grid() const { return grid_; }
    QTreeWidget *departmentTree;
    QProgressBar *treeIndicator;
    QRadioButton *allButton, *inServiceButton, *leftButton;
    QComboBox *searchField;
    QLineEdit *searchText;
    QPushButton *searchButton, *addButton, *editButton, *deleteButton, *closeButton;
    QMenu *gridMenu, *treeMenu;

    // The list state.
    QString SearchCondition = QStringLiteral("1=1");
    QString FieldList = QStringLiteral("staffid");
    QString QueryCondition;

    // The commands, as the operator runs them.
    void addEmployee();
    void editEmployee();
    void deleteEmployees();
    void resetPassword();
    void editColumns();
    void exportGrid();
    void refresh();
    void search();
    void reloadFirstPage(); // drops the search, page 1
    void loadDepartmentTree();
    // 退出 and Esc: closes the window with its tab.
    void closeWindow();
    // The department chosen in the tree ("" for the root or none).
    QString chosenDepartment() const;
    // The read of a page on the load's worker (tests hold it).
    static std::function<GridPageResult(const GridPageQuery &)> LoadPage;

    // Steps the workers run on the main thread.
    void ShowBusyState(bool show, QString text, int gridFlag);
    void ShowColumns(GridLayout layout);
    void ShowPage(GridPageResult page);
    void ShowDepartments(MemTable rows, ReadFailure failure);
    void FinishDeletion(BatchOutcome result);
    void FinishReset(QString answer);

  protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

  private:
    void startGridSetup();
    // Reads the page that the grid's pager asks for on a worker (under the busy state of a
    // load).
    void startListQuery();
    void buildSearchBar(QWidget *bar);
    QWidget *buildLeftPanel();
    EmploymentFilter employment() const;
    ListGrid *grid_;
    bool shownOnce_ = false;
    // The work and loads under way: the window does not close meanwhile.
    std::unique_ptr<ListWindowBusy> loads_;
};
