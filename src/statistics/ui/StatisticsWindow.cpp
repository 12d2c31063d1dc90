#include "statistics/ui/StatisticsWindow.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QVBoxLayout>

#include "common/Clock.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/Rights.h"
#include "common/ui/BusyState.h"
#include "common/ui/MessageBoxes.h"
#include "grids/ui/GridColumnEditor.h"
#include "grids/ui/GridExporter.h"
#include "grids/ui/PopupPicker.h"

StatisticsWindow::StatisticsWindow(const Setup &setup, QWidget *parent)
    : QWidget(parent), setup_(setup)
{
    setWindowTitle(setup.caption);
    panel_ = new StatisticsConditionPanel(setup.keyCount, this);
    grid_ = new ListGrid(this);
    grid_->setPagingVisible(false);
    grid_->view()->setSelectionMode(QAbstractItemView::ExtendedSelection);
    grid_->view()->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->view()->setEmptyText(EmptyListText);
    grid_->view()->setToolTip(QStringLiteral("单击右键更多操作......"));
    GreyZeros(grid_->view());

    auto *right = new QVBoxLayout;
    right->addWidget(buildTopBar());
    right->addWidget(grid_, 1);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(panel_);
    layout->addLayout(right, 1);
    buildMenu();

    // A newer run overtakes a load under way (its rows are dropped by their sequence number), so
    // these clicks reach their widgets while a load runs.
    MarkStartsLoad(panel_->runButton());
    for (QAbstractButton *key : panel_->keyGroup()->buttons())
        MarkStartsLoad(key);
    MarkStartsLoad(groupOption_);
    connect(panel_, &StatisticsConditionPanel::statisticsRequested, this,
            &StatisticsWindow::runStatistics);
    connect(panel_, &StatisticsConditionPanel::keyChanged, this,
            &StatisticsWindow::StartStatistics);
    connect(groupOption_, &QCheckBox::clicked, this, &StatisticsWindow::StartStatistics);
    connect(export_, &QPushButton::clicked, this, &StatisticsWindow::exportGrid);
    connect(close_, &QPushButton::clicked, this, &QWidget::close);
}

StatisticsWindow::~StatisticsWindow()
{
    // A window closed during a run takes its busy state with it; the run's remaining steps
    // find the window gone and are dropped.
    if (busy_)
        ShowListBusyState(this, grid_->view(), false, QString(), 1);
}

QWidget *StatisticsWindow::buildTopBar()
{
    auto *bar = new QWidget(this);
    bar->setFixedHeight(60);
    auto *h = new QHBoxLayout(bar);
    groupOption_ = new QCheckBox(setup_.groupOption, bar);
    groupOption_->setChecked(setup_.groupTicked);
    message_ = new QLabel(bar);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    QFont font = message_->font();
    font.setBold(true);
    font.setPixelSize(16);
    message_->setFont(font);
    message_->setStyleSheet(QStringLiteral("color: #1890ff;"));
    export_ = new QPushButton(QIcon::fromTheme(QStringLiteral("document-export")),
                              QStringLiteral("导出"), bar);
    close_ = new QPushButton(QIcon::fromTheme(QStringLiteral("window-close")),
                             QStringLiteral("退出"), bar);
    for (QPushButton *b : {export_, close_})
        b->setFixedSize(90, 36);
    h->addWidget(groupOption_);
    h->addWidget(message_, 1);
    h->addWidget(export_);
    h->addWidget(close_);
    return bar;
}

void StatisticsWindow::buildMenu()
{
    menu_ = new QMenu(this);
    refresh_ = menu_->addAction(QStringLiteral("刷新"), this, &StatisticsWindow::StartLoad);
    refresh_->setShortcut(QKeySequence(Qt::Key_F5));
    refresh_->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    addAction(refresh_);
    menu_->addSeparator();
    columnEditor_ =
        menu_->addAction(QStringLiteral("表格列配置"), this, &StatisticsWindow::editColumns);
    grid_->view()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(grid_->view(), &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { menu_->popup(grid_->view()->viewport()->mapToGlobal(p)); });
}

void StatisticsWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (event->spontaneous() || shown_)
        return;
    shown_ = true;
    // The window opens on this month's bills in state 0. Shown again (its tab chosen anew in
    // the main window), it keeps the clerk's conditions and figures: a run there would also
    // hand the focus back and forth with the window it came from without end.
    const QDate today = Today();
    panel_->resetDates(today);
    ConditionText = StartConditionText(QDate(today.year(), today.month(), 1), today);
    StartStatistics();
}

void StatisticsWindow::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

void StatisticsWindow::runStatistics()
{
    ConditionText = BuildConditionText(panel_->conditions());
    StartStatistics();
}

void StatisticsWindow::StartStatistics()
{
    ++running_;
    ShowBusyState(true, WaitTextGridConfig);
    QPointer<StatisticsWindow> self(this);
    const QString gridName = setup_.gridName;
    const int staffId = OperatorStaffId;
    StartOnKeptPool([self, gridName, staffId] {
        StatisticsLayoutRead read;
        try {
            read.layout = LoadGridColumnConfig(gridName, staffId);
            read.ok = true;
        } catch (...) {
            // A failed layout leaves the columns built so far; the load still follows.
        }
        WindowStep1<StatisticsLayoutRead>(self, &StatisticsWindow::FinishLayoutRun, std::move(read))
            .Synchronize();
    });
}

void StatisticsWindow::FinishLayoutRun(StatisticsLayoutRead read)
{
    if (read.ok)
        ApplyLayout(std::move(read.layout));
    ShowBusyState(false, QString());
    StartLoad();
    --running_;
}

void StatisticsWindow::StartLoad()
{
    ++running_;
    const quint64 sequence = ++loadSequence_;
    ShowBusyState(true, WaitTextLoading, BusyKind::Load);
    const StatisticsLoad load = loadFor();
    message_->setText(load.caption);
    QPointer<StatisticsWindow> self(this);
    StartOnKeptPool([self, sequence, query = load.query] {
        StatisticsRows answer;
        try {
            answer.ok = query && query(answer.rows, answer.failure);
            answer.answered = true;
        } catch (...) {
            answer.ok = false;
        }
        WindowStep2<quint64, StatisticsRows>(self, &StatisticsWindow::FinishLoad, sequence,
                                             std::move(answer))
            .Synchronize();
    });
}

void StatisticsWindow::FinishLoad(quint64 sequence, StatisticsRows answer)
{
    if (sequence != loadSequence_) {
        // A newer load is under way: it shows its rows and ends the busy state itself.
        --running_;
        emit runFinished();
        return;
    }
    if (answer.answered)
        ShowRows(std::move(answer.rows), answer.ok);
    ShowBusyState(false, QString(), BusyKind::Load);
    EndRun(answer.ok, answer.failure);
}

void StatisticsWindow::ShowBusyState(bool show, QString text, BusyKind kind)
{
    busy_ = show;
    ShowListBusyState(this, grid_->view(), show, text, 0, kind);
}

void StatisticsWindow::ApplyLayout(GridLayout layout)
{
    columns_ = BuildGridColumns(layout.rows, buildOptions());
    grid_->applyColumns(columns_);
}

void StatisticsWindow::ShowRows(MemTable rows, bool ok)
{
    GridModel *model = grid_->model();
    // Sorting by a header is undone by every load; the groups open again.
    model->setTable(MemTable());
    model->sort(GridModel::IndicatorColumn);
    model->setTable(ok ? std::move(rows) : MemTable());
}

void StatisticsWindow::EndRun(bool ok, const ReadFailure &failure)
{
    --running_;
    // A failed query never passes for empty figures; what stopped it follows on the next line.
    if (!ok)
        ShowHint(this, failure.failed() ? StatisticsFailedText + "\n" + failure.text
                                        : StatisticsFailedText);
    emit runFinished();
}

void StatisticsWindow::exportGrid()
{
    if (!HasRight(setup_.exportRight)) {
        ShowHint(this, RightRefusalText(QStringLiteral("员工目录->员工资料->") + setup_.caption,
                                        QStringLiteral("导出")));
        return;
    }
    GridExporter(grid_->view(), this);
}

void StatisticsWindow::editColumns()
{
    if (OpenGridConfigEditor(this, setup_.gridName))
        StartStatistics();
}
