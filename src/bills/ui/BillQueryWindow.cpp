/*
 * Shows a paged bill list with the focused bill's lines below it, filtered by a date tree and a
 * field query. The first show loads the column layouts, FinishGridSetup takes the field lists from
 * them, and then the first page is read; a shown page or a moved focus leads to a read of the
 * lines. Workers get copies and return results through a WindowStep to a method of the window.
 * Sequence numbers let that method drop a result overtaken by a newer load, and
 * LinesFollowSelection holds back line loads while the list itself changes.
 */
#include "bills/ui/BillQueryWindow.h"

#include <QAction>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include "common/Closures.h"
#include "common/Globals.h"
#include "common/GridPaint.h"
#include "common/ui/BusyState.h"
#include "common/ui/FormRoutines.h"
#include "data/DataAccess.h"
#include "data/DataModule.h"
#include "grids/GridColumns.h"
#include "grids/ui/DateFilterTree.h"
#include "grids/ui/GridView.h"
#include "grids/ui/ListGrid.h"

namespace
{

const QColor VoidedTextColor(140, 140, 140);

// focusedSaleId and focusedBillType read the key fields, and styleBillCell reads billstate, so the
// list needs them whatever columns the operator's layout shows.
GridBuildOptions billListOptions()
{
    GridBuildOptions o;
    o.keyFields = QStringLiteral("saleid,billtype");
    o.calcAsNumber = true;
    o.comboAsText = true;
    o.imageComboItems = true;
    o.ensureBillState = true;
    return o;
}

GridBuildOptions lineListOptions()
{
    GridBuildOptions o;
    o.keyFields = QStringLiteral("saleid,saledetailid");
    o.calcAsNumber = true;
    o.comboAsText = true;
    return o;
}

// The stored value of a cell as text ("0" for a numeric zero, empty for null).
QString storedText(const GridModel *model, const QModelIndex &index)
{
    return model->table()
        .value(model->sourceRow(index), model->columnDef(index.column()).field)
        .toString();
}

// Column 0 and rows of a kind other than Data carry no bill value and keep their normal look.
bool isDataCell(const GridModel *model, const QModelIndex &index)
{
    return index.column() >= 1 && model->rowKind(index) == GridModel::RowKind::Data;
}

// Sets the highlighted colour as well, so the grey also holds in a selected row.
void setTextColor(QStyleOptionViewItem &option, const QColor &color)
{
    option.palette.setColor(QPalette::Text, color);
    option.palette.setColor(QPalette::HighlightedText, color);
}

// Bills: a voided bill is grey and struck through in every cell; a zero total is grey.
void styleBillCell(const GridModel *model, QStyleOptionViewItem &option, const QModelIndex &index)
{
    if (!isDataCell(model, index))
        return;
    const QString field = model->columnDef(index.column()).field;
    // Read through sourceRow because a row of the view need not be the same row of the table.
    // State 2 marks a voided bill.
    if (model->table().value(model->sourceRow(index), QStringLiteral("billstate")).toString() ==
        QLatin1String("2")) {
        setTextColor(option, VoidedTextColor);
        option.font.setBold(false);
        option.font.setStrikeOut(true);
    }
    // Comes after the voided style on purpose of order: a zero total in a voided bill ends up in
    // ZeroValueColor but stays struck through.
    if ((field == QLatin1String("totalqty") || field == QLatin1String("totalamt")) &&
        storedText(model, index) == QLatin1String("0"))
        setTextColor(option, ZeroValueColor);
}

// Without the data module there are no configured sizes and the views keep their fonts. The header
// has a font of its own, so it is set separately.
void applyGridFonts(GridView *view)
{
    if (!TheDataModule)
        return;
    QFont content = view->font();
    content.setPointSize(TheDataModule->GridContentFontSize);
    view->setFont(content);
    QFont header = view->header()->font();
    header.setPointSize(TheDataModule->GridHeaderFontSize);
    view->header()->setFont(header);
}

QPushButton *commandButton(const QString &caption, const QString &icon, QWidget *parent)
{
    auto *button = new QPushButton(QIcon::fromTheme(icon), caption, parent);
    button->setMinimumSize(90, 36);
    // An auto-default button could be pressed by Enter in an edit box if the window were placed in
    // a dialog.
    button->setAutoDefault(false);
    return button;
}

} // namespace

