/*
 * Shows one bill's log rows in a read-only grid, loaded in the background on the first show.
 * startLoad switches the busy state on and hands the query to a worker thread; the worker passes
 * its rows or its failure to ShowLogRows on the main thread, which fills the grid and switches the
 * busy state off. A sequence number ties each result to its load, and loading_ tells the
 * destructor whether the busy state is still to be ended. BillId and LogFlag must be set before
 * the dialog is shown.
 */
#include "bills/ui/OperationLogWindow.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QVBoxLayout>

#include "common/Closures.h"
#include "common/Globals.h"
#include "common/ui/BusyState.h"
#include "common/ui/FormRoutines.h"
#include "data/DataAccess.h"
#include "grids/ui/GridExporter.h"
#include "grids/ui/GridView.h"
#include "grids/ui/ReadFailureBox.h"

namespace
{

constexpr int MinimumWidth = 835;
constexpr int MinimumHeight = 500;

QVector<GridColumnDef> logColumns()
{
    const struct {
        const char *caption;
        const char *field;
        int width;
    } columns[] = {{"操作员", "op_name", 90},
                   {"操作时间", "opdate", 150},
                   {"单据编号", "billcode", 150},
                   {"事件", "opcontent", 400}};
    QVector<GridColumnDef> defs;
    for (const auto &c : columns) {
        GridColumnDef def;
        def.caption = QString::fromUtf8(c.caption);
        def.field = QString::fromLatin1(c.field);
        def.width = c.width;
        def.kind = GridColumnKind::Text;
        def.readOnly = true;
        defs.push_back(def);
    }
    return defs;
}

} // namespace

OperationLogWindow::OperationLogWindow(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("OperationLogWindow"));
    setWindowTitle(QStringLiteral("操作日志"));
    setMinimumSize(MinimumWidth, MinimumHeight);

    auto *column = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    exportButton = new QPushButton(QIcon::fromTheme(QStringLiteral("document-export")),
                                   QStringLiteral("导出"), this);
    closeButton = new QPushButton(QIcon::fromTheme(QStringLiteral("application-exit")),
                                  QStringLiteral("退出"), this);
    for (QPushButton *b : {exportButton, closeButton}) {
        b->setMinimumSize(90, 36);
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could then
        // press one of them.
        b->setAutoDefault(false);
    }
    top->addWidget(exportButton);
    top->addStretch(1);
    top->addWidget(closeButton);
    column->addLayout(top);

    grid = new GridView(this);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->gridModel()->setColumns(logColumns());
    grid->header()->setStretchLastSection(true);
    column->addWidget(grid, 1);

    connect(exportButton, &QPushButton::clicked, this, [this] { GridExporter(grid, this); });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
}

OperationLogWindow::~OperationLogWindow()
{
    // Closed while the load ran: its switch-off will be dropped, so the busy state ends here.
    if (loading_)
        ShowBusyState(nullptr, false, QString());
}

void OperationLogWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A dialog hidden and shown again keeps its rows and is not read twice.
    if (shownOnce_)
        return;
    shownOnce_ = true;
    SizeToMostOfScreen(this);
    startLoad();
}

void OperationLogWindow::startLoad()
{
    const quint64 sequence = ++loadSequence_;
    loading_ = true;
    ShowListBusyState(this, grid, true, WaitTextLoading, 0);
    // Built here so that the worker need not read the dialog's members: BillId 12 and LogFlag 1
    // give "billid=12 and logflag=1".
    const QString condition = QStringLiteral("billid=%1 and logflag=%2").arg(BillId).arg(LogFlag);
    QPointer<OperationLogWindow> self(this);
    StartBackgroundThread([self, sequence, condition] {
        MemTable rows;
        ReadFailure failure;
        try {
            failure = OpenQueryIntoTable(rows, QStringLiteral("xt_log"), QStringLiteral("*"),
                                         QStringLiteral("logid asc"), QString(), condition);
        } catch (...) {
            // An exception may not leave the thread function; the step below still runs, with a
            // closed table, so the busy state ends.
            rows.close();
        }
        WindowStep3<quint64, MemTable, ReadFailure>(self, &OperationLogWindow::ShowLogRows,
                                                    sequence, std::move(rows), failure)
            .Synchronize();
    });
}

void OperationLogWindow::ShowLogRows(quint64 sequence, MemTable rows, ReadFailure failure)
{
    // A result of an earlier load is dropped before loading_ and the busy state are touched, as
    // these belong to the newer one.
    if (sequence != loadSequence_)
        return;
    GridModel *model = grid->gridModel();
    model->setColumns(model->columns()); // the rows show in the order of the load
    grid->header()->setSortIndicatorShown(false);
    if (failure.failed())
        grid->showReadFailure(failure.text);
    else
        model->setTable(std::move(rows));
    // Cleared along with the busy state, so that the destructor does not end it a second time.
    loading_ = false;
    ShowListBusyState(this, grid, false, QString(), 0);
    ShowReadFailure(this, failure);
}
