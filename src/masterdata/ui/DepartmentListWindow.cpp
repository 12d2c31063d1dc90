/*
 * Lists the departments in a grid and runs adding, changing, deleting and exporting from it, each
 * after its own right check. Reading and deleting happen on worker threads, which reach the window
 * only through main-thread steps bound to a QPointer. A job adds one to working_ before its worker
 * starts, and its closing ShowBusyState(false) takes it off. While the count is above zero the
 * window neither reloads nor closes.
 */
#include "masterdata/ui/DepartmentListWindow.h"

#include "common/Closures.h"
#include "common/Globals.h"
#include "common/Rights.h"
#include "common/ui/BusyState.h"
#include "common/ui/FailureListDialog.h"
#include "common/ui/FormRoutines.h"
#include "common/ui/MessageBoxes.h"
#include "data/DataAccess.h"
#include "grids/ui/GridExporter.h"
#include "grids/ui/ListWindowPaging.h"
#include "masterdata/BatchRows.h"
#include "masterdata/ui/DepartmentEditor.h"
#include "masterdata/ui/GridSelection.h"
#include "masterdata/ui/GridWriteBack.h"

#include <QAction>
#include <QHBoxLayout>
#include <QMenu>
#include <QVBoxLayout>

namespace
{

// Builds one read-only column. Captions hold Chinese text and so pass through fromUtf8. Only a
// check box column sets checkedValue; text columns keep the default.
GridColumnDef column(const char *field, const char *caption, int width,
                     GridColumnKind kind = GridColumnKind::Text)
{
    GridColumnDef c;
    c.field = QString::fromLatin1(field);
    c.caption = QString::fromUtf8(caption);
    c.width = width;
    c.kind = kind;
    c.readOnly = true;
    if (kind == GridColumnKind::CheckBox)
        c.checkedValue = 1;
    return c;
}

QString refusal(const char *operation)
{
    return RightRefusalText(QStringLiteral("基础数据->员工资料->部门目录"),
                            QString::fromUtf8(operation));
}

} // namespace

DepartmentListWindow::DepartmentListWindow(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("部门目录"));
    setMinimumSize(835, 500);
    auto *buttons = new QHBoxLayout;
    addButton = new QPushButton(QStringLiteral("新增"));
    editButton = new QPushButton(QStringLiteral("修改"));
    deleteButton = new QPushButton(QStringLiteral("删除"));
    closeButton = new QPushButton(QStringLiteral("退出"));
    // Buttons in a QDialog are auto-default unless told otherwise; switching that off, here and
    // for closeButton, keeps Enter in the grid from pressing one of them.
    for (QPushButton *b : {addButton, editButton, deleteButton}) {
        b->setAutoDefault(false);
        b->setMinimumSize(90, 36);
        buttons->addWidget(b);
    }
    buttons->addStretch();
    closeButton->setAutoDefault(false);
    closeButton->setMinimumSize(90, 36);
    buttons->addWidget(closeButton);
    grid_ = new ListGrid;
    grid_->setPagingVisible(false);
    grid_->view()->setEmptyText(EmptyListText);
    grid_->view()->setToolTip(QStringLiteral("单击右键更多操作......"));
    grid_->model()->setRowChecksVisible(true);
    GridColumnSet set;
    set.columns = {column("name", "名称", 150),
                   column("namecode", "助记码", 80),
                   column("controller", "负责人", 80),
                   column("billmark", "单据代号", 80),
                   column("remark", "备注", 160),
                   column("useflag", "停用标志", 80, GridColumnKind::CheckBox)};
    grid_->applyColumns(set);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(buttons);
    layout->addWidget(grid_);

    gridMenu = new QMenu(this);
    QAction *refreshAction =
        gridMenu->addAction(QStringLiteral("刷新"), this, &DepartmentListWindow::refresh);
    refreshAction->setShortcut(Qt::Key_F5);
    // With this context F5 works only while the view or one of its children has the focus, and the
    // action must be added to the view itself, not just to the menu.
    refreshAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    grid_->view()->addAction(refreshAction);
    gridMenu->addSeparator();
    gridMenu->addAction(QStringLiteral("导出数据"), this, &DepartmentListWindow::exportGrid);
    grid_->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_->view(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { gridMenu->popup(grid_->view()->mapToGlobal(p)); });

    connect(addButton, &QPushButton::clicked, this, &DepartmentListWindow::addDepartment);
    connect(editButton, &QPushButton::clicked, this, &DepartmentListWindow::editDepartment);
    connect(deleteButton, &QPushButton::clicked, this, &DepartmentListWindow::deleteDepartments);
    connect(closeButton, &QPushButton::clicked, this, &DepartmentListWindow::reject);
    connect(grid_->view(), &QAbstractItemView::doubleClicked, this,
            &DepartmentListWindow::editDepartment);
}

// Loads on the first show only; a window hidden and shown again keeps its rows until the user
// refreshes.
void DepartmentListWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    refresh();
    SizeToMostOfScreen(this);
}