BillQueryWindow::BillQueryWindow(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("BillQueryWindow"));
    setWindowTitle(BillQueryCaption);
    if (MainClientWidth > 0 && MainClientHeight > 0)
        resize(MainClientWidth, MainClientHeight);
    else
        resize(1154, 529);
    // The layout comes first because the menus attach an action to billGrid, and the signals then
    // need both the widgets and the actions.
    buildLayout();
    buildMenus();
    connectSignals();
}

BillQueryWindow::~BillQueryWindow()
{
    // A busy state of this window must not outlive it: its worker's switch-off is dropped.
    if (busy_)
        ShowBusyState(nullptr, false, QString());
}

void BillQueryWindow::buildLayout()
{
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *split = new QSplitter(Qt::Horizontal, this);
    outer->addWidget(split);

    treeTabs_ = new QTabWidget(split);
    dateTree = new DateFilterTree(true, treeTabs_);
    treeTabs_->addTab(dateTree, QStringLiteral("日期范围"));
    treeTabs_->setMinimumWidth(120);

    auto *right = new QWidget(split);
    auto *column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(buildQueryPanel());
    auto *vertical = new QSplitter(Qt::Vertical, right);
    billGrid = new ListGrid(vertical);
    billGrid->view()->setToolTip(QStringLiteral("单击右键更多操作......"));
    billGrid->model()->setRowChecksVisible(true);
    billGrid->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    vertical->addWidget(billGrid);
    // buildLinesPanel creates lineView, so it has to run before the settings of lineView at the
    // end of this method.
    vertical->addWidget(buildLinesPanel());
    vertical->setStretchFactor(0, 3);
    vertical->setStretchFactor(1, 1);
    column->addWidget(vertical, 1);

    split->addWidget(treeTabs_);
    split->addWidget(right);
    split->setStretchFactor(1, 1);
    // The tree gets 160 pixels and the rest goes to the lists, but at least 400: a width of 1154
    // gives 160 and 994.
    split->setSizes({160, qMax(400, width() - 160)});

    GridView *bills = billGrid->view();
    // Adds the colours at paint time and leaves the stored values untouched, so a changed state
    // shows at the next repaint.
    bills->cellDelegate()->setCellStyler(
        [model = bills->gridModel()](QStyleOptionViewItem &o, const QModelIndex &i) {
            styleBillCell(model, o, i);
        });
    GreyZeros(lineView); // the print count excepted
    bills->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lineView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    applyGridFonts(bills);
    applyGridFonts(lineView);
}

QWidget *BillQueryWindow::buildQueryPanel()
{
    auto *panel = new QWidget(this);
    panel->setFixedHeight(60);
    auto *row = new QHBoxLayout(panel);
    row->addWidget(new QLabel(QStringLiteral("字段名："), panel));
    fieldBox = new QComboBox(panel);
    fieldBox->addItems(BillFieldQueryItems());
    // Lets the list open at full length, without scrolling.
    fieldBox->setMaxVisibleItems(fieldBox->count());
    fieldBox->setMinimumWidth(150);
    fieldBox->view()->setMinimumHeight(0);
    row->addWidget(fieldBox);
    row->addWidget(new QLabel(QStringLiteral("条件："), panel));
    conditionEdit = new QLineEdit(panel);
    conditionEdit->setMinimumWidth(180);
    row->addWidget(conditionEdit);
    queryButton = commandButton(QStringLiteral("查询"), QStringLiteral("edit-find"), panel);
    row->addWidget(queryButton);
    row->addStretch(1);
    deleteButton = commandButton(QStringLiteral("删除"), QStringLiteral("edit-delete"), panel);
    printButton = commandButton(QStringLiteral("打印"), QStringLiteral("document-print"), panel);
    closeButton = commandButton(QStringLiteral("退出"), QStringLiteral("application-exit"), panel);
    for (QPushButton *b : {deleteButton, printButton, closeButton})
        row->addWidget(b);
    return panel;
}

