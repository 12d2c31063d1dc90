/*
 * Shows a pageable item grid beside a category tree and runs searches, edits, deletions and bulk
 * changes on it. The first show loads the tree and the column layout on separate workers, and rows
 * are asked for once the columns stand. Searches, paging and refreshes go through loads_, which
 * was given startPageQuery as its load step; the result comes back through showPage. Deletions and
 * bulk changes collect the selected rows first, run on a background thread and meet in
 * finishBatch, which alters the grid in place. Workers hold the window by QPointer and reach it
 * through synchronized window steps.
 */
#include "masterdata/ui/ItemListWindow.h"

#include "common/Clock.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/Rights.h"
#include "common/ui/BusyState.h"
#include "common/ui/FailureListDialog.h"
#include "common/ui/MessageBoxes.h"
#include "grids/ui/GridColumnEditor.h"
#include "grids/ui/GridExporter.h"
#include "grids/ui/ListGrid.h"
#include "grids/ui/ListWindowPaging.h"
#include "masterdata/CategoryTree.h"
#include "masterdata/ui/ButtonBar.h"
#include "masterdata/ui/CategoryTreeFill.h"
#include "masterdata/ui/CategoryTreeWindow.h"
#include "masterdata/ui/GridSelection.h"
#include "masterdata/ui/ItemBatchUpdateDialog.h"
#include "masterdata/ui/ItemEditor.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMdiSubWindow>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

namespace
{

// Names the stored column layout. reloadColumns reads it and configureColumns edits it, so both
// must use the same name.
const QString ItemGridName = QStringLiteral("项目目录主项");
const QString ItemMenuPath = QStringLiteral("基础数据->员工资料->项目目录");
const QString KeyField = QStringLiteral("goodsid");

} // namespace

// A replaceable page loader. startPageQuery copies it into the worker's closure, so a replacement
// counts from the next query and never changes one already running.
std::function<GridPageResult(const QString &, int)> ItemListWindow::LoadPage = LoadItemPage;

ItemListWindow::ItemListWindow(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("项目目录"));
    // An accepted close destroys the window, which is why workers keep a QPointer to it and
    // closeEvent refuses while work is running.
    setAttribute(Qt::WA_DeleteOnClose);
    if (MainClientWidth > 0 && MainClientHeight > 0)
        resize(MainClientWidth, MainClientHeight);
    setMinimumSize(835, 500);
    buildForm();
    // Must follow buildForm, which creates the grid passed here. The handlers connected there use
    // loads_ only when a signal fires later.
    loads_ = std::make_unique<ListWindowBusy>(this, grid, [this] { startPageQuery(); });
}

