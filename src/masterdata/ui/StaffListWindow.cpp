/*
 * Lists employees page by page beside a department tree and runs the commands on them. The first
 * show starts two workers, one for the tree and one for the column layout; the first page follows
 * the columns, because its query takes its field list from them. Page loads are asked for through
 * loads_, which was given startListQuery to begin a read. Workers touch no widgets: they take
 * copies of what they need and report through the ShowXxx and FinishXxx steps on the main thread.
 */
#include "masterdata/ui/StaffListWindow.h"

#include "common/Closures.h"
#include "common/Globals.h"
#include "common/Rights.h"
#include "common/ui/BusyState.h"
#include "common/ui/FailureListDialog.h"
#include "common/ui/FormRoutines.h"
#include "common/ui/MessageBoxes.h"
#include "data/DataAccess.h"
#include "grids/ui/GridColumnEditor.h"
#include "grids/ui/GridExporter.h"
#include "masterdata/BatchRows.h"
#include "masterdata/StaffSave.h"
#include "masterdata/ui/EmployeeEditor.h"
#include "masterdata/ui/GridSelection.h"
#include "masterdata/ui/GridWriteBack.h"

#include <QAction>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QMenu>
#include <QSplitter>
#include <QVBoxLayout>

namespace
{

QString refusal(const char *operation)
{
    return RightRefusalText(QStringLiteral("基础数据->员工资料->员工目录"),
                            QString::fromUtf8(operation));
}

} // namespace

// One reader shared by all windows of this class, by default the ordinary page read.
std::function<GridPageResult(const GridPageQuery &)> StaffListWindow::LoadPage = LoadGridPage;

StaffListWindow::StaffListWindow(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("员工目录"));
    // Closing destroys the window, which is why each worker refers to it through a QPointer and
    // not a bare pointer.
    setAttribute(Qt::WA_DeleteOnClose);
    if (MainClientWidth > 0 && MainClientHeight > 0)
        resize(MainClientWidth, MainClientHeight);
    setMinimumSize(835, 500);
    auto *top = new QWidget;
    buildSearchBar(top);
    grid_ = new ListGrid;
    grid_->view()->setEmptyText(EmptyListText);
    grid_->view()->setToolTip(QStringLiteral("单击右键更多操作......"));
    grid_->model()->setRowChecksVisible(true);
    auto *right = new QWidget;
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addWidget(top);
    rightLayout->addWidget(grid_);
    auto *splitter = new QSplitter;
    splitter->addWidget(buildLeftPanel());
    splitter->addWidget(right);
    splitter->setSizes({200, 1000});
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(splitter);

    gridMenu = new QMenu(this);
    QAction *refreshAction =
        gridMenu->addAction(QStringLiteral("刷新"), this, &StaffListWindow::refresh);
    refreshAction->setShortcut(Qt::Key_F5);
    // This context limits F5 to the time when the focus is in the grid view or a child of it, so
    // the action is added to the view as well as to the menu.
    refreshAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    grid_->view()->addAction(refreshAction);
    gridMenu->addSeparator();
    gridMenu->addAction(QStringLiteral("重置密码"), this, &StaffListWindow::resetPassword);
    gridMenu->addSeparator();
    gridMenu->addAction(QStringLiteral("导出数据"), this, &StaffListWindow::exportGrid);
    gridMenu->addSeparator();
    gridMenu->addAction(QStringLiteral("表格列配置"), this, &StaffListWindow::editColumns);
    grid_->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_->view(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { gridMenu->popup(grid_->view()->mapToGlobal(p)); });
    // Has to come after grid_ is created, since it takes the grid, and before the first show,
    // which already uses loads_.
    loads_ = std::make_unique<ListWindowBusy>(this, grid_, [this] { startListQuery(); });
    connect(grid_, &ListGrid::pageRequested, this, [this](PagerAction action) {
        // The pager moves inside the closure, not at the click, so a request that has to wait does
        // not change the page number ahead of its load.
        loads_->requestLoad([this, action] { grid_->pager().request(action); });
    });
    MarkStartsLoad(grid_->pagingBar());
    connect(grid_->view(), &QAbstractItemView::doubleClicked, this, &StaffListWindow::editEmployee);
}