QWidget *BillQueryWindow::buildLinesPanel()
{
    lineTabs_ = new QTabWidget(this);
    auto *page = new QWidget(lineTabs_);
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    lineView = new GridView(page);
    lineView->setToolTip(QStringLiteral("单击右键更多操作......"));
    lineView->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(lineView);
    // The activity indicator over the middle of the lines while they load.
    linesIndicator = new QProgressBar(lineView);
    // Equal limits of 0 make a QProgressBar show a moving bar instead of a share done, which suits
    // a read of unknown length.
    linesIndicator->setRange(0, 0);
    linesIndicator->setTextVisible(false);
    linesIndicator->setFixedSize(120, 12);
    // Its visibility is also the state that linesLoading reports, so it must start hidden.
    linesIndicator->hide();
    lineTabs_->addTab(page, QStringLiteral("收据明细"));
    lineTabs_->setMinimumHeight(150);
    return lineTabs_;
}

void BillQueryWindow::buildMenus()
{
    billMenu = new QMenu(this);
    auto add = [this](QMenu *menu, const QString &caption) {
        QAction *a = menu->addAction(caption);
        return a;
    };
    refreshAction = add(billMenu, QStringLiteral("刷新"));
    refreshAction->setShortcut(Qt::Key_F5);
    refreshAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // Adding the action to the grid lets F5 work there while the menu is closed; the shortcut
    // context limits the key to the grid and its children.
    billGrid->view()->addAction(refreshAction);
    billMenu->addSeparator();
    voidAction = add(billMenu, QStringLiteral("作废"));
    unvoidAction = add(billMenu, QStringLiteral("反作废"));
    billMenu->addSeparator();
    copyAction = add(billMenu, QStringLiteral("复制单据"));
    modifyAction = add(billMenu, QStringLiteral("修改单据"));
    attachmentsAction = add(billMenu, QStringLiteral("图文管理"));
    attachmentsAction->setEnabled(false); // until the opener gives the gallery
    logAction = add(billMenu, QStringLiteral("操作日志"));
    billMenu->addSeparator();
    exportAction = add(billMenu, QStringLiteral("导出数据"));
    printImagesAction = add(billMenu, QStringLiteral("导出打印图片"));
    billMenu->addSeparator();
    billLayoutAction = add(billMenu, QStringLiteral("表格列配置"));

    lineMenu = new QMenu(this);
    lineLayoutAction = add(lineMenu, QStringLiteral("表格列配置"));
}

