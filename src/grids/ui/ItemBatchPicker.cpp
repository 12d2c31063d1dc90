/*
 * Lets the operator tick items in a paged list, narrowed by a category tree and a search text, and
 * copies the ticked rows into the lines at TargetLines. The first showing starts two background
 * loads, one for the tree and one for the column layout; the item query starts once the columns
 * are in, because applying columns empties the grid. After that a search, a category click, a
 * pager button or F5 changes searchPart_ or the pager and ends in reloadItems, whose result
 * returns through runner_ to showItems. Worker threads touch the window only through steps
 * synchronized to the main thread. busyOn_ is shared by the column load and the item load.
 */
#include "grids/ui/ItemBatchPicker.h"

#include "common/Closures.h"
#include "common/Globals.h"
#include "common/Rights.h"
#include "common/ui/BusyState.h"
#include "common/ui/FormRoutines.h"
#include "common/ui/MessageBoxes.h"
#include "grids/GridColumns.h"
#include "grids/PickerEditorHooks.h"
#include "grids/PickerLines.h"
#include "grids/ui/GridColumnEditor.h"
#include "grids/ui/PopupPicker.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

// Data roles on column 0 of a tree item: the category's id, handed to the item editor, and its
// level code, which narrows the item query. They start at Qt::UserRole, so they don't collide with
// Qt's own roles.
constexpr int CategoryIdRole = Qt::UserRole;
constexpr int LevelCodeRole = Qt::UserRole + 1;

QAction *separator(QWidget *owner)
{
    auto *a = new QAction(owner);
    a->setSeparator(true);
    return a;
}

} // namespace

// The runner is connected before anything can start it; no query runs until the window is first
// shown.
ItemBatchPicker::ItemBatchPicker(QWidget *parent)
    : QDialog(parent), runner_(new PickerQueryRunner(this))
{
    setWindowTitle(QStringLiteral("批量选择报销项目"));
    setMinimumSize(835, 500);
    buildLayout();
    connect(runner_, &PickerQueryRunner::loaded, this, &ItemBatchPicker::showItems);
    connect(runner_, &PickerQueryRunner::busyChanged, this, &ItemBatchPicker::setItemsBusy);
}

// Runs while grid_ still exists: the child widgets are deleted later, by the QWidget base
// destructor.
ItemBatchPicker::~ItemBatchPicker()
{
    // A load still running: its busy state over this window ends with the window.
    if (busyOn_)
        ShowListBusyState(this, grid_->view(), false, QString(), 1);
}