void StaffListWindow::buildSearchBar(QWidget *bar)
{
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(0, 0, 0, 0);
    searchField = new QComboBox;
    searchField->addItems(StaffSearchItems());
    searchField->setMaxVisibleItems(StaffSearchItems().size());
    searchText = new QLineEdit;
    searchButton = new QPushButton(QStringLiteral("查询"));
    addButton = new QPushButton(QStringLiteral("新增"));
    editButton = new QPushButton(QStringLiteral("修改"));
    deleteButton = new QPushButton(QStringLiteral("删除"));
    closeButton = new QPushButton(QStringLiteral("退出"));
    layout->addWidget(new QLabel(QStringLiteral("字段名：")));
    layout->addWidget(searchField);
    layout->addWidget(new QLabel(QStringLiteral("条件：")));
    layout->addWidget(searchText, 1);
    layout->addWidget(searchButton);
    layout->addStretch();
    for (QPushButton *b : {addButton, editButton, deleteButton, closeButton})
        layout->addWidget(b);
    connect(searchButton, &QPushButton::clicked, this, &StaffListWindow::search);
    MarkStartsLoad(searchButton);
    connect(searchText, &QLineEdit::returnPressed, this, &StaffListWindow::search);
    // The activated signal comes only from the operator's choice, and also when the same entry is
    // picked again, so "显示全部" can be used repeatedly to reload. Any other field just moves the
    // focus to the text and loads nothing.
    connect(searchField, &QComboBox::activated, this, [this](int index) {
        if (index == StaffSearchShowAll)
            reloadFirstPage();
        else
            searchText->setFocus();
    });
    connect(addButton, &QPushButton::clicked, this, &StaffListWindow::addEmployee);
    connect(editButton, &QPushButton::clicked, this, &StaffListWindow::editEmployee);
    connect(deleteButton, &QPushButton::clicked, this, &StaffListWindow::deleteEmployees);
    connect(closeButton, &QPushButton::clicked, this, &StaffListWindow::closeWindow);
}

QWidget *StaffListWindow::buildLeftPanel()
{
    auto *panel = new QWidget;
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new QLabel(QStringLiteral("部门")));
    departmentTree = new QTreeWidget;
    departmentTree->setHeaderHidden(true);
    departmentTree->setToolTip(QStringLiteral("单击右键更多操作......"));
    layout->addWidget(departmentTree, 1);
    treeIndicator = new QProgressBar;
    // An empty range makes the bar run without a percentage, as the length of the read is unknown.
    treeIndicator->setRange(0, 0);
    treeIndicator->setTextVisible(false);
    treeIndicator->hide();
    layout->addWidget(treeIndicator);
    auto *states = new QHBoxLayout;
    allButton = new QRadioButton(QStringLiteral("全部"));
    inServiceButton = new QRadioButton(QStringLiteral("在职"));
    leftButton = new QRadioButton(QStringLiteral("离职"));
    // Checked before the toggled signals are connected, so the default state starts no load while
    // loads_ does not exist yet.
    inServiceButton->setChecked(true);
    QFont bold = inServiceButton->font();
    bold.setBold(true);
    inServiceButton->setFont(bold);
    for (QRadioButton *b : {allButton, inServiceButton, leftButton}) {
        states->addWidget(b);
        // A click on the button already checked changes nothing.
        connect(b, &QRadioButton::toggled, this, [this](bool checked) {
            // Switching from one state to another emits toggled twice, once for the button going
            // off and once for the one going on; only the second may load. Before the first show
            // there are no columns to load into.
            if (checked && shownOnce_)
                reloadFirstPage();
        });
    }
    layout->addLayout(states);
    connect(departmentTree, &QTreeWidget::itemClicked, this, [this] { reloadFirstPage(); });
    // A load asked for while another runs replaces it: these reach the window meanwhile.
    for (QWidget *w :
         std::initializer_list<QWidget *>{departmentTree, allButton, inServiceButton, leftButton})
        MarkStartsLoad(w);
    treeMenu = new QMenu(this);
    treeMenu->addAction(QStringLiteral("刷新"), this, &StaffListWindow::loadDepartmentTree);
    treeMenu->addSeparator();
    treeMenu->addAction(QStringLiteral("展开"), departmentTree, &QTreeWidget::expandAll);
    treeMenu->addAction(QStringLiteral("收拢"), departmentTree, &QTreeWidget::collapseAll);
    departmentTree->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(departmentTree, &QWidget::customContextMenuRequested, this, [this](const QPoint &p) {
        treeMenu->popup(departmentTree->viewport()->mapToGlobal(p));
    });
    return panel;
}

void StaffListWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events also arrive when the operator returns to the tab; only the first one loads, so
    // the page and filters survive a tab change.
    if (shownOnce_)
        return;
    shownOnce_ = true;
    loadDepartmentTree();
    startGridSetup();
}

void StaffListWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        closeWindow();
        return;
    }
    QWidget::keyPressEvent(event);
}

void StaffListWindow::closeWindow()
{
    // Inside the main window the widget sits in a sub-window, and closing only the widget would
    // leave that frame behind. The sub-window asks its widget to close first, so the refusal in
    // closeEvent holds on this path too.
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->close();
    else
        close();
}

void StaffListWindow::closeEvent(QCloseEvent *event)
{
    if (loads_->busy()) {
        event->ignore(); // a running worker still reports to the window
        return;
    }
    QWidget::closeEvent(event);
}

EmploymentFilter StaffListWindow::employment() const
{
    if (allButton->isChecked())
        return EmploymentFilter::All;
    return inServiceButton->isChecked() ? EmploymentFilter::InService : EmploymentFilter::Left;
}

QString StaffListWindow::chosenDepartment() const
{
    const QTreeWidgetItem *item = departmentTree->currentItem();
    // The root has no parent and therefore stands for no department. An item can be current
    // without being selected, so both are checked. A click on a department gives its name, a click
    // on the root gives an empty string.
    if (!item || !item->isSelected() || !item->parent())
        return {};
    return item->text(0);
}

void StaffListWindow::ShowBusyState(bool show, QString text, int gridFlag)
{
    if (show)
        loads_->showWork(text, gridFlag);
    else
        loads_->endWork(gridFlag);
}

void StaffListWindow::startGridSetup()
{
    // Called before the thread starts, so the window counts as busy at once and not only when the
    // worker's first step arrives.
    loads_->beginWork();
    QPointer<StaffListWindow> self(this);
    // The global is copied on the main thread; the worker uses the copy.
    const int staffId = OperatorStaffId;
    StartBackgroundThread([self, staffId] {
        WindowStep3<bool, QString, int>(self, &StaffListWindow::ShowBusyState, true,
                                        WaitTextGridConfig, 0)
            .Synchronize();
        const GridLayout layout = LoadGridColumnConfig(StaffGridName, staffId);
        WindowStep1<GridLayout>(self, &StaffListWindow::ShowColumns, layout).Synchronize();
    });
}

void StaffListWindow::ShowColumns(GridLayout layout)
{
    GridBuildOptions options;
    options.keyFields = QStringLiteral("staffid");
    options.numberFormats = false;
    const GridColumnSet set = BuildGridColumns(layout.rows, options);
    // Both the field list and the grid's columns must be in place before loadAfterColumns, because
    // the page query selects FieldList and its rows are shown in these columns.
    FieldList = set.fieldList;
    grid_->applyColumns(set);
    loads_->loadAfterColumns();
}

void StaffListWindow::startListQuery()
{
    const int page = grid_->pager().queryPage();
    // Built here and not in the worker because it reads the radio buttons and the tree. State and
    // department are thus taken afresh for each load, while the search comes from the stored
    // SearchCondition.
    QueryCondition = StaffListCondition(SearchCondition, employment(), chosenDepartment());
    GridPageQuery query{QStringLiteral("aa_staff a"), FieldList,      QStringLiteral("staffid asc"),
                        QStringLiteral("staffid"),    QueryCondition, page};
    QPointer<StaffListWindow> self(this);
    // The reader is copied into the closure, so assigning another LoadPage later does not affect a
    // read already started.
    StartBackgroundThread([self, query, load = LoadPage] {
        GridPageResult result = load(query);
        WindowStep1<GridPageResult>(self, &StaffListWindow::ShowPage, result).Synchronize();
    });
}