void BillQueryWindow::connectSignals()
{
    GridView *bills = billGrid->view();
    // The pager has to move first, since StartBillPageLoad asks it for the page to read.
    connect(billGrid, &ListGrid::pageRequested, this, [this](PagerAction action) {
        billGrid->pager().request(action);
        StartBillPageLoad();
    });
    connect(refreshAction, &QAction::triggered, this, &BillQueryWindow::StartBillPageLoad);
    // The busy flag is passed along so that a reload asked for during a batch can wait;
    // FinishStateBatch calls startKept once the batch is over.
    connect(billGrid, &ListGrid::pageReloadNeeded, this,
            [this] { reloadAfterBatch_.request(busy_, [this] { StartBillPageLoad(); }); });

    // A click in the tree drops the field query: the list then shows all bills of the chosen
    // range.
    connect(dateTree, &QTreeWidget::itemClicked, this, [this] {
        BaseCondition = QStringLiteral("1=1");
        reloadFromFirstPage();
    });
    // activated comes from a choice by the user and not from setCurrentIndex, so the preselection
    // in showEvent starts no load. Items other than 显示全部 wait for a text and for the query to be
    // started.
    connect(fieldBox, &QComboBox::activated, this, [this](int item) {
        if (item == ShowAllBillsItem) {
            BaseCondition = QStringLiteral("1=1");
            reloadFromFirstPage();
            return;
        }
        conditionEdit->setFocus();
    });
    fieldBox->installEventFilter(this);
    // Clicks on these two may start a new load while one is running, so they must get through the
    // busy state.
    MarkStartsLoad(dateTree);
    MarkStartsLoad(queryButton);
    connect(conditionEdit, &QLineEdit::returnPressed, this, &BillQueryWindow::RunFieldQuery);
    connect(queryButton, &QPushButton::clicked, this, &BillQueryWindow::RunFieldQuery);

    // Reacts to a change of row, so moving between the columns of one bill does not read its lines
    // again. The connection belongs to the present selection model and would be lost if the view
    // were given another model.
    connect(bills->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this] { followFocusedBill(); });
    connect(bills, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        // A double click in the indicator column is not taken as a wish to edit the bill.
        if (index.column() != GridModel::IndicatorColumn)
            ModifyFocusedBill();
    });
    connect(bills, &QWidget::customContextMenuRequested, this, [this, bills](const QPoint &at) {
        // Set at each opening, because the opener may supply the two callbacks after the window
        // was built.
        copyAction->setEnabled(bool(copyIntoNewBill));
        attachmentsAction->setEnabled(bool(openAttachments));
        billMenu->popup(bills->viewport()->mapToGlobal(at));
    });
    connect(lineView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { lineMenu->popup(lineView->viewport()->mapToGlobal(at)); });

    connect(voidAction, &QAction::triggered, this, [this] { ChangeTickedBills(VoidBill); });
    connect(unvoidAction, &QAction::triggered, this, [this] { ChangeTickedBills(UnvoidBill); });
    connect(deleteButton, &QPushButton::clicked, this, [this] { ChangeTickedBills(DeleteBill); });
    connect(printButton, &QPushButton::clicked, this, &BillQueryWindow::ShowPrintMenu);
    connect(printImagesAction, &QAction::triggered, this, &BillQueryWindow::ExportPrintImages);
    connect(copyAction, &QAction::triggered, this, &BillQueryWindow::CopyFocusedBill);
    connect(modifyAction, &QAction::triggered, this, &BillQueryWindow::ModifyFocusedBill);
    connect(attachmentsAction, &QAction::triggered, this,
            &BillQueryWindow::OpenFocusedBillAttachments);
    connect(logAction, &QAction::triggered, this, &BillQueryWindow::ShowFocusedBillLog);
    connect(exportAction, &QAction::triggered, this, &BillQueryWindow::ExportBillList);
    connect(billLayoutAction, &QAction::triggered, this, &BillQueryWindow::EditBillListLayout);
    connect(lineLayoutAction, &QAction::triggered, this, &BillQueryWindow::EditLinesLayout);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
}

// --- first show, keys, activation, closing ---

void BillQueryWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Later shows keep the query, the page and the layouts the clerk left.
    if (shownOnce_)
        return;
    shownOnce_ = true;
    fieldBox->setCurrentIndex(FuzzyQueryItem);
    dateTree->selectAbsoluteIndex(1); // 今日
    billGrid->pager().restart();
    BaseCondition = QStringLiteral("1=1");
    GridSetupTarget = 0;
    // No page load is started here: the field lists are unknown until the layouts are read, so
    // FinishGridSetup starts it.
    StartGridSetup();
}

void BillQueryWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool BillQueryWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Enter in the field chooser moves on to the condition box.
    if (watched == fieldBox && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            conditionEdit->setFocus();
            // Swallows the key, so the combo box does not act on it too.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void BillQueryWindow::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // ActivationChange also arrives when the window loses the activation; the second test lets
    // just the gain select the tab.
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        SelectOrCloseMainTab(windowTitle(), true);
}

void BillQueryWindow::closeEvent(QCloseEvent *event)
{
    // The tab is addressed by the window title, as in changeEvent, so the title has to stay the
    // same while the window is open.
    SelectOrCloseMainTab(windowTitle(), false);
    QWidget::closeEvent(event);
}

// --- busy state ---

void BillQueryWindow::setBusy(bool on, const QString &text, int gridMode, BusyKind kind)
{
    // The destructor and the page reload request read this flag. gridMode 0 is passed on as 0,
    // while 1 and -1 both become 1, and -1 also freezes the lines; a busy state must be ended with
    // the gridMode it was begun with, or the lines would stay frozen.
    busy_ = on;
    ShowListBusyState(this, billGrid->view(), on, text, gridMode == 0 ? 0 : 1, kind);
    if (gridMode == -1)
        FreezeListRows(lineView, on);
}

// --- grid setup ---