void DepartmentListWindow::ShowBusyState(bool show, QString text, int gridFlag)
{
    // Only the end of a job changes the count, as the caller added one before starting the thread.
    // A load runs 0, then 1 in refresh, still 1 at ShowBusyState(true), and 0 at
    // ShowBusyState(false). qMax stops an extra closing call from making it negative.
    if (!show)
        working_ = qMax(0, working_ - 1);
    ShowListBusyState(this, grid_->view(), show, text, gridFlag);
}

void DepartmentListWindow::ShowRows(MemTable rows, ReadFailure failure)
{
    ShowWholeList(grid_, std::move(rows), std::move(failure));
}

void DepartmentListWindow::ShowLoadFailure(ReadFailure failure)
{
    ShowReadFailure(this, failure);
}

void DepartmentListWindow::refresh()
{
    if (working_ > 0)
        return;
    ++working_;
    QPointer<DepartmentListWindow> self(this);
    StartBackgroundThread([self] {
        WindowStep3<bool, QString, int>(self, &DepartmentListWindow::ShowBusyState, true,
                                        WaitTextLoading, 0)
            .Synchronize();
        // The failure goes to ShowRows together with the rows, and once more to ShowLoadFailure as
        // the last step, when the busy state has ended and working_ is released.
        ReadFailure failure;
        MemTable rows = LoadDepartmentList(&failure);
        WindowStep2<MemTable, ReadFailure>(self, &DepartmentListWindow::ShowRows, rows, failure)
            .Synchronize();
        WindowStep3<bool, QString, int>(self, &DepartmentListWindow::ShowBusyState, false, {}, 0)
            .Synchronize();
        WindowStep1<ReadFailure>(self, &DepartmentListWindow::ShowLoadFailure, failure)
            .Synchronize();
    });
}

// The editor lives on the stack during the modal call, so mode and grid are set before ExecModal.
// Mode 0 comes from 新增, 1 from 修改.
void DepartmentListWindow::openEditor(int formMode)
{
    DepartmentEditor editor(this);
    editor.FormMode = formMode;
    editor.Opener.grid = grid_->view();
    ExecModal(&editor);
}

void DepartmentListWindow::addDepartment()
{
    if (!HasRight(QStringLiteral("0100203"))) {
        ShowHint(this, refusal("新增"));
        return;
    }
    openEditor(0);
}

void DepartmentListWindow::editDepartment()
{
    if (!HasRight(QStringLiteral("0100204"))) {
        ShowHint(this, refusal("修改"));
        return;
    }
    if (grid_->model()->recordCount() == 0 || CurrentGridRow(grid_->view()) < 0)
        return;
    openEditor(1);
}

void DepartmentListWindow::deleteDepartments()
{
    if (!HasRight(QStringLiteral("0100205"))) {
        ShowHint(this, refusal("删除"));
        return;
    }
    // The empty test comes first, so an empty list never raises the question.
    if (grid_->model()->recordCount() == 0 || !AskQuestion(this, QStringLiteral("是否确定删除？")))
        return;
    // The ticked rows are read here, on the main thread; the worker only deletes by key.
    const QVector<BatchRow> rows = SelectedGridRows(grid_->view(), QStringLiteral("departmentid"));
    ++working_;
    QPointer<DepartmentListWindow> self(this);
    StartBackgroundThread([self, rows] {
        WindowStep3<bool, QString, int>(self, &DepartmentListWindow::ShowBusyState, true,
                                        WaitTextDeleting, 1)
            .Synchronize();
        // The lambda gets integer keys, so the condition is built from a number alone, for example
        // departmentid=12. The outcome carries the deleted keys and the failure text.
        const BatchOutcome result = RunBatchRows(
            rows,
            [](int key) {
                return DeleteRows("aa_department", "departmentid=" + QString::number(key));
            },
            DeleteLinePrefix);
        WindowStep1<BatchOutcome>(self, &DepartmentListWindow::FinishDeletion, result)
            .Synchronize();
    });
}

// Only keys reported as done leave the grid, so a department that could not be deleted stays
// visible without a reload. The failure list comes last, when working_ has already been released.
void DepartmentListWindow::FinishDeletion(BatchOutcome result)
{
    RemoveGridRows(grid_->view(), QStringLiteral("departmentid"), result.doneKeys);
    ShowBusyState(false, {}, 1);
    if (!result.failureText.isEmpty())
        ShowFailureList(this, result.failureText);
}

void DepartmentListWindow::exportGrid()
{
    if (!HasRight(QStringLiteral("0100206"))) {
        ShowHint(this, refusal("导出"));
        return;
    }
    GridExporter(grid_->view(), this);
}

// Esc, the title bar's close box and 退出 all arrive here, so this one test keeps the window open
// while a job runs.
void DepartmentListWindow::reject()
{
    if (working_ > 0)
        return;
    QDialog::reject();
}