void ItemBatchPicker::buildLayout()
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    auto *tools = new QHBoxLayout;
    addButton_ = new QPushButton(QStringLiteral("新增"), this);
    changeButton_ = new QPushButton(QStringLiteral("修改"), this);
    addButton_->hide();
    changeButton_->hide();
    choose_ = new QPushButton(QStringLiteral("选择"), this);
    exit_ = new QPushButton(QStringLiteral("    退出    "), this);
    for (QPushButton *b : {addButton_, changeButton_, choose_, exit_}) {
        // An auto-default button in a QDialog is pressed by Enter. Without this, Enter in the
        // search box would run the search and press a button as well.
        b->setAutoDefault(false);
        tools->addWidget(b);
    }
    tools->addStretch(1);
    column->addLayout(tools);

    auto *splitter = new QSplitter(this);
    auto *tabs = new QTabWidget(splitter);
    auto *treePage = new QWidget(tabs);
    auto *treeColumn = new QVBoxLayout(treePage);
    treeColumn->setContentsMargins(0, 0, 0, 0);
    tree_ = new QTreeWidget(treePage);
    tree_->setHeaderHidden(true);
    tree_->setToolTip(QStringLiteral("单击右键更多操作......"));
    tree_->setContextMenuPolicy(Qt::ActionsContextMenu);
    treeBusy_ = new QProgressBar(treePage);
    // A range of 0 to 0 makes the bar a moving busy sign without a percentage.
    treeBusy_->setRange(0, 0);
    treeBusy_->setTextVisible(false);
    treeBusy_->hide();
    treeColumn->addWidget(tree_, 1);
    treeColumn->addWidget(treeBusy_);
    tabs->addTab(treePage, QStringLiteral("类别"));
    tabs->setMinimumWidth(195);

    auto *right = new QWidget(splitter);
    auto *rightColumn = new QVBoxLayout(right);
    rightColumn->setContentsMargins(0, 0, 0, 0);
    auto *searchBar = new QHBoxLayout;
    searchBar->addWidget(new QLabel(QStringLiteral("请输入查询关键词："), right));
    search_ = new QLineEdit(right);
    searchButton_ = new QPushButton(QStringLiteral("查询"), right);
    searchButton_->setAutoDefault(false);
    keepOpen_ = new QCheckBox(QStringLiteral("连续选择"), right);
    searchBar->addWidget(search_, 1);
    searchBar->addWidget(searchButton_);
    searchBar->addStretch(1);
    searchBar->addWidget(keepOpen_);
    rightColumn->addLayout(searchBar);
    grid_ = new ListGrid(right);
    grid_->view()->setToolTip(QStringLiteral("单击右键更多操作......"));
    grid_->view()->setContextMenuPolicy(Qt::ActionsContextMenu);
    grid_->view()->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid_->model()->setRowChecksVisible(true);
    rightColumn->addWidget(grid_, 1);
    GreyZeros(grid_->view());
    splitter->addWidget(tabs);
    splitter->addWidget(right);
    // Extra width goes to the list at index 1; the tree keeps its width. The starting sizes 195 +
    // 640 add up to the window's minimum width of 835.
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({195, 640});
    column->addWidget(splitter, 1);

    auto *treeRefresh = new QAction(QStringLiteral("刷新"), tree_);
    auto *expand = new QAction(QStringLiteral("展开"), tree_);
    auto *collapse = new QAction(QStringLiteral("收拢"), tree_);
    tree_->addActions({treeRefresh, separator(tree_), expand, collapse});
    refresh_ = new QAction(QStringLiteral("刷新"), this);
    refresh_->setShortcut(Qt::Key_F5);
    add_ = new QAction(QStringLiteral("新增"), this);
    change_ = new QAction(QStringLiteral("修改"), this);
    columns_ = new QAction(QStringLiteral("表格列配置"), this);
    grid_->view()->addActions(
        {refresh_, separator(this), add_, change_, separator(this), columns_});
    QWidget::addAction(refresh_); // F5 anywhere in the window

    connect(treeRefresh, &QAction::triggered, this, &ItemBatchPicker::reloadCategories);
    connect(expand, &QAction::triggered, tree_, &QTreeWidget::expandAll);
    connect(collapse, &QAction::triggered, tree_, &QTreeWidget::collapseAll);
    // Tied to clicks and not to a change of the current item, so refilling the tree starts no item
    // query, and a click on the category already chosen loads its items again.
    connect(tree_, &QTreeWidget::itemClicked, this, &ItemBatchPicker::selectCategory);
    connect(search_, &QLineEdit::returnPressed, this, &ItemBatchPicker::searchItems);
    connect(searchButton_, &QPushButton::clicked, this, &ItemBatchPicker::searchItems);
    connect(choose_, &QPushButton::clicked, this, &ItemBatchPicker::chooseTicked);
    connect(exit_, &QPushButton::clicked, this, &QDialog::reject);
    connect(refresh_, &QAction::triggered, this, &ItemBatchPicker::reloadItems);
    connect(add_, &QAction::triggered, this, &ItemBatchPicker::addItem);
    connect(addButton_, &QPushButton::clicked, this, &ItemBatchPicker::addItem);
    connect(change_, &QAction::triggered, this, &ItemBatchPicker::changeItem);
    connect(changeButton_, &QPushButton::clicked, this, &ItemBatchPicker::changeItem);
    connect(columns_, &QAction::triggered, this, &ItemBatchPicker::configureColumns);
    connect(grid_, &ListGrid::pageRequested, this, &ItemBatchPicker::page);
}