void BillQueryWindow::StartGridSetup()
{
    // A second setup started before the first has returned raises the number, and FinishGridSetup
    // then ignores the first result.
    const quint64 sequence = ++setupSequence_;
    setBusy(true, WaitTextGridConfig, -1);
    // Target and staff are copied here so that the worker reads no window member or global while
    // the GUI thread may change it.
    const int target = GridSetupTarget;
    const int staffId = OperatorStaffId;
    QPointer<BillQueryWindow> self(this);
    StartOnKeptPool([self, sequence, target, staffId] {
        BillGridLayouts layouts;
        layouts.target = target;
        try {
            if (target == 0 || target == 1)
                layouts.bills = LoadGridColumnConfig(BillListGridName, staffId);
            if (target == 0 || target == 2)
                layouts.lines = LoadGridColumnConfig(BillLinesGridName, staffId);
        } catch (...) {
            // A layout that cannot be read leaves the grid without columns.
        }
        WindowStep2<quint64, BillGridLayouts>(self, &BillQueryWindow::FinishGridSetup, sequence,
                                              std::move(layouts))
            .Synchronize();
    });
}

void BillQueryWindow::FinishGridSetup(quint64 sequence, BillGridLayouts layouts)
{
    // The newer setup ends the busy state, so nothing may be switched off here.
    if (sequence != setupSequence_)
        return;
    const int target = layouts.target;
    if (target == 0 || target == 1) {
        const GridColumnSet set = BuildGridColumns(layouts.bills.rows, billListOptions());
        billGrid->applyColumns(set);
        // Page loads and row refreshes ask for exactly these fields, so the list must be read
        // again after a change of layout.
        MasterFieldList = set.fieldList;
    }
    if (target == 0 || target == 2) {
        const GridColumnSet set = BuildGridColumns(layouts.lines.rows, lineListOptions());
        lineView->gridModel()->setColumns(set.columns);
        // The old rows were read with the previous field list and may lack fields of the new
        // columns.
        lineView->gridModel()->setTable(MemTable());
        DetailFieldList = set.fieldList;
    }
    setBusy(false, QString(), -1);
    // A new layout of the lines needs the lines alone. In the other cases the page load brings the
    // lines too, through ShowBillPage.
    if (target == 2)
        StartBillLinesLoad();
    else
        StartBillPageLoad();
}

// --- pages ---

void BillQueryWindow::reloadFromFirstPage()
{
    // A page number of the previous result has no meaning under another condition.
    billGrid->pager().restart();
    StartBillPageLoad();
}

// Held as replaceable functions; StartBillPageLoad copies both into its worker, so a replacement
// takes effect with the next load and not in one under way.
std::function<GridPageResult(const GridPageQuery &)> BillQueryWindow::ReadPageRows =
    LoadGridPageRows;
std::function<void(const GridPageQuery &, GridPageResult &)> BillQueryWindow::CountPageRows =
    CountGridPage;

void BillQueryWindow::StartBillPageLoad()
{
    // Showing the page selects its first row; with this off, that selection starts no line load,
    // and ShowBillPage follows the focus once when the page stands.
    LinesFollowSelection = false;
    const quint64 sequence = ++pageSequence_;
    // A newer page load replaces this one (its rows are dropped): the clerk's keys and the
    // clicks that start one reach the window while it runs.
    setBusy(true, WaitTextLoading, 0, BusyKind::Load);
    // The date range is joined at each load and the result kept apart, so BaseCondition stays free
    // of dates and can be combined with another range later.
    QueryCondition = ApplyDateTreeFilter(dateTree, QStringLiteral("billdate"), BaseCondition);
    const GridPageQuery query =
        BillListPageQuery(MasterFieldList, QueryCondition, billGrid->pager().queryPage());
    QPointer<BillQueryWindow> self(this);
    // The rows first: the count of a long list follows them.
    StartOnKeptPool([self, sequence, query, read = ReadPageRows, count = CountPageRows] {
        GridPageResult page;
        try {
            page = read(query);
        } catch (...) {
            // A read that throws is turned into an empty page, so ShowBillPage still runs and ends
            // the busy state.
            page = GridPageResult();
        }
        // Has to be read before the page is moved into the window step.
        const bool counted = page.counted;
        const bool shown = WindowStep2<quint64, GridPageResult>(
                               self, &BillQueryWindow::ShowBillPage, sequence, std::move(page))
                               .Synchronize();
        // Some pages arrive with their count, which makes the second query needless.
        if (counted || !shown)
            return; // a closed window needs no count
        GridPageResult counts;
        try {
            count(query, counts);
        } catch (...) {
            counts = GridPageResult();
        }
        WindowStep2<quint64, GridPageResult>(self, &BillQueryWindow::ShowBillCount, sequence,
                                             std::move(counts))
            .Synchronize();
    });
}