void ItemListWindow::buildForm()
{
    auto *split = new QSplitter(this);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(split);

    auto *tabs = new QTabWidget(split);
    auto *categoryPage = new QWidget(tabs);
    tabs->addTab(categoryPage, QStringLiteral("类别"));
    auto *left = new QVBoxLayout(categoryPage);
    tree = new QTreeWidget(categoryPage);
    tree->setHeaderHidden(true);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setToolTip(QStringLiteral("单击右键刷新类别"));
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    left->addWidget(tree, 1);
    auto *states = new QHBoxLayout;
    allButton = new QRadioButton(QStringLiteral("全部"), categoryPage);
    inUseButton = new QRadioButton(QStringLiteral("正常"), categoryPage);
    stoppedButton = new QRadioButton(QStringLiteral("停用"), categoryPage);
    inUseButton->setChecked(true);
    // Uses clicked rather than toggled: a change of state toggles two buttons but is one click, so
    // it asks for one search. Checking a button from code asks for none.
    for (QRadioButton *b : {allButton, inUseButton, stoppedButton}) {
        states->addWidget(b);
        connect(b, &QRadioButton::clicked, this, &ItemListWindow::newSearch);
    }
    left->addLayout(states);
    tabs->setMinimumWidth(195);

    auto *right = new QWidget(split);
    auto *column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("字段名："), right));
    modeBox = new QComboBox(right);
    // The order is part of the logic: the index is cast straight to ItemSearchMode, so a new or
    // moved entry needs the same change in that enum.
    modeBox->addItems(
        {"模糊查询", "按项目编号查询", "按项目名称查询", "按单位查询", "按备注查询", "显示全部"});
    modeBox->setMaxVisibleItems(modeBox->count());
    modeBox->installEventFilter(this);
    bar->addWidget(modeBox);
    bar->addWidget(new QLabel(QStringLiteral("条件："), right));
    searchBox = new QLineEdit(right);
    bar->addWidget(searchBox, 1);
    auto button = [&](const char *caption) { return AddBarButton(bar, right, caption); };
    searchButton = button("查询");
    bar->addSpacing(12);
    addButton = button("新增");
    editButton = button("修改");
    deleteButton = button("删除");
    closeButton = button("退出");
    column->addLayout(bar);
    grid = new ListGrid(right);
    grid->view()->setEmptyText(EmptyListText);
    grid->view()->setToolTip(QStringLiteral("单击右键更多操作......"));
    grid->view()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->view()->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    grid->model()->setRowChecksVisible(true);
    GreyZeros(grid->view());
    grid->footer()->hide();
    column->addWidget(grid, 1);
    split->setStretchFactor(1, 1);
    split->setSizes({195, 900});

    gridMenu = new QMenu(this);
    refreshAction = gridMenu->addAction(QStringLiteral("刷新"));
    refreshAction->setShortcut(Qt::Key_F5);
    // The action sits in a popup menu only, so it is also added to the window to make F5 work
    // while the menu is closed.
    addAction(refreshAction);
    gridMenu->addSeparator();
    QMenu *patchMenu = gridMenu->addMenu(QStringLiteral("批量更新"));
    patchCategoryAction = patchMenu->addAction(QStringLiteral("更新项目类别"));
    patchUnitAction = patchMenu->addAction(QStringLiteral("更新项目单位"));
    patchFlagAction = patchMenu->addAction(QStringLiteral("更新项目标志"));
    gridMenu->addSeparator();
    exportAction = gridMenu->addAction(QStringLiteral("导出数据"));
    gridMenu->addSeparator();
    columnsAction = gridMenu->addAction(QStringLiteral("表格列配置"));
    treeMenu = new QMenu(this);
    treeRefreshAction = treeMenu->addAction(QStringLiteral("刷新"));
    expandAction = treeMenu->addAction(QStringLiteral("展开"));
    collapseAction = treeMenu->addAction(QStringLiteral("收拢"));

    // For scroll areas Qt reports this position in viewport coordinates, so it is mapped through
    // the viewport; mapping from the view would shift the menu by the header and frame.
    connect(grid->view(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { gridMenu->popup(grid->view()->viewport()->mapToGlobal(p)); });
    connect(tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { treeMenu->popup(tree->viewport()->mapToGlobal(p)); });
    // Only a click starts a search. Moving through the tree with the arrow keys changes the
    // current node, which then counts at the next load.
    connect(tree, &QTreeWidget::itemClicked, this, &ItemListWindow::newSearch);
    connect(refreshAction, &QAction::triggered, this, &ItemListWindow::refreshList);
    connect(patchCategoryAction, &QAction::triggered, this, &ItemListWindow::patchCategory);
    connect(patchUnitAction, &QAction::triggered, this,
            [this] { openPatchDialog(ItemBatchUpdateDialog::UnitMode, QStringLiteral("unitid")); });
    connect(patchFlagAction, &QAction::triggered, this, [this] {
        openPatchDialog(ItemBatchUpdateDialog::StopFlagMode, QStringLiteral("useflag"));
    });
    connect(exportAction, &QAction::triggered, this, &ItemListWindow::exportList);
    connect(columnsAction, &QAction::triggered, this, &ItemListWindow::configureColumns);
    connect(treeRefreshAction, &QAction::triggered, this, &ItemListWindow::reloadTree);
    connect(expandAction, &QAction::triggered, tree, &QTreeWidget::expandAll);
    connect(collapseAction, &QAction::triggered, tree, &QTreeWidget::collapseAll);
    // activated also fires when the user picks the entry already shown, so "显示全部" can be chosen
    // again to drop a text search. The other modes need a text first and only move the focus.
    connect(modeBox, &QComboBox::activated, this, [this] {
        if (ItemSearchMode(modeBox->currentIndex()) == ItemSearchMode::ShowAll)
            newSearch();
        else
            searchBox->setFocus();
    });
    connect(searchBox, &QLineEdit::returnPressed, this, &ItemListWindow::search);
    connect(searchButton, &QPushButton::clicked, this, &ItemListWindow::search);
    connect(addButton, &QPushButton::clicked, this, &ItemListWindow::addItem);
    connect(editButton, &QPushButton::clicked, this, &ItemListWindow::editItem);
    connect(grid->view(), &QAbstractItemView::doubleClicked, this, &ItemListWindow::editItem);
    connect(deleteButton, &QPushButton::clicked, this, &ItemListWindow::deleteItems);
    connect(closeButton, &QPushButton::clicked, this, &ItemListWindow::closeWindow);
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Limits Escape to focus inside this window, so that it does not close this list while another
    // MDI window is in use.
    esc->setContext(Qt::WidgetWithChildrenShortcut);
    connect(esc, &QShortcut::activated, this, &ItemListWindow::closeWindow);
    connect(grid, &ListGrid::pageRequested, this, &ItemListWindow::page);
    // A load asked for while another runs replaces it: these reach the window meanwhile.
    for (QWidget *w : std::initializer_list<QWidget *>{tree, allButton, inUseButton, stoppedButton,
                                                       searchButton, grid->pagingBar()})
        MarkStartsLoad(w);
}