// Does its work at the first showing; hiding and showing the window again keeps the rows, ticks
// and page. The hooks are looked at here and not in the constructor, so one set between
// construction and showing still enables its action.
void ItemBatchPicker::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    SizeToMostOfScreen(this);
    add_->setEnabled(bool(ItemEditorHook));
    change_->setEnabled(bool(ItemChangeEditorHook));
    // The pager and searchPart_ are set before setupColumns, since the chain it starts ends in
    // reloadItems, which reads both.
    grid_->pager().restart();
    searchPart_ = QStringLiteral("1=1");
    reloadCategories();
    setupColumns();
}

// Joins three independent sources. The tree and the columns are counted, not flagged, because a
// second load can start before the first has returned.
bool ItemBatchPicker::isLoading() const
{
    return runner_->isLoading() || treeLoads_ > 0 || columnLoads_ > 0;
}

// Reads the whole category table on a worker thread. The item list is left as it is.
void ItemBatchPicker::reloadCategories()
{
    ++treeLoads_;
    treeBusy_->show();
    // The thread may outlive the window, so it holds a QPointer, which turns null when the window
    // is destroyed, in place of this.
    QPointer<ItemBatchPicker> self(this);
    StartBackgroundThread([self] {
        GridPageQuery query;
        query.table = QStringLiteral("aa_goodstype");
        query.fields = QStringLiteral("*");
        query.order = QStringLiteral("tablecode asc");
        query.keyField = QStringLiteral("goodstypeid");
        query.page = GridPager::AllRows;
        GridPageResult result = LoadGridPage(query);
        WindowStep1<MemTable>(self, &ItemBatchPicker::ShowCategories, result.rows).Synchronize();
    });
}

// Main-thread end of reloadCategories. With two refreshes under way treeLoads_ goes 2, 1, 0, and
// the progress bar stays until the second result is in.
void ItemBatchPicker::ShowCategories(MemTable rows)
{
    --treeLoads_;
    const ItemCategoryTree arranged = ArrangeItemCategories(rows);
    tree_->setUpdatesEnabled(false);
    // Deletes the old items and with them the chosen category, so selectedLevelCode returns an
    // empty code until a category is clicked again.
    tree_->clear();
    // Items are created first and linked in a second pass, so a parent may stand after its child
    // in the list. items, arranged.nodes and arranged.parent share one index; a negative parent
    // marks a top-level item.
    QVector<QTreeWidgetItem *> items;
    for (const ItemCategory &c : arranged.nodes) {
        auto *item = new QTreeWidgetItem(QStringList{c.name});
        item->setData(0, CategoryIdRole, c.id);
        item->setData(0, LevelCodeRole, c.levelCode);
        items.push_back(item);
    }
    for (int n = 0; n < items.size(); ++n) {
        if (arranged.parent[n] < 0)
            tree_->addTopLevelItem(items[n]);
        else
            items[arranged.parent[n]]->addChild(items[n]);
    }
    tree_->collapseAll();
    // Comes after the items are in the tree and after collapseAll: setExpanded does nothing on an
    // item outside a tree, and collapseAll would close it again.
    items.first()->setExpanded(true);
    tree_->setUpdatesEnabled(true);
    treeBusy_->setVisible(treeLoads_ > 0);
}

// Loads the column layout in the background; also run after the column editor has changed it. The
// item rows are queried again afterwards by ShowColumns.
void ItemBatchPicker::setupColumns()
{
    ++columnLoads_;
    busyOn_ = true;
    ShowListBusyState(this, grid_->view(), true, WaitTextGridConfig, 0);
    QPointer<ItemBatchPicker> self(this);
    StartBackgroundThread([self] {
        GridLayout layout = LoadGridColumnConfig(ItemBatchGridName);
        WindowStep1<GridLayout>(self, &ItemBatchPicker::ShowColumns, layout).Synchronize();
    });
}