void StaffListWindow::ShowPage(GridPageResult page)
{
    loads_->showPage(std::move(page));
}

void StaffListWindow::refresh()
{
    // Nothing to change before the load: the page and the search stay, and only the rows are read
    // again.
    loads_->requestLoad({});
}

void StaffListWindow::reloadFirstPage()
{
    // Tree and state clicks end here, so choosing a department or state drops an earlier search.
    // The text in the search bar is left as typed, though it no longer filters. The pager restarts
    // because the old page number may not exist in the new result.
    loads_->requestLoad([this] {
        SearchCondition = QStringLiteral("1=1");
        grid_->pager().restart();
    });
}

void StaffListWindow::search()
{
    const QString condition =
        StaffSearchCondition(searchField->currentIndex(), searchText->text(), SearchCondition);
    // Only a null string cancels the search; an empty but non-null one would still go on to the
    // load.
    if (condition.isNull())
        return; // "显示全部" with a text: nothing changes
    // The search of what the bar holds now, whenever it runs.
    loads_->requestLoad([this, condition] {
        SearchCondition = condition;
        grid_->pager().restart();
    });
}

void StaffListWindow::loadDepartmentTree()
{
    // This load has its own indicator and does not call beginWork, so it neither marks the grid
    // busy nor holds the window open.
    treeIndicator->show();
    QPointer<StaffListWindow> self(this);
    StartBackgroundThread([self] {
        MemTable rows;
        // A failed read comes back as a value and travels with the rows, since the message has to
        // be shown on the main thread.
        const ReadFailure failure = OpenQueryIntoTable(
            rows, 0, QStringLiteral("aa_department"), QStringLiteral("departmentid,name"),
            QStringLiteral("name asc"), {}, 1, QStringLiteral("useflag=0"));
        WindowStep2<MemTable, ReadFailure>(self, &StaffListWindow::ShowDepartments, rows, failure)
            .Synchronize();
    });
}

void StaffListWindow::ShowDepartments(MemTable rows, ReadFailure failure)
{
    departmentTree->clear();
    // Departments hang under this root, which lets chosenDepartment tell them from "全部" by their
    // parent. It is added even when no rows were read.
    auto *root = new QTreeWidgetItem(departmentTree, {QStringLiteral("全部")});
    for (int r = 0; r < rows.rowCount(); ++r)
        new QTreeWidgetItem(root, {rows.text(r, "name")});
    departmentTree->expandAll();
    // Rebuilding the tree leaves nothing chosen, so the next load runs without a department
    // filter. The list itself is not reloaded here.
    departmentTree->setCurrentItem(nullptr);
    departmentTree->clearSelection();
    treeIndicator->hide();
    loads_->sayReadFailure(failure);
}

void StaffListWindow::addEmployee()
{
    if (!HasRight(QStringLiteral("0100303"))) {
        ShowHint(this, refusal("新增"));
        return;
    }
    EmployeeEditor editor(this);
    editor.EditMode = 0;
    // The editor writes saved rows straight into this grid, so the list is not reloaded after the
    // dialog closes.
    editor.Opener.grid = grid_->view();
    editor.DefaultDepartment = chosenDepartment();
    ExecModal(&editor);
}

void StaffListWindow::editEmployee()
{
    if (!HasRight(QStringLiteral("0100304"))) {
        ShowHint(this, refusal("修改"));
        return;
    }
    // A double click lands here as well as the button. The right is checked first, so an operator
    // without it gets the refusal even when no row is current.
    if (grid_->model()->recordCount() == 0 || CurrentGridRow(grid_->view()) < 0)
        return;
    EmployeeEditor editor(this);
    editor.EditMode = 1;
    editor.Opener.grid = grid_->view();
    editor.saveNewButton->hide();
    ExecModal(&editor);
}