void BillQueryWindow::ShowBillPage(quint64 sequence, GridPageResult page)
{
    if (sequence != pageSequence_)
        return; // a newer load is under way and ends the busy state itself
    // Copied first because showPage takes the page over.
    const ReadFailure failure = page.failure;
    billGrid->showPage(std::move(page));
    // Selects the first row while the lines do not follow yet.
    setBusy(false, QString(), 0, BusyKind::Load);
    LinesFollowSelection = true;
    if (billGrid->model()->recordCount() == 0)
        clearLines();
    else
        followFocusedBill();
    // Comes last, when the busy state is over and the lines match the list, so a message does not
    // hold up either.
    ShowReadFailure(this, failure);
}

void BillQueryWindow::ShowBillCount(quint64 sequence, GridPageResult counts)
{
    // Shares the number of the page load, so the count of an earlier query cannot land on a newer
    // list.
    if (sequence != pageSequence_)
        return;
    billGrid->showCount(counts);
    ShowReadFailure(this, counts.failure);
}

// --- lines of the focused bill ---

int BillQueryWindow::focusedSaleId() const
{
    // Gives 0 without a current row or on a row that is no table row. An emptied row also has no
    // valid key, which is why callers test for less than 1.
    const GridModel *model = billGrid->model();
    const QModelIndex current = billGrid->view()->currentIndex();
    const int row = current.isValid() ? model->sourceRow(current) : -1;
    return row >= 0 ? model->table().intValue(row, QStringLiteral("saleid")) : 0;
}

int BillQueryWindow::focusedBillType() const
{
    // Gives 0 when no bill is focused, but 0 is also the type a new claim is stored with, so test
    // focusedSaleId to learn whether there is a bill.
    const GridModel *model = billGrid->model();
    const QModelIndex current = billGrid->view()->currentIndex();
    const int row = current.isValid() ? model->sourceRow(current) : -1;
    return row >= 0 ? model->table().intValue(row, QStringLiteral("billtype")) : 0;
}

void BillQueryWindow::followFocusedBill()
{
    // Page loads and deletions switch this off while they move the focus themselves.
    if (!LinesFollowSelection)
        return;
    SelectedSaleId = focusedSaleId();
    if (SelectedSaleId < 1)
        clearLines();
    else
        StartBillLinesLoad();
}

void BillQueryWindow::clearLines()
{
    ++linesSequence_; // a load still under way is dropped
    lineView->gridModel()->setTable(MemTable());
    linesIndicator->hide();
}

bool BillQueryWindow::linesLoading() const
{
    return linesIndicator->isVisible();
}

void BillQueryWindow::StartBillLinesLoad()
{
    // With quick moves through the list, the first bill may start load 7 and the next load 8; when
    // 7 returns, ShowBillLines drops it, whichever finishes first.
    const quint64 sequence = ++linesSequence_;
    // Worked out at each load because the view may have been resized: in a view 600 wide the bar
    // of 120 starts at 240.
    linesIndicator->move((lineView->width() - linesIndicator->width()) / 2,
                         (lineView->height() - linesIndicator->height()) / 2);
    linesIndicator->show();
    linesIndicator->raise();
    FreezeListRows(lineView, true); // the indicator over them is drawn
    const QString fields = DetailFieldList;
    // The caller must have set SelectedSaleId before; the key is built into the text here, so a
    // later change of focus does not affect this read.
    const QString condition = QStringLiteral("saleid=") + QString::number(SelectedSaleId);
    QPointer<BillQueryWindow> self(this);
    StartOnKeptPool([self, sequence, fields, condition] {
        MemTable lines;
        ReadFailure failure;
        try {
            failure = OpenQueryIntoTable(lines, QStringLiteral("ss_saledetail a"), fields,
                                         QStringLiteral("saledetailid asc"), QString(), condition);
        } catch (...) {
            // Drops the rows of a read that broke off halfway.
            lines.close();
        }
        WindowStep3<quint64, MemTable, ReadFailure>(self, &BillQueryWindow::ShowBillLines, sequence,
                                                    std::move(lines), failure)
            .Synchronize();
    });
}

