/*
 * Lists the entries of one dictionary kind at a time and opens the entry editor on them. A click
 * in the tree goes to chooseKind, which copies the kind into kind_ and starts a load; editing and
 * deleting then work on that kind. Loads and deletions run on workers that return through
 * main-thread steps. busy_ is raised before a worker starts and lowered by setBusy(false); until
 * then kind_ cannot change and the window cannot close, so the grid and kind_ stay matched.
 */
#include "masterdata/ui/DictionaryWindow.h"

#include "common/Closures.h"
#include "common/Globals.h"
#include "common/Rights.h"
#include "common/ui/BusyState.h"
#include "common/ui/FailureListDialog.h"
#include "common/ui/MessageBoxes.h"
#include "grids/ui/GridExporter.h"
#include "grids/ui/GridView.h"
#include "grids/ui/ReadFailureBox.h"
#include "masterdata/BatchRows.h"
#include "masterdata/ui/ButtonBar.h"
#include "masterdata/ui/DictionaryEntryEditor.h"
#include "masterdata/ui/GridSelection.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QSplitter>
#include <QVBoxLayout>

namespace
{

const QString MenuPath = QStringLiteral("基础数据->员工资料->系统字典");

// Built afresh on each call, because the constructor needs the columns once and showRows sets them
// again after every load.
QVector<GridColumnDef> dictionaryColumns()
{
    auto column = [](const char *caption, const char *field, int width, GridColumnKind kind) {
        GridColumnDef c;
        c.caption = QString::fromUtf8(caption);
        c.field = QString::fromLatin1(field);
        c.width = width;
        c.kind = kind;
        c.readOnly = true;
        c.checkedValue = 1;
        return c;
    };
    return {column("名称", "name", 168, GridColumnKind::Text),
            column("助记码", "namecode", 120, GridColumnKind::Text),
            column("默认标志", "defaultflag", 90, GridColumnKind::CheckBox),
            column("停用标志", "useflag", 90, GridColumnKind::CheckBox)};
}

} // namespace

DictionaryWindow::DictionaryWindow(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("系统字典"));
    // wide enough for the kinds and every column of the list, with room for a scroll bar
    resize(730, 687);
    auto *column = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    auto button = [&](const char *caption) { return AddBarButton(bar, this, caption); };
    addButton = button("新增");
    editButton = button("修改");
    deleteButton = button("删除");
    bar->addStretch(1);
    closeButton = button("退出");
    column->addLayout(bar);
    auto *split = new QSplitter(this);
    kindTree = new QTreeWidget(split);
    kindTree->setHeaderHidden(true);
    kindTree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The items follow the order of DictionaryKinds(), and chooseKind uses a tree row as an index
    // into that list, so the two orders must stay the same.
    for (const DictionaryKind &k : DictionaryKinds())
        new QTreeWidgetItem(kindTree, {k.caption});
    grid = new GridView(split);
    grid->setEmptyText(EmptyListText);
    grid->setToolTip(QStringLiteral("单击右键更多操作......"));
    grid->gridModel()->setColumns(dictionaryColumns());
    grid->gridModel()->setRowChecksVisible(true);
    grid->gridModel()->setEditable(false);
    grid->applyColumnLayout();
    grid->setContextMenuPolicy(Qt::CustomContextMenu);
    split->setStretchFactor(1, 1);
    split->setSizes({145, 570});
    column->addWidget(split, 1);
    menu = new QMenu(this);
    refreshAction = menu->addAction(QStringLiteral("刷新"));
    refreshAction->setShortcut(Qt::Key_F5);
    // Adding the action to the dialog makes F5 work wherever the focus is in the window.
    addAction(refreshAction);
    menu->addSeparator();
    exportAction = menu->addAction(QStringLiteral("导出数据"));
    // A scroll area reports this position in viewport coordinates, so the viewport has to map it.
    connect(grid, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { menu->popup(grid->viewport()->mapToGlobal(p)); });
    connect(refreshAction, &QAction::triggered, this, &DictionaryWindow::refresh);
    connect(exportAction, &QAction::triggered, this, &DictionaryWindow::exportGrid);
    connect(kindTree, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem *item) { chooseKind(kindTree->indexOfTopLevelItem(item)); });
    connect(addButton, &QPushButton::clicked, this, [this] { openEditor(false); });
    connect(editButton, &QPushButton::clicked, this, [this] { openEditor(true); });
    connect(grid, &QAbstractItemView::doubleClicked, this, [this] { openEditor(true); });
    connect(deleteButton, &QPushButton::clicked, this, &DictionaryWindow::deleteSelected);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
}

void DictionaryWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    chooseKind(0);
}

// The range test also drops -1, which Qt returns for an item that is not top-level. Clicking the
// kind already shown loads it again.
void DictionaryWindow::chooseKind(int row)
{
    if (busy_ || row < 0 || row >= DictionaryKinds().size())
        return;
    kindTree->setCurrentItem(kindTree->topLevelItem(row));
    // Must not change during a deletion: finishDelete looks for the deleted keys in
    // kind_.keyColumn.
    kind_ = DictionaryKinds()[row];
    refresh();
}