// Qt sends a show event each time the window reappears, so shown_ keeps the initial loads to the
// first one. The two loads are independent: if rows are queried before the tree has arrived, there
// is no current node and no category restriction.
void ItemListWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    reloadTree();
    reloadColumns();
}

// Inside an MDI area the frame is closed, not just its content. The frame asks this widget to
// close first, so closeEvent can still refuse.
void ItemListWindow::closeWindow()
{
    if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
        sub->close();
    else
        close();
}

void ItemListWindow::closeEvent(QCloseEvent *event)
{
    if (isBusy()) {
        event->ignore(); // a running worker still needs the window
        return;
    }
    QWidget::closeEvent(event);
}

// Enter in the mode box moves on to the search text instead of searching; a second Enter there
// runs the search. Returning true keeps the key from the combo box.
bool ItemListWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == modeBox && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            searchBox->setFocus();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The main-thread step for workers. Batch jobs start with grid flag 1 and finishBatch ends with
// the same 1; the column load starts with 0. The text is used only when work starts.
void ItemListWindow::setBusy(bool busy, const QString &text, int gridFlag)
{
    if (busy)
        loads_->showWork(text, gridFlag);
    else
        loads_->endWork(gridFlag);
}

// treeLoading_ drops a refresh asked for while one is running. It is set here and cleared in
// showTree, both on the main thread, so it needs no lock.
void ItemListWindow::reloadTree()
{
    if (treeLoading_)
        return;
    treeLoading_ = true;
    QPointer<ItemListWindow> self(this);
    StartOnKeptPool([self] {
        // A read failure is carried back to showTree with the rows, because messages may only be
        // shown on the main thread.
        ReadFailure failure;
        const MemTable rows = LoadCategoryRows(&failure);
        WindowStep2<MemTable, ReadFailure>(self, &ItemListWindow::showTree, rows, failure)
            .Synchronize();
    });
}

void ItemListWindow::showTree(const MemTable &rows, const ReadFailure &failure)
{
    FillCategoryTree(tree, BuildCategoryForest(rows, true));
    // Cleared before the failure is reported, so that a message running its own event loop does
    // not block another refresh.
    treeLoading_ = false;
    loads_->sayReadFailure(failure);
}

void ItemListWindow::reloadColumns()
{
    if (isBusy())
        return;
    // Registered before the worker starts, so the work is already known when its first window step
    // arrives.
    loads_->beginWork();
    QPointer<ItemListWindow> self(this);
    // Copied on the main thread, so the worker does not read the global while it could change.
    const int staff = OperatorStaffId;
    StartOnKeptPool([self, staff] {
        WindowStep3<bool, QString, int>(self, &ItemListWindow::setBusy, true, WaitTextGridConfig, 0)
            .Synchronize();
        const GridLayout layout = LoadGridColumnConfig(ItemGridName, staff);
        // The steps run in order, each waiting for the main thread: the columns must be in the
        // grid before loadAfterColumns asks for rows to put in them.
        WindowStep1<GridLayout>(self, &ItemListWindow::showColumns, layout).Synchronize();
        WindowStep(self, &ItemListWindow::loadAfterColumns).Synchronize();
    });
}

void ItemListWindow::showColumns(const GridLayout &layout)
{
    GridBuildOptions options;
    // goodsid is also the field by which deletions and bulk changes find their rows in this grid.
    options.keyFields = KeyField;
    columns_ = BuildGridColumns(layout.rows, options);
    grid->applyColumns(columns_);
}

void ItemListWindow::loadAfterColumns()
{
    loads_->loadAfterColumns();
}

// The empty step leaves the text condition and the pager as they are, so the same page is asked
// for again. The state buttons and the tree node are still read afresh.
void ItemListWindow::refreshList()
{
    loads_->requestLoad({});
}