void StaffListWindow::deleteEmployees()
{
    if (!HasRight(QStringLiteral("0100305"))) {
        ShowHint(this, refusal("删除"));
        return;
    }
    // The count is tested first, so an empty list never brings up the question.
    if (grid_->model()->recordCount() == 0 || !AskQuestion(this, QStringLiteral("是否确定删除？")))
        return;
    // The ticked rows are read here, on the main thread; the worker only deletes by key.
    const QVector<BatchRow> rows = SelectedGridRows(grid_->view(), QStringLiteral("staffid"));
    loads_->beginWork();
    QPointer<StaffListWindow> self(this);
    StartBackgroundThread([self, rows] {
        WindowStep3<bool, QString, int>(self, &StaffListWindow::ShowBusyState, true,
                                        WaitTextDeleting, 1)
            .Synchronize();
        // Each row is deleted by its own statement on its key; the outcome gathers the keys that
        // succeeded and the text of the failures.
        const BatchOutcome result = RunBatchRows(
            rows, [](int key) { return DeleteRows("aa_staff", "staffid=" + QString::number(key)); },
            DeleteLinePrefix);
        WindowStep1<BatchOutcome>(self, &StaffListWindow::FinishDeletion, result).Synchronize();
    });
}

void StaffListWindow::FinishDeletion(BatchOutcome result)
{
    // Only rows reported as done leave the grid, without a reload: with 5, 8 and 9 ticked and 5
    // and 9 done, row 8 stays. The busy state ends before the failure list opens, so the window is
    // not left waiting behind a dialog.
    RemoveGridRows(grid_->view(), QStringLiteral("staffid"), result.doneKeys);
    ShowBusyState(false, {}, 1);
    if (!result.failureText.isEmpty())
        ShowFailureList(this, result.failureText);
}

void StaffListWindow::resetPassword()
{
    // Unlike the other commands, this one depends on being an administrator, not on a right code.
    if (!IsAdministrator()) {
        ShowHint(this, PasswordResetRefusalText());
        return;
    }
    const int row = CurrentGridRow(grid_->view());
    if (grid_->model()->recordCount() == 0 || row < 0)
        return;
    if (!AskQuestion(this, QStringLiteral("是否确定重置登录密码为空？")))
        return;
    // The key is taken before the worker starts, so the reset applies to the employee who was
    // current when the question was confirmed.
    const int staffId = grid_->model()->table().intValue(row, QStringLiteral("staffid"));
    loads_->beginWork();
    QPointer<StaffListWindow> self(this);
    StartBackgroundThread([self, staffId] {
        WindowStep3<bool, QString, int>(self, &StaffListWindow::ShowBusyState, true, WaitTextSaving,
                                        0)
            .Synchronize();
        // Preset to the failure text, so an exception from the reset leaves it standing.
        QString answer = QStringLiteral("保存失败！");
        try {
            answer = ResetLoginPassword(staffId);
        } catch (...) {
            // reported as a failure below: success is told only after a committed write
        }
        WindowStep1<QString>(self, &StaffListWindow::FinishReset, answer).Synchronize();
    });
}

void StaffListWindow::FinishReset(QString answer)
{
    ShowBusyState(false, {}, 1);
    // An empty answer means success. A text returned by the reset, or the preset left after an
    // exception, is shown as it is.
    ShowHint(this, answer.isEmpty() ? QStringLiteral("重置密码成功！") : answer);
}

void StaffListWindow::editColumns()
{
    // When the editor reports a change, the setup of the first show runs again: the new layout
    // replaces the columns and FieldList, and the list is then loaded to match. Otherwise the grid
    // stays untouched.
    if (OpenGridConfigEditor(this, StaffGridName))
        startGridSetup();
}

void StaffListWindow::exportGrid()
{
    if (!HasRight(QStringLiteral("0100306"))) {
        ShowHint(this, refusal("导出"));
        return;
    }
    GridExporter(grid_->view(), this);
}