// Main-thread end of setupColumns. applyColumns drops the rows, so the closing reloadItems is what
// fills the list, both at the first showing and after a column change.
void ItemBatchPicker::ShowColumns(GridLayout layout)
{
    --columnLoads_;
    GridBuildOptions options;
    options.keyFields = QStringLiteral("goodsid");
    options.comboAsText = true;
    grid_->applyColumns(BuildGridColumns(layout.rows, options));
    // The busy state of the column load ends before reloadItems, whose query reports its own
    // through setItemsBusy.
    busyOn_ = false;
    ShowListBusyState(this, grid_->view(), false, QString(), 0);
    reloadItems();
}

// The level code that narrows the item query. It is empty when nothing is chosen or when the first
// top-level item is, so that item stands for no category filter.
QString ItemBatchPicker::selectedLevelCode() const
{
    const QTreeWidgetItem *item = tree_->currentItem();
    if (!item || (item->parent() == nullptr &&
                  tree_->indexOfTopLevelItem(const_cast<QTreeWidgetItem *>(item)) == 0))
        return {};
    return item->data(0, LevelCodeRole).toString();
}

// Starts a query from the current search, category and page. It doesn't move the pager, so F5
// reloads the page being viewed; callers that change the condition restart the pager first.
void ItemBatchPicker::reloadItems()
{
    itemCondition_ = ItemBatchCondition(searchPart_, selectedLevelCode());
    GridPageQuery query;
    query.table = ItemQuerySource;
    query.fields = ItemQueryFields;
    query.order = QStringLiteral("goodsid asc");
    query.keyField = QStringLiteral("goodsid");
    query.condition = itemCondition_;
    query.page = grid_->pager().queryPage();
    runner_->start(query);
}

// The search is combined with the chosen category. The pager restarts because a page number
// reached under the old condition means nothing under the new one.
void ItemBatchPicker::searchItems()
{
    searchPart_ = ItemBatchSearchCondition(search_->text());
    grid_->pager().restart();
    reloadItems();
}

// Drops the search condition, unlike searchItems, which keeps the category. The item itself isn't
// read: reloadItems takes the tree's current one.
void ItemBatchPicker::selectCategory(QTreeWidgetItem *item)
{
    if (!item)
        return;
    searchPart_ = QStringLiteral("1=1"); // the search text stays in its box
    grid_->pager().restart();
    reloadItems();
}

void ItemBatchPicker::page(PagerAction action)
{
    grid_->pager().request(action);
    reloadItems();
}

// Records the state as well as showing it, so that the destructor knows whether a busy state is
// left to end.
void ItemBatchPicker::setItemsBusy(bool busy)
{
    busyOn_ = busy;
    ShowListBusyState(this, grid_->view(), busy, busy ? WaitTextLoading : QString(), 0);
}

// Ticks the first record in display order, which needn't be row 0 of the table, so choosing
// straight after a load copies that item. An empty or failed page has no record to tick.
void ItemBatchPicker::showItems(const GridPageResult &result)
{
    grid_->showPage(result);
    GridModel *model = grid_->model();
    if (model->recordCount() > 0)
        model->setChecked(model->recordOrder().first(), true);
}

// Copies the ticked items into TargetLines. With nothing ticked it shows a hint, and without
// target lines it does nothing; in both cases the window stays open.
void ItemBatchPicker::chooseTicked()
{
    GridModel *model = grid_->model();
    QVector<int> ticked = model->checkedRows();
    if (ticked.isEmpty()) {
        ShowHint(this, QStringLiteral("请先勾选！"));
        return;
    }
    if (!TargetLines)
        return;
    // From the highest row back to the first: each new line goes in front of the current
    // one, so new items land in list order.
    std::sort(ticked.begin(), ticked.end(), std::greater<int>());
    grid_->setUpdatesEnabled(false);
    // Row numbers here are those of the model's table, the same that checkedRows gives and
    // setChecked takes. Ticked rows 2, 5 and 7 are handed over as 7, 5, 2; the callback clears the
    // tick of the row it is given.
    const QString failure = CopyItemsIntoLines(model->table(), ticked, *TargetLines,
                                               [model](int row) { model->setChecked(row, false); });
    grid_->setUpdatesEnabled(true);
    if (!failure.isEmpty())
        ShowHint(this, failure);
    if (!keepOpen_->isChecked())
        accept();
}