void DictionaryWindow::refresh()
{
    // kind_.table is empty until the first chooseKind, when there is nothing to load yet.
    if (busy_ || kind_.table.isEmpty())
        return;
    busy_ = true;
    QPointer<DictionaryWindow> self(this);
    const DictionaryKind kind = kind_;
    StartBackgroundThread([self, kind] {
        WindowStep3<bool, QString, int>(self, &DictionaryWindow::setBusy, true, WaitTextLoading, 0)
            .Synchronize();
        ReadFailure failure;
        const MemTable rows = LoadDictionaryRows(kind, &failure);
        WindowStep2<MemTable, ReadFailure>(self, &DictionaryWindow::showRows, rows, failure)
            .Synchronize();
        WindowStep3<bool, QString, int>(self, &DictionaryWindow::setBusy, false, QString(), 0)
            .Synchronize();
        WindowStep1<ReadFailure>(self, &DictionaryWindow::showLoadFailure, failure).Synchronize();
    });
}

void DictionaryWindow::setBusy(bool busy, const QString &text, int gridFlag)
{
    ShowListBusyState(this, grid, busy, text, gridFlag);
    busy_ = busy;
}

void DictionaryWindow::showRows(const MemTable &rows, const ReadFailure &failure)
{
    grid->gridModel()->setColumns(dictionaryColumns()); // drops a sort made by a header click
    // Section -1 takes the sort arrow off the header, to match rows that now stand in the order
    // they were loaded.
    grid->header()->setSortIndicator(-1, Qt::AscendingOrder);
    if (failure.failed())
        grid->showReadFailure(failure.text);
    else
        grid->gridModel()->setTable(rows);
}

void DictionaryWindow::showLoadFailure(const ReadFailure &failure)
{
    ShowReadFailure(this, failure);
}

void DictionaryWindow::reject()
{
    if (busy_)
        return; // a running load or deletion still needs the window
    QDialog::reject();
}

void DictionaryWindow::openEditor(bool change)
{
    // The right is tested before busy_, so a refusal is shown even during a load. The editor tests
    // the same two codes again for its own save buttons.
    if (!HasRight(change ? QStringLiteral("0100104") : QStringLiteral("0100103"))) {
        ShowHint(this, RightRefusalText(MenuPath,
                                        change ? QStringLiteral("修改") : QStringLiteral("新增")));
        return;
    }
    if (busy_ || (change && grid->gridModel()->recordCount() == 0))
        return;
    // Everything is set before ExecModal, since the editor reads changeMode and openerGrid when
    // first shown. It writes saved rows into the grid itself, so no reload follows.
    DictionaryEntryEditor editor(kind_, this);
    editor.changeMode = change;
    editor.openerGrid = grid;
    if (onEditorOpen)
        onEditorOpen(editor);
    ExecModal(&editor);
}

void DictionaryWindow::deleteSelected()
{
    if (!HasRight(QStringLiteral("0100105"))) {
        ShowHint(this, RightRefusalText(MenuPath, QStringLiteral("删除")));
        return;
    }
    if (busy_ || grid->gridModel()->recordCount() == 0)
        return;
    if (!AskQuestion(this, QStringLiteral("是否确定删除？")))
        return;
    const QVector<BatchRow> rows = SelectedGridRows(grid, kind_.keyColumn);
    busy_ = true;
    QPointer<DictionaryWindow> self(this);
    const DictionaryKind kind = kind_;
    StartBackgroundThread([self, kind, rows] {
        WindowStep3<bool, QString, int>(self, &DictionaryWindow::setBusy, true, WaitTextDeleting, 1)
            .Synchronize();
        // Capturing by reference holds here: RunBatchRows returns its outcome on this same thread,
        // while kind still exists.
        const BatchOutcome outcome = RunBatchRows(
            rows, [&](int key) { return DeleteDictionaryEntry(kind, key); }, DeleteLinePrefix);
        WindowStep2<QVector<int>, QString>(self, &DictionaryWindow::finishDelete, outcome.doneKeys,
                                           outcome.failureText)
            .Synchronize();
    });
}

// Rows are taken out while busy_ still holds, so kind_ is the one the keys belong to. Only deleted
// keys go; failed entries stay in the list. The busy state ends before the failure list is called,
// which happens even with an empty text.
void DictionaryWindow::finishDelete(const QVector<int> &deletedKeys, const QString &failureText)
{
    RemoveGridRows(grid, kind_.keyColumn, deletedKeys);
    setBusy(false, QString(), 1);
    ShowFailureList(this, failureText);
}

void DictionaryWindow::exportGrid()
{
    if (!HasRight(QStringLiteral("0100106"))) {
        ShowHint(this, RightRefusalText(MenuPath, QStringLiteral("导出")));
        return;
    }
    GridExporter(grid, this);
}
