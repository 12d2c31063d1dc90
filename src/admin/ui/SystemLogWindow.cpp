/*
 * Lists the system log page by page, filtered by a date tree and a keyword, and deletes chosen
 * rows. Tree clicks, searches, paging and refreshes go through loads_, which calls
 * startPageQuery() for the actual query. That reads the filter on the window's side, loads the
 * page on a worker and returns it through showPage(). Deletion uses the same object to mark the
 * window as busy and ends in finishDeletion(). The keyword condition and the pager are the state
 * these paths share.
 */
#include "admin/ui/SystemLogWindow.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QShortcut>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include "admin/SystemLog.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/ui/BusyState.h"
#include "common/ui/FailureListDialog.h"
#include "common/ui/MessageBoxes.h"
#include "grids/ui/DateFilterTree.h"
#include "grids/ui/GridExporter.h"
#include "grids/ui/ListGrid.h"
#include "grids/ui/ListWindowPaging.h"

// A replaceable function, so the source of the pages can be exchanged without touching the window.
std::function<GridPageResult(const QString &, int)> SystemLogWindow::LoadPage = LoadSystemLogPage;

namespace
{

// The key is not among the shown columns; deletion reads it from the model's table and
// finishDeletion() finds the removed rows by it.
const QString KeyField = QStringLiteral("logid");

GridColumnSet logColumns()
{
    GridColumnSet set;
    const struct {
        const char *field, *caption;
        int width;
    } columns[] = {{"op_name", "操作员", 90},
                   {"opdate", "操作时间", 150},
                   {"billcode", "单据编号", 150},
                   {"opcontent", "事件", 400}};
    for (const auto &c : columns) {
        GridColumnDef def;
        def.field = QString::fromUtf8(c.field);
        def.caption = QString::fromUtf8(c.caption);
        def.width = c.width;
        def.readOnly = true;
        def.kind = GridColumnKind::Text;
        set.columns << def;
    }
    set.fieldList = QStringLiteral("*");
    return set;
}

} // namespace

SystemLogWindow::SystemLogWindow(QWidget *parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("系统日志"));
    setAttribute(Qt::WA_DeleteOnClose);
    // Without a known size of the main window's client area, 1000 by 600 is used.
    resize(MainClientWidth > 0 ? MainClientWidth : 1000,
           MainClientHeight > 0 ? MainClientHeight : 600);
    auto *split = new QSplitter(this);
    auto *tabs = new QTabWidget(split);
    tree = new DateFilterTree(false, tabs);
    tabs->addTab(tree, QStringLiteral("日期"));
    tabs->setMaximumWidth(220);
    auto *right = new QWidget(split);
    auto *column = new QVBoxLayout(right);
    column->setContentsMargins(0, 0, 0, 0);
    auto *bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("请输入查询关键词："), right));
    keywordBox = new QLineEdit(right);
    keywordBox->setPlaceholderText(QStringLiteral("操作员/单据编号/事件等"));
    bar->addWidget(keywordBox, 1);
    searchButton = new QPushButton(QStringLiteral("查询"), right);
    deleteButton = new QPushButton(QStringLiteral("删除"), right);
    closeButton = new QPushButton(QStringLiteral("退出"), right);
    bar->addWidget(searchButton);
    bar->addStretch();
    bar->addWidget(deleteButton);
    bar->addWidget(closeButton);
    column->addLayout(bar);
    grid = new ListGrid(right);
    grid->view()->setEmptyText(EmptyListText);
    grid->view()->setToolTip(QStringLiteral("单击右键更多操作......"));
    grid->view()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid->view()->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    grid->model()->setRowChecksVisible(true);
    grid->footer()->hide();
    grid->applyColumns(logColumns());
    // The grid must exist by now, as it is handed over here; the callback is what starts the query
    // of a requested load.
    loads_ = std::make_unique<ListWindowBusy>(this, grid, [this] { startPageQuery(); });
    column->addWidget(grid, 1);
    split->setStretchFactor(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(split);

    gridMenu = new QMenu(this);
    refreshAction = gridMenu->addAction(QStringLiteral("刷新"));
    refreshAction->setShortcut(Qt::Key_F5);
    refreshAction->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // The menu is only popped up on demand, so the action is also added to the window; that makes
    // F5 work while the focus is anywhere inside it.
    addAction(refreshAction);
    gridMenu->addSeparator();
    exportAction = gridMenu->addAction(QStringLiteral("导出数据"));

    connect(grid->view(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { gridMenu->popup(grid->view()->viewport()->mapToGlobal(p)); });
    connect(refreshAction, &QAction::triggered, this, &SystemLogWindow::load);
    connect(exportAction, &QAction::triggered, this, [this] { GridExporter(grid->view(), this); });
    connect(tree, &QTreeWidget::itemClicked, this, &SystemLogWindow::treeClicked);
    connect(searchButton, &QPushButton::clicked, this, &SystemLogWindow::search);
    connect(keywordBox, &QLineEdit::returnPressed, this, &SystemLogWindow::search);
    connect(deleteButton, &QPushButton::clicked, this, &SystemLogWindow::deleteRows);
    connect(closeButton, &QPushButton::clicked, this, [this] {
        // Inside an MDI area the frame has to be closed, or it would stay behind empty; standing
        // alone, the window closes itself.
        if (auto *sub = qobject_cast<QMdiSubWindow *>(parentWidget()))
            sub->close();
        else
            close();
    });
    auto *esc = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    esc->setContext(Qt::WidgetWithChildrenShortcut);
    // Escape goes through the button, so both ways of leaving share one path.
    connect(esc, &QShortcut::activated, closeButton, &QPushButton::click);
    connect(grid, &ListGrid::pageRequested, this, &SystemLogWindow::page);
    // A load asked for while another runs replaces it: these reach the window meanwhile.
    for (QWidget *w : std::initializer_list<QWidget *>{tree, searchButton, grid->pagingBar()})
        MarkStartsLoad(w);
}

void SystemLogWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Later shows, for example after minimising, keep the filter, the page and the rows.
    if (shown_)
        return;
    shown_ = true;
    // A condition that is true for every row, so the date filter can be joined to it without a
    // special case for no keyword.
    keywordCondition_ = QStringLiteral("1=1");
    grid->pager().restart();
    tree->selectAbsoluteIndex(1); // 今日
    load();
}

