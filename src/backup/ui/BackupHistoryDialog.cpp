/*
 * Shows the backup log page by page, filtered by date, and deletes ticked rows together with their
 * archives. Queries and deletions run on background threads, while widgets are touched only on the
 * main thread, through RunOnMainThread. working_ is set before a worker starts and cleared when
 * its result is shown; in between, loading, deleting and closing are refused. The workers hold the
 * window through a QPointer, so a result that arrives after its destruction is dropped.
 */
#include "backup/ui/BackupHistoryDialog.h"

#include "backup/ArchiveRemoval.h"
#include "common/Closures.h"
#include "common/FailureList.h"
#include "common/Folders.h"
#include "common/Globals.h"
#include "common/ui/BusyState.h"
#include "common/ui/FailureListDialog.h"
#include "common/ui/FormRoutines.h"
#include "common/ui/MessageBoxes.h"
#include "data/Connections.h"
#include "data/DataAccess.h"
#include "grids/GridPager.h"
#include "grids/ui/DateFilterTree.h"
#include "grids/ui/GridExporter.h"
#include "grids/ui/ListGrid.h"
#include "grids/ui/ListWindowPaging.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMenu>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace
{

GridColumnDef column(const QString &field, const QString &caption, int width, bool visible = true)
{
    GridColumnDef c;
    c.field = field;
    c.caption = caption;
    c.width = width;
    c.readOnly = true;
    c.visible = visible;
    return c;
}

// A copy of what the deletion needs from the page, so that the worker never reads the grid's
// model.
struct TickedRow {
    int position; // in the page, from 0
    int key;
    QString file;
};

// Deletes the rows bottom-up: first the database row, then its archive when no other row names it
// and the user's program wrote it (RemoveRecordedBackup, of any age: the operator chose the
// rows), and answers the failure lines; the keys of the deleted rows go to deleted.
QString deleteRows(const QVector<TickedRow> &rows, QVector<int> &deleted)
{
    QString failures;
    // One record serves all rows and is saved once after the loop, also when the loop was left
    // early.
    WrittenBackupRecord record;
    for (int i = rows.size() - 1; i >= 0; --i) {
        const TickedRow &row = rows[i];
        const QString answer = DeleteRows(QStringLiteral("xt_baklog"),
                                          QStringLiteral("baklogid=") + QString::number(row.key));
        // The archive stays when its row could not be deleted, so the log never loses a file it
        // still names. The other rows are still tried.
        if (!answer.isEmpty()) {
            failures += FailureLine(row.position + 1, answer);
            continue;
        }
        // Noted before the archive is dealt with: the row is gone from the database and must leave
        // the page even if the next step throws.
        deleted << row.key;
        try {
            DbConnection conn(DataConnectionDefName);
            // Counted after the row's own deletion. When two rows name one file, deleting the
            // first leaves a count of 1 and keeps the archive; deleting the second gives 0 and
            // removes it.
            const int stillNamed = conn.scalarInt(
                QStringLiteral("select count(*) from xt_baklog where bakfile=?"), {row.file});
            if (stillNamed == 0)
                RemoveRecordedBackup(row.file, std::nullopt, record);
        } catch (const std::exception &e) {
            failures += QStringLiteral("操作失败：") + QString::fromUtf8(e.what()) +
                        QStringLiteral("！\r\n");
            // An exception here ends the whole run, unlike a refused row above; the rows not yet
            // reached stay in the log.
            break;
        }
    }
    record.save();
    return failures;
}

} // namespace

BackupHistoryDialog::BackupHistoryDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("备份日志"));
    setMinimumSize(835, 500);
    build();
}

void BackupHistoryDialog::build()
{
    tree_ = new DateFilterTree(false);
    auto *tabs = new QTabWidget;
    tabs->addTab(tree_, QStringLiteral("日期"));
    tabs->setMaximumWidth(220);
    tabs->resize(160, tabs->height());

    grid_ = new ListGrid;
    // The key column is hidden but still part of the page, where deleteTickedRows reads it.
    grid_->applyColumns({{column("baklogid", "ID", 30, false), column("bakdate", "备份时间", 150),
                          column("accountname", "类型", 100), column("operator", "操作员", 100),
                          column("bakfile", "备份文件", 420)},
                         QStringLiteral("*"),
                         {}});
    grid_->model()->setRowChecksVisible(true);
    grid_->view()->setEmptyText(EmptyListText);
    grid_->view()->setToolTip(QStringLiteral("单击右键更多操作......"));

    deleteButton_ = new QPushButton(QStringLiteral("删除"));
    auto *closeButton = new QPushButton(QStringLiteral("退出"));
    // Otherwise Qt would let Enter press one of these buttons, which could start a deletion
    // unasked.
    for (QPushButton *b : {deleteButton_, closeButton})
        b->setAutoDefault(false);
    connect(deleteButton_, &QPushButton::clicked, this, [this] { deleteTickedRows(); });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);
    auto *top = new QHBoxLayout;
    top->addStretch();
    top->addWidget(deleteButton_);
    top->addWidget(closeButton);

    menu_ = new QMenu(this);
    QAction *refreshAction = menu_->addAction(QStringLiteral("刷新"), this, [this] { refresh(); });
    refreshAction->setShortcut(QKeySequence(Qt::Key_F5));
    // The action also belongs to the window itself, so F5 works while the menu is closed.
    addAction(refreshAction);
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("导出数据"), this, [this] { exportRows(); });
    grid_->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_->view(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { menu_->popup(grid_->view()->viewport()->mapToGlobal(at)); });

    auto *right = new QWidget;
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    rightLayout->addLayout(top);
    rightLayout->addWidget(grid_);
    auto *splitter = new QSplitter;
    splitter->addWidget(tabs);
    splitter->addWidget(right);
    splitter->setStretchFactor(1, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(splitter);

    connect(tree_, &QTreeWidget::itemClicked, this, [this] {
        if (working_)
            return;
        // Another date selection makes the old page number meaningless, so the pager restarts
        // before loadPage asks it for the page.
        grid_->pager().restart();
        loadPage();
    });
    connect(grid_, &ListGrid::pageRequested, this, [this](PagerAction action) {
        if (working_)
            return;
        grid_->pager().request(action);
        loadPage();
    });
    // loadPage would simply return while working_ is set. Such a request therefore goes through
    // reloadAfterDeletion_, and showDeletionResult starts the kept one after clearing the flag.
    connect(grid_, &ListGrid::pageReloadNeeded, this,
            [this] { reloadAfterDeletion_.request(working_, [this] { loadPage(); }); });
}

void BackupHistoryDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Qt sends this event at every showing; the size, the date selection and the first load belong
    // to the first one only.
    if (shown_)
        return;
    shown_ = true;
    SizeToMostOfScreen(this);
    // Must come before loadPage, which builds its condition from the tree's selection.
    tree_->selectAbsoluteIndex(1); // 今日
    loadPage();
}

void BackupHistoryDialog::loadPage()
{
    if (working_)
        return;
    working_ = true;
    // The page and the condition are read from the widgets here, on the main thread; the worker
    // gets copies.
    const int page = grid_->pager().queryPage();
    const QString condition =
        ApplyDateTreeFilter(tree_, QStringLiteral("bakdate"), QStringLiteral("1=1"));
    QPointer<BackupHistoryDialog> self(this);
    StartBackgroundThread([self, condition, page] {
        // The lambdas capture the worker's locals by reference, which relies on RunOnMainThread
        // returning only after they have run.
        RunOnMainThread([&] {
            if (self)
                ShowListBusyState(self, self->grid_->view(), true, WaitTextLoading, 0);
        });
        GridPageResult result = LoadGridPage({QStringLiteral("xt_baklog"), QStringLiteral("*"),
                                              QStringLiteral("baklogid desc"),
                                              QStringLiteral("baklogid"), condition, page});
        RunOnMainThread([&] {
            if (!self)
                return;
            // Copied first, because the next line moves the result away.
            const ReadFailure failure = result.failure;
            self->grid_->showPage(std::move(result));
            self->working_ = false;
            ShowListBusyState(self, self->grid_->view(), false, QString(), 0);
            ShowReadFailure(self, failure);
        });
    });
}

void BackupHistoryDialog::refresh()
{
    loadPage();
}

void BackupHistoryDialog::deleteTickedRows()
{
    GridModel *model = grid_->model();
    if (working_ || model->recordCount() == 0)
        return;
    if (!AskQuestion(this, QStringLiteral("是否确定删除？备份文件将同时被删除，请慎重！")))
        return;
    QVector<TickedRow> rows;
    const MemTable &table = model->table();
    for (int row : model->checkedRows())
        rows << TickedRow{row, table.intValue(row, QStringLiteral("baklogid")),
                          table.text(row, QStringLiteral("bakfile"))};
    // deleteRows walks this order from its end, so the lowest row on the page goes first. The
    // position is also the row number in failure lines, where position 0 is reported as 1.
    std::sort(rows.begin(), rows.end(),
              [](const TickedRow &a, const TickedRow &b) { return a.position < b.position; });
    working_ = true;
    QPointer<BackupHistoryDialog> self(this);
    // The deletion runs to its end even if the window is destroyed meanwhile; only the display of
    // its result is then skipped.
    StartBackgroundThread([self, rows] {
        RunOnMainThread([&] {
            if (self)
                ShowListBusyState(self, self->grid_->view(), true, WaitTextDeleting, 1);
        });
        QVector<int> deletedIds;
        const QString failures = deleteRows(rows, deletedIds);
        RunOnMainThread([&] {
            if (self)
                self->showDeletionResult(deletedIds, failures);
        });
    });
}

void BackupHistoryDialog::showDeletionResult(const QVector<int> &deletedIds,
                                             const QString &failures)
{
    // The deleted rows leave the page, and the counters with them; the others keep their ticks.
    // A page left short is read again.
    RemoveDeletedRows(grid_->model(), QStringLiteral("baklogid"), deletedIds);
    working_ = false;
    ShowListBusyState(this, grid_->view(), false, QString(), 1);
    reloadAfterDeletion_.startKept();
    if (!failures.isEmpty())
        ShowFailureList(this, failures);
}

void BackupHistoryDialog::exportRows()
{
    GridExporter(grid_->view(), this);
}

void BackupHistoryDialog::closeEvent(QCloseEvent *event)
{
    if (working_) {
        event->ignore(); // a worker still uses the window
        return;
    }
    QDialog::closeEvent(event);
}

// Escape reaches a dialog here without a close event, so the worker check of closeEvent is needed
// a second time.
void BackupHistoryDialog::reject()
{
    if (!working_)
        QDialog::reject();
}