// Opens the item editor for a new item once the hook is set and the operator has the right. The
// hook is tested again because the handler is public and can run without the action.
void ItemBatchPicker::addItem()
{
    if (!ItemEditorHook)
        return;
    if (!HasRight(QStringLiteral("0100503"))) {
        ShowHint(this, RightRefusalText(QStringLiteral("基础数据->员工资料->项目目录"),
                                        QStringLiteral("新增")));
        return;
    }
    PickerAddRequest request;
    request.parent = this;
    request.table = QStringLiteral("aa_goods");
    request.keyColumn = QStringLiteral("goodsid");
    request.nameColumn = QStringLiteral("name");
    // The editor gets a category to start with only when one narrows the list; the first top-level
    // item has none to offer.
    if (const QTreeWidgetItem *item = tree_->currentItem();
        item && !selectedLevelCode().isEmpty()) {
        request.categoryId = item->data(0, CategoryIdRole).toInt();
        request.categoryName = item->text(0);
    }
    QPointer<ItemBatchPicker> self(this);
    // Called by the editor with the new record, possibly after this window is gone, hence the
    // QPointer. Before a first load the table is inactive and the record is not added to the list.
    request.addRow = [self](const QVariantHash &record) {
        if (!self)
            return;
        MemTable rows = self->grid_->model()->table();
        if (!rows.isActive())
            return;
        const int row = rows.appendRow();
        for (auto it = record.begin(); it != record.end(); ++it)
            rows.setValue(row, it.key(), it.value());
        // Handing the table back lets the model announce the new row, which ListGrid counts in
        // followRowChange without a new query.
        self->grid_->model()->setTable(rows);
    };
    ItemEditorHook(request);
}

// Opens the editor for the current row and writes the changed values back into the list without a
// new query.
void ItemBatchPicker::changeItem()
{
    if (!ItemChangeEditorHook)
        return;
    if (!HasRight(QStringLiteral("0100504"))) {
        ShowHint(this, RightRefusalText(QStringLiteral("基础数据->员工资料->项目目录"),
                                        QStringLiteral("修改")));
        return;
    }
    GridModel *model = grid_->model();
    if (model->recordCount() == 0)
        return;
    // Without a current record the source row is negative, and the first record in display order
    // is taken.
    int row = model->sourceRow(grid_->view()->currentIndex());
    if (row < 0)
        row = model->recordOrder().first();
    ItemChangeRequest request;
    request.parent = this;
    request.goodsId = model->table().intValue(row, QStringLiteral("goodsid"));
    QPointer<ItemBatchPicker> self(this);
    // The id is kept, not the row number: the list may be reloaded while the editor is open, so
    // the row is looked up again on return and skipped if it is no longer listed.
    const int goodsId = request.goodsId;
    request.updateRow = [self, goodsId](const QVariantHash &record) {
        if (!self)
            return;
        GridModel *m = self->grid_->model();
        const int at = m->table().locate(QStringLiteral("goodsid"), goodsId);
        if (at < 0)
            return;
        // The record may carry fields the list's query didn't read; those are passed over.
        for (auto it = record.begin(); it != record.end(); ++it)
            if (m->table().hasField(it.key()))
                m->setCellValue(at, it.key(), it.value());
    };
    ItemChangeEditorHook(request);
}

void ItemBatchPicker::configureColumns()
{
    if (OpenGridConfigEditor(this, ItemBatchGridName))
        setupColumns();
}