void SystemLogWindow::closeEvent(QCloseEvent *event)
{
    if (busy()) {
        event->ignore(); // a running worker still needs the window
        return;
    }
    QWidget::closeEvent(event);
}

// A click in the tree drops the keyword condition and starts at the first page again. The change
// is passed as a function and not made here, because another load may still be running with the
// present values.
void SystemLogWindow::treeClicked()
{
    if (!tree->currentItem())
        return;
    loads_->requestLoad([this] {
        keywordCondition_ = QStringLiteral("1=1");
        grid->pager().restart();
    });
}

void SystemLogWindow::search()
{
    // The search of what the box holds now, whenever it runs.
    loads_->requestLoad([this, keyword = SystemLogKeywordCondition(keywordBox->text())] {
        keywordCondition_ = keyword;
        grid->pager().restart();
    });
}

// The pager is moved inside the request, for the same reason as in treeClicked().
void SystemLogWindow::page(PagerAction action)
{
    loads_->requestLoad([this, action] { grid->pager().request(action); });
}

void SystemLogWindow::load()
{
    // An empty function changes nothing, so the present filter and page are read again.
    loads_->requestLoad({});
}

void SystemLogWindow::startPageQuery()
{
    // The tree and the pager are read before the worker starts, which then only gets copies.
    // LoadPage is copied too, so replacing it does not affect a running query.
    const QString condition =
        ApplyDateTreeFilter(tree, QStringLiteral("opdate"), keywordCondition_);
    const int page = grid->pager().queryPage();
    QPointer<SystemLogWindow> self(this);
    StartBackgroundThread([self, condition, page, load = LoadPage] {
        GridPageResult result;
        try {
            result = load(condition, page);
        } catch (...) {
            // An empty list is shown.
        }
        WindowStep1<GridPageResult>(self, &SystemLogWindow::showPage, result).Synchronize();
    });
}

void SystemLogWindow::showPage(const GridPageResult &result)
{
    loads_->showPage(result);
}

void SystemLogWindow::deleteRows()
{
    if (busy() || grid->model()->recordCount() == 0)
        return;
    if (!AskQuestion(this, QStringLiteral("是否确定删除？")))
        return;
    // The ticked rows, or else the selected ones, in list order.
    const GridModel *model = grid->model();
    // Ticks take precedence over the selection. checkedRows() already gives table rows, while
    // selected view rows must first be translated with sourceRow().
    QVector<int> chosen = model->checkedRows();
    if (chosen.isEmpty() && grid->view()->selectionModel())
        for (const QModelIndex &i : grid->view()->selectionModel()->selectedRows())
            chosen << model->sourceRow(i);
    QVector<LogRowToDelete> rows;
    const QVector<int> &order = model->recordOrder();
    // Walking through the shown order gives each row its list position along with its key. With
    // the order 4, 2, 7 and the chosen rows 7 and 4, the result is row 4 at position 0 and row 7
    // at position 2. An empty choice gives an empty list.
    for (int position = 0; position < order.size(); ++position)
        if (chosen.contains(order[position]))
            rows << LogRowToDelete{position, model->table().intValue(order[position], KeyField)};
    // Begun only after the question was answered with yes, so a refusal leaves nothing to undo.
    loads_->beginWork();
    loads_->showWork(WaitTextDeleting, 1);
    QPointer<SystemLogWindow> self(this);
    // The worker gets positions and keys only, so it needs neither the model nor the window for
    // the deletion.
    StartBackgroundThread([self, rows] {
        const LogDeletion outcome = DeleteSystemLogRows(rows);
        WindowStep2<QVector<int>, QString>(self, &SystemLogWindow::finishDeletion,
                                           outcome.deletedIds, outcome.failureText)
            .Synchronize();
    });
}

// Deletion may succeed in part: the rows that went are taken out of the grid even if others
// failed, and the failures are listed afterwards.
void SystemLogWindow::finishDeletion(const QVector<int> &deletedIds, const QString &failureText)
{
    if (!deletedIds.isEmpty())
        RemoveDeletedRows(grid->model(), KeyField, deletedIds);
    // The busy state ends before the failure list opens, so the window is no longer held while the
    // user reads it.
    loads_->endWork(1);
    if (!failureText.isEmpty())
        ShowFailureList(this, failureText);
}