// Builds the full condition from widgets on the main thread, then gives the worker copies of the
// condition, page number and loader, since the members may change while it runs.
void ItemListWindow::startPageQuery()
{
    const QTreeWidgetItem *node = tree->currentItem();
    // The first top-level node stands for all categories, as does having no current node. A nested
    // node gives index -1, so it is not taken for the root and its levelCode restricts the list.
    // The cast is needed because Qt's method takes a non-const pointer.
    const bool rootOrNone =
        !node || tree->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(node)) == 0;
    const ItemStateFilter state = allButton->isChecked()     ? ItemStateFilter::All
                                  : inUseButton->isChecked() ? ItemStateFilter::InUse
                                                             : ItemStateFilter::Stopped;
    fullCondition_ = ItemListCondition(baseCondition_, state,
                                       rootOrNone ? QString() : CategoryNodeOf(node).levelCode);
    const QString condition = fullCondition_;
    const int page = grid->pager().queryPage();
    QPointer<ItemListWindow> self(this);
    StartOnKeptPool([self, condition, page, load = LoadPage] {
        GridPageResult result = load(condition, page);
        WindowStep1<GridPageResult>(self, &ItemListWindow::showPage, std::move(result))
            .Synchronize();
    });
}

void ItemListWindow::showPage(const GridPageResult &result)
{
    loads_->showPage(result);
}

// The pager moves inside the closure, when loads_ runs it, and not at the moment of the click.
void ItemListWindow::page(PagerAction action)
{
    loads_->requestLoad([this, action] { grid->pager().request(action); });
}

// Replaces the text condition with the always-true "1=1" and starts paging anew. After a search by
// name, clicking a category therefore lists that whole category, though the text still stands in
// the box.
void ItemListWindow::newSearch()
{
    loads_->requestLoad([this] {
        baseCondition_ = QStringLiteral("1=1");
        grid->pager().restart();
    });
}

void ItemListWindow::search()
{
    // The search of what the box holds now, whenever it runs.
    const auto condition =
        ItemSearchCondition(ItemSearchMode(modeBox->currentIndex()), searchBox->text());
    // No condition means there is nothing to search for, so the list and the last search stay as
    // they were.
    if (!condition)
        return;
    loads_->requestLoad([this, base = *condition] {
        baseCondition_ = base;
        grid->pager().restart();
    });
}

// Returns true when the right is missing, after telling the user. Callers test it first, so the
// refusal is shown even if the window is busy or the list is empty.
bool ItemListWindow::refuse(const char *code, const char *operation)
{
    if (HasRight(QString::fromLatin1(code)))
        return false;
    ShowHint(this, RightRefusalText(ItemMenuPath, QString::fromUtf8(operation)));
    return true;
}

void ItemListWindow::addItem()
{
    if (refuse("0100503", "新增") || isBusy())
        return;
    ItemEditor editor(this);
    editor.openerGrid = grid->view();
    QTreeWidgetItem *node = tree->currentItem();
    // The root is no real category, so the new item gets a preset only from a node below it or
    // from a further top-level node.
    if (node && tree->indexOfTopLevelItem(node) != 0) {
        const CategoryNodeData d = CategoryNodeOf(node);
        editor.presetCategoryId = d.id;
        editor.presetCategoryName = d.name;
    }
    if (onEditorOpen)
        onEditorOpen(editor);
    ExecModal(&editor);
}

void ItemListWindow::editItem()
{
    if (refuse("0100504", "修改") || isBusy() || grid->model()->recordCount() == 0)
        return;
    ItemEditor editor(this);
    editor.changeMode = true;
    // The editor takes the item from this grid's current row and writes the saved row back into
    // it, so no reload follows. The empty-list check above ensures there are records to choose
    // from.
    editor.openerGrid = grid->view();
    if (onEditorOpen)
        onEditorOpen(editor);
    ExecModal(&editor);
}

void ItemListWindow::deleteItems()
{
    if (refuse("0100505", "删除") || isBusy() || grid->model()->recordCount() == 0)
        return;
    if (!AskQuestion(this, QStringLiteral("是否确定删除？")))
        return;
    // Rows are collected here because a worker may not touch the view. The worker sees only this
    // copy.
    const QVector<BatchRow> rows = SelectedGridRows(grid->view(), KeyField);
    loads_->beginWork();
    QPointer<ItemListWindow> self(this);
    StartBackgroundThread([self, rows] {
        WindowStep3<bool, QString, int>(self, &ItemListWindow::setBusy, true, WaitTextDeleting, 1)
            .Synchronize();
        const BatchOutcome outcome = RunBatchRows(rows, DeleteOneItem, DeleteLinePrefix);
        WindowStep2<bool, BatchOutcome>(self, &ItemListWindow::finishBatch, true, outcome)
            .Synchronize();
    });
}