void BillQueryWindow::ShowBillLines(quint64 sequence, MemTable lines, ReadFailure failure)
{
    if (sequence != linesSequence_)
        return; // the lines of a bill that is no longer the selected one
    // The lines follow the clerk's moves through the bills: what stopped their read is said over
    // them, with no box to take the keys of his next moves.
    if (failure.failed())
        lineView->showReadFailure(failure.text);
    else
        lineView->gridModel()->setTable(std::move(lines));
    // Done after a failed read as well, since StartBillLinesLoad froze the rows and showed the
    // indicator in either case.
    FreezeListRows(lineView, false);
    linesIndicator->hide();
}

// --- refresh of the focused bill's row ---

int BillQueryWindow::sourceRowOfBill(int saleId) const
{
    // Gives the table row, not the row of the view, and a negative number when the bill is not in
    // the list.
    return billGrid->model()->table().locate(QStringLiteral("saleid"), saleId);
}

void BillQueryWindow::StartBillRowRefresh()
{
    const int saleId = focusedSaleId();
    // No bill is focused, or its row was emptied because the bill vanished.
    if (saleId < 1)
        return;
    const quint64 sequence = ++refreshSequence_;
    setBusy(true, WaitTextLoading, 1);
    const QString fields = MasterFieldList;
    QPointer<BillQueryWindow> self(this);
    StartOnKeptPool([self, sequence, saleId, fields] {
        MemTable fresh;
        // The outcome is not passed on; FinishRowRefresh tells a failed read by the table not
        // being active.
        ReadBillHeaders({saleId}, fields, fresh);
        WindowStep3<quint64, int, MemTable>(self, &BillQueryWindow::FinishRowRefresh, sequence,
                                            saleId, std::move(fresh))
            .Synchronize();
    });
}

void BillQueryWindow::FinishRowRefresh(quint64 sequence, int saleId, MemTable fresh)
{
    if (sequence != refreshSequence_)
        return;
    // Searched again by key, because the list may have been reloaded while the worker was reading.
    const int row = sourceRowOfBill(saleId);
    // A failed read keeps the row as it was; a bill that vanished empties its row.
    if (row >= 0 && fresh.isActive())
        applyBillRow(row, fresh, fresh.locate(QStringLiteral("saleid"), saleId),
                     freshColumnsOf(fresh));
    setBusy(false, QString(), 1);
    // The lines are read again even if the focus did not move, since the edit that led here may
    // have changed them.
    SelectedSaleId = focusedSaleId();
    if (SelectedSaleId < 1)
        clearLines();
    else
        StartBillLinesLoad();
}

// Gives, for each field of the list in its order, the place of the same field in the fresh table,
// negative if it has none. List fields saleid, billdate, printqty against fresh billdate, saleid
// give {1, 0, -1}. Worked out once, it serves all rows of a batch.
QVector<int> BillQueryWindow::freshColumnsOf(const MemTable &fresh) const
{
    QVector<int> columns;
    for (const MemField &f : billGrid->model()->table().fields())
        columns.push_back(fresh.fieldIndex(f.name));
    return columns;
}

void BillQueryWindow::applyBillRow(int sourceRow, const MemTable &fresh, int freshRow,
                                   const QVector<int> &freshColumns)
{
    GridModel *model = billGrid->model();
    // Changes are gathered in a copy of the row and written in one go.
    QVector<QVariant> values = model->table().rowValues(sourceRow);
    bool changed = false;
    for (int c = 0; c < values.size() && c < freshColumns.size(); ++c) {
        // A negative freshRow clears the whole row, and a field the fresh table lacks becomes
        // null.
        const QVariant value = freshRow >= 0 && freshColumns[c] >= 0
                                   ? fresh.value(freshRow, freshColumns[c])
                                   : QVariant();
        // Null is compared separately because a null QVariant can equal an empty text or a 0, and
        // the change from one to the other would be missed.
        if (values[c].isNull() != value.isNull() || values[c] != value) {
            values[c] = value;
            changed = true;
        }
    }
    // Only a row that changed is written and repainted.
    if (changed)
        model->setRecordValues(sourceRow, values);
}