// The common end of deletions and bulk changes. Only doneKeys are removed or rewritten, so rows
// that failed keep their old state in the grid. For changes it reads patch_, which must stay
// untouched while the worker runs; the busy checks before each dialog serve that.
void ItemListWindow::finishBatch(bool deletion, const BatchOutcome &outcome)
{
    if (deletion) {
        RemoveGridRows(grid->view(), KeyField, outcome.doneKeys);
    } else {
        // A change without a display column writes only the id column.
        if (!patch_.textColumn.isEmpty())
            SetGridRowsField(grid->view(), KeyField, outcome.doneKeys, patch_.textColumn,
                             patch_.text);
        SetGridRowsField(grid->view(), KeyField, outcome.doneKeys, patch_.idColumn, patch_.valueId);
    }
    // Busy state ends before the failure list opens, so the window is not held busy while the user
    // reads it.
    setBusy(false, QString(), 1);
    ShowFailureList(this, outcome.failureText);
}

void ItemListWindow::patchCategory()
{
    if (refuse("0100504", "修改") || isBusy() || grid->model()->recordCount() == 0)
        return;
    CategoryTreeWindow chooser(this);
    chooser.setChooserMode(true);
    if (onCategoryChooserOpen)
        onCategoryChooserOpen(chooser);
    ExecModal(&chooser);
    if (!chooser.categoryChosen)
        return;
    const CategoryNodeData node = chooser.chosenNode();
    patch_ = ItemPatch();
    patch_.kind = ItemPatch::Kind::Category;
    patch_.idColumn = QStringLiteral("goodstypeid");
    patch_.textColumn = QStringLiteral("by_goodstype");
    // Id -1 is turned into 0 with an empty name, while a node with id 12 passes on 12 and its own
    // name. The same pair goes into the grid afterwards.
    patch_.valueId = node.id == -1 ? 0 : node.id;
    patch_.text = node.id == -1 ? QString() : node.name;
    startPatch();
}

void ItemListWindow::openPatchDialog(int mode, const QString &idColumn)
{
    if (refuse("0100504", "修改") || isBusy() || grid->model()->recordCount() == 0)
        return;
    ItemBatchUpdateDialog dialog(this);
    dialog.mode = mode;
    if (onPatchDialogOpen)
        onPatchDialogOpen(dialog);
    ExecModal(&dialog);
    if (!dialog.confirmed)
        return;
    patch_ = ItemPatch();
    // The dialog mode is cast directly to the patch kind, so the dialog's mode constants and
    // ItemPatch::Kind must keep matching numbers.
    patch_.kind = ItemPatch::Kind(mode);
    patch_.valueId = dialog.chosenId;
    patch_.idColumn = idColumn;
    patch_.text = dialog.chosenText;
    patch_.textColumn = dialog.nameField;
    startPatch();
}

// Needs a completely filled patch_. The assignments are built once before the thread starts, so
// every row of the batch carries the same time and operator even if the run takes long.
void ItemListWindow::startPatch()
{
    const QVector<BatchRow> rows = SelectedGridRows(grid->view(), KeyField);
    const QString assignments = ItemPatchAssignments(
        patch_, Now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")), OperatorName);
    loads_->beginWork();
    QPointer<ItemListWindow> self(this);
    StartBackgroundThread([self, rows, assignments] {
        WindowStep3<bool, QString, int>(self, &ItemListWindow::setBusy, true, WaitTextSaving, 1)
            .Synchronize();
        const BatchOutcome outcome = RunBatchRows(
            rows, [&](int key) { return PatchOneItem(key, assignments); }, PatchLinePrefix);
        WindowStep2<bool, BatchOutcome>(self, &ItemListWindow::finishBatch, false, outcome)
            .Synchronize();
    });
}

void ItemListWindow::exportList()
{
    if (refuse("0100506", "导出"))
        return;
    GridExporter(grid->view(), this);
}

void ItemListWindow::configureColumns()
{
    // Layouts are read again only when the editor reports true; that path also goes on to load
    // rows for the new columns.
    if (OpenGridConfigEditor(this, ItemGridName))
        reloadColumns();
}
