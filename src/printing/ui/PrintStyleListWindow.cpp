/*
 * Shows the print styles of one type in a grid and runs the commands on them. Each command but the
 * preview first asks for the user's right; those on a single style then work on the current row,
 * while deletion goes by the ticked rows. Loading and deleting run on workers that report back
 * through steps on the GUI thread, and working_ holds off reload and reject meanwhile. The grid's
 * table is shared with the editor, which writes its saved row straight into it, so no reload
 * follows an added or changed style.
 */
#include "printing/ui/PrintStyleListWindow.h"

#include "common/Closures.h"
#include "common/Globals.h"
#include "common/Rights.h"
#include "common/ui/BusyState.h"
#include "common/ui/FailureListDialog.h"
#include "common/ui/FormRoutines.h"
#include "common/ui/MessageBoxes.h"
#include "grids/ui/FileDialogs.h"
#include "grids/ui/ListWindowPaging.h"
#include "printing/ui/BillPrinting.h"
#include "printing/ui/PrintStyleEditor.h"
#include "printing/ui/ReportDesigner.h"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QScreen>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace
{

const QString KeyField = QStringLiteral("printcfgid");

GridColumnDef column(const char *field, const char *caption, int width,
                     GridColumnKind kind = GridColumnKind::Text)
{
    GridColumnDef c;
    c.field = QString::fromLatin1(field);
    c.caption = QString::fromUtf8(caption);
    c.width = width;
    c.kind = kind;
    c.readOnly = true;
    // True is stored as -1, so a tick box has to compare with -1 to show the default mark.
    if (kind == GridColumnKind::CheckBox)
        c.checkedValue = -1;
    return c;
}

QPushButton *commandButton(const char *caption)
{
    auto *b = new QPushButton(QString::fromUtf8(caption));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter pressed in the
    // grid could then start a command.
    b->setAutoDefault(false);
    b->setFixedSize(120, 36);
    return b;
}

} // namespace

PrintStyleListWindow::PrintStyleListWindow(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("打印配置"));
    setMinimumSize(835, 500);
    tree_ = new QTreeWidget;
    tree_->setHeaderHidden(true);
    tree_->setFixedWidth(145);
    // An item's place in the tree is its style type, since the click handler below takes the index
    // as styleType_. Further types must be added in the order of their numbers.
    tree_->addTopLevelItem(new QTreeWidgetItem(QStringList{ExpenseStyleTypeName}));
    grid_ = new ListGrid;
    grid_->setPagingVisible(false);
    grid_->view()->setEmptyText(EmptyListText);
    // The row checks are the ticks that deleteStyles collects.
    grid_->model()->setRowChecksVisible(true);
    GridColumnSet set;
    set.columns = {column("stylename", "样式名称", 160), column("MydefineName", "自定义抬头", 160),
                   column("remark", "说明", 260),
                   column("defaultstyle", "默认", 80, GridColumnKind::CheckBox),
                   column("PrintFile", "打印文件名称", 130)};
    grid_->applyColumns(set);

    designButton = commandButton("编辑样式");
    addButton = commandButton("新增样式");
    changeButton = commandButton("修改抬头");
    changeButton->setToolTip(QStringLiteral("点击修改自定义抬头、默认样式"));
    importButton = commandButton("导入样式");
    exportButton = commandButton("导出样式");
    restoreButton = commandButton("恢复默认");
    deleteButton = commandButton("删除样式");
    previewButton = commandButton("预览样式");
    closeButton = commandButton("退出(&C)");
    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {designButton, addButton, changeButton, importButton, exportButton,
                           restoreButton, deleteButton, previewButton})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(closeButton);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(tree_);
    layout->addWidget(grid_, 1);
    layout->addLayout(buttons);

    connect(designButton, &QPushButton::clicked, this, &PrintStyleListWindow::designStyle);
    connect(addButton, &QPushButton::clicked, this, &PrintStyleListWindow::addStyle);
    connect(changeButton, &QPushButton::clicked, this, &PrintStyleListWindow::changeStyle);
    connect(importButton, &QPushButton::clicked, this, &PrintStyleListWindow::importStyle);
    connect(exportButton, &QPushButton::clicked, this, &PrintStyleListWindow::exportStyle);
    connect(restoreButton, &QPushButton::clicked, this, &PrintStyleListWindow::restoreStyle);
    connect(deleteButton, &QPushButton::clicked, this, &PrintStyleListWindow::deleteStyles);
    connect(previewButton, &QPushButton::clicked, this, &PrintStyleListWindow::previewStyle);
    connect(closeButton, &QPushButton::clicked, this, &PrintStyleListWindow::reject);
    // A double click takes the same path as changeButton, including the check of the right and of
    // the current row.
    connect(grid_->view(), &QAbstractItemView::doubleClicked, this,
            &PrintStyleListWindow::changeStyle);
    connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem *item) {
        styleType_ = tree_->indexOfTopLevelItem(item);
        reload();
    });

    // importStyle and exportStyle call the file choosers through these members and take an empty
    // answer as a cancel.
    chooseImportFile = [](QWidget *parent) {
        return ChooseFileToOpen(parent, QString(), QStringLiteral("*.fr3 (*.fr3 *.FR3)"));
    };
    chooseExportFile = [](QWidget *parent, const QString &proposed) {
        return ChooseFileToSave(parent, QString(), proposed, QStringLiteral("*.fr3 (*.fr3 *.FR3)"));
    };
}

void PrintStyleListWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (shownOnce_)
        return;
    shownOnce_ = true;
    styleType_ = 0;
    // Selecting an item from code does not emit itemClicked, so the first load has to be started
    // by hand.
    tree_->setCurrentItem(tree_->topLevelItem(0));
    reload();
    SizeToMostOfScreen(this);
}

// Lowers working_ at the end of a wait only; reload and deleteStyles raise it themselves before
// their worker starts. Both ends of a wait pass the same gridFlag, 0 for loading and 1 for
// deleting.
void PrintStyleListWindow::ShowBusyState(bool show, QString text, int gridFlag)
{
    if (!show)
        working_ = qMax(0, working_ - 1);
    ShowListBusyState(this, grid_->view(), show, text, gridFlag);
}

void PrintStyleListWindow::ShowRows(MemTable rows, ReadFailure failure)
{
    ShowWholeList(grid_, std::move(rows), std::move(failure));
}

void PrintStyleListWindow::ShowLoadFailure(ReadFailure failure)
{
    ShowReadFailure(this, failure);
}

void PrintStyleListWindow::reload()
{
    // A load asked for while a worker runs is dropped, not queued.
    if (working_ > 0)
        return;
    ++working_;
    QPointer<PrintStyleListWindow> self(this);
    // Copied here, so a click in the tree during the load cannot change which type the worker
    // reads.
    const int type = styleType_;
    StartBackgroundThread([self, type] {
        WindowStep3<bool, QString, int>(self, &PrintStyleListWindow::ShowBusyState, true,
                                        WaitTextLoading, 0)
            .Synchronize();
        ReadFailure failure;
        MemTable rows = LoadStyleList(type, &failure);
        // The rows are handed over together with the failure, even when loading failed. The box
        // for the failure waits until the busy state has ended.
        WindowStep2<MemTable, ReadFailure>(self, &PrintStyleListWindow::ShowRows, rows, failure)
            .Synchronize();
        WindowStep3<bool, QString, int>(self, &PrintStyleListWindow::ShowBusyState, false, {}, 0)
            .Synchronize();
        WindowStep1<ReadFailure>(self, &PrintStyleListWindow::ShowLoadFailure, failure)
            .Synchronize();
    });
}

// Tells the user about a refusal itself, so callers simply return. They test it before the current
// row, so that a user without the right gets the refusal even on an empty list. operation is
// Chinese text and therefore read as UTF-8, while code is plain Latin-1.
bool PrintStyleListWindow::allowed(const char *code, const char *operation)
{
    if (HasRight(QString::fromLatin1(code)))
        return true;
    ShowHint(this, RightRefusalText(QStringLiteral("员工目录->员工资料->打印配置"),
                                    QString::fromUtf8(operation)));
    return false;
}

// Answers a row of the table, not of the view, or -1 when the list is empty. Use it with table()
// only, as the two orders can differ.
int PrintStyleListWindow::currentRow() const
{
    if (grid_->model()->recordCount() == 0)
        return -1;
    return grid_->model()->sourceRow(grid_->view()->currentIndex());
}

// Empty text stands for no current row as well as for an empty field; a caller that turns it into
// a number gets 0.
QString PrintStyleListWindow::currentText(const char *field) const
{
    const int row = currentRow();
    return row < 0 ? QString() : grid_->model()->table().text(row, QString::fromLatin1(field));
}

void PrintStyleListWindow::openEditor(int editMode, const QString &importFile)
{
    // The fields have to be set before ExecModal, because the editor reads them in its first
    // showEvent. The grid's view goes along so that the editor can find the current row and write
    // the saved one back.
    PrintStyleEditor editor(this);
    editor.EditMode = editMode;
    editor.StyleType = styleType_;
    editor.ImportFile = importFile;
    editor.StyleListView = grid_->view();
    // Proposes the file's name without its last extension: bill.v2.fr3 gives bill.v2. The proposal
    // survives loading, since the editor leaves the name alone for a new style.
    if (!importFile.isEmpty())
        editor.styleNameEdit->setText(QFileInfo(importFile).completeBaseName());
    ExecModal(&editor);
}

void PrintStyleListWindow::designStyle()
{
    if (!allowed("0101204", "修改") || currentRow() < 0)
        return;
    const QString printFile = currentText("PrintFile");
    if (printFile.isEmpty()) {
        ShowHint(this, QStringLiteral("请选择您要编辑的样式！"));
        return;
    }
    // The name comes from a table row, so it is tested before StyleFilePath makes a path of it.
    if (RefuseInvalidFileName(this, printFile))
        return;
    // isFile is false for a folder of that name too, not only for an absent file.
    if (!QFileInfo(StyleFilePath(printFile)).isFile()) {
        ShowHint(this, StyleFileMissingText);
        return;
    }
    ReportDesigner designer(this);
    // Opened before the designer is shown, so a file that cannot be opened gives a hint and no
    // empty window.
    const QString failure =
        designer.open(StyleFilePath(printFile), currentText("printcfgid").toInt());
    if (!failure.isEmpty()) {
        ShowHint(this, failure);
        return;
    }
    ExecModal(&designer);
}

void PrintStyleListWindow::addStyle()
{
    if (allowed("0101203", "新增"))
        openEditor(0, {});
}

void PrintStyleListWindow::changeStyle()
{
    // A change needs a current row, because the editor takes the style's id from it. addStyle has
    // no such test and works on an empty list.
    if (allowed("0101204", "修改") && currentRow() >= 0)
        openEditor(1, {});
}

void PrintStyleListWindow::importStyle()
{
    if (!allowed("0101203", "新增"))
        return;
    const QString file = chooseImportFile(this);
    if (file.isEmpty())
        return;
    // Only a style of our own format is offered to the editor, which copies it.
    if (const QString refusal = StyleImportRefusal(file); !refusal.isEmpty()) {
        ShowHint(this, refusal);
        return;
    }
    openEditor(0, file);
}

void PrintStyleListWindow::exportStyle()
{
    if (!allowed("0101206", "导出") || currentRow() < 0)
        return;
    // A style without a file name fails as a missing file does, below.
    if (RefuseInvalidFileName(this, currentText("PrintFile")))
        return;
    // The style's name is proposed for the target, not its stored file name: a style named A is
    // offered as A.fr3.
    const QString target =
        chooseExportFile(this, currentText("stylename") + QStringLiteral(".fr3"));
    if (target.isEmpty())
        return;
    ShowHint(this, ExportStyleFile(currentText("PrintFile"), target)
                       ? QStringLiteral("导出成功！")
                       : QStringLiteral("导出失败！"));
}

void PrintStyleListWindow::restoreStyle()
{
    if (!allowed("0101204", "修改") || currentRow() < 0)
        return;
    if (!AskQuestion(this, QStringLiteral("是否确定恢复默认样式？")))
        return;
    const QString printFile = currentText("PrintFile");
    if (printFile.isEmpty()) {
        ShowHint(this, QStringLiteral("请选择您要恢复的样式！"));
        return;
    }
    // Only the type and the file name are handed over, not the style's id, and the list is not
    // reloaded afterwards.
    const QString failure = RestoreDefaultStyle(styleType_, printFile);
    ShowHint(this, failure.isEmpty() ? QStringLiteral("恢复成功！") : failure);
}

void PrintStyleListWindow::deleteStyles()
{
    // The current row only shows that the list has something to work on; which styles go is
    // decided by the ticks below.
    if (!allowed("0101205", "删除") || currentRow() < 0)
        return;
    if (!AskQuestion(this, QStringLiteral("是否确定删除？")))
        return;
    // The ticked rows are read here; the worker deletes by key and file name only.
    const GridModel *model = grid_->model();
    QSet<int> ticked;
    for (int r : model->checkedRows())
        ticked.insert(r);
    QVector<StyleToDelete> styles;
    const QVector<int> &order = model->recordOrder();
    // Walks the shown order from the bottom up and gives each style its place counted from 1. With
    // order {4, 0, 2} and table rows 2 and 4 ticked, position 2 yields number 3 for row 2, then
    // position 0 yields number 1 for row 4. A ticked row that is not in the order is not taken.
    for (int position = order.size() - 1; position >= 0; --position) {
        if (ticked.contains(order[position]))
            styles << StyleToDelete{position + 1,
                                    model->table().intValue(order[position], KeyField),
                                    model->table().text(order[position], "PrintFile")};
    }
    if (styles.isEmpty())
        return;
    // Raised after the last early return, so no way out of this method leaves the count up without
    // a worker to lower it.
    ++working_;
    QPointer<PrintStyleListWindow> self(this);
    StartBackgroundThread([self, styles] {
        WindowStep3<bool, QString, int>(self, &PrintStyleListWindow::ShowBusyState, true,
                                        WaitTextDeleting, 1)
            .Synchronize();
        const StyleDeletion result = DeleteStyles(styles);
        WindowStep1<StyleDeletion>(self, &PrintStyleListWindow::FinishDeletion, result)
            .Synchronize();
    });
}

// Handles a partly successful run: rows whose ids were deleted leave the grid, and failures are
// listed afterwards. Rows are found by key, so the result does not depend on row numbers. The wait
// begun by deleteStyles ends before the list of failures opens.
void PrintStyleListWindow::FinishDeletion(StyleDeletion result)
{
    RemoveDeletedRows(grid_->model(), KeyField, result.deletedIds);
    ShowBusyState(false, {}, 1);
    if (!result.failureText.isEmpty())
        ShowFailureList(this, result.failureText);
}

void PrintStyleListWindow::previewStyle()
{
    if (currentRow() < 0)
        return;
    // Makes the same tests of the file as designStyle, but asks for no right, so any user who can
    // open this window can preview.
    const QString printFile = currentText("PrintFile");
    if (printFile.isEmpty()) {
        ShowHint(this, QStringLiteral("请选择您要预览的样式！"));
        return;
    }
    if (RefuseInvalidFileName(this, printFile))
        return;
    if (!QFileInfo(StyleFilePath(printFile)).isFile()) {
        ShowHint(this, StyleFileMissingText);
        return;
    }
    // Runs on the GUI thread and returns after the modal preview closes, so working_ is not
    // raised. A failure text can come only from the preparation, since the preview itself answers
    // with an empty one.
    const QString failure = PreviewPrintStyle(currentText("printcfgid").toInt(), this);
    if (!failure.isEmpty())
        ShowHint(this, failure);
}

// The window has to stay open until the worker's last counted step, whichever of closeButton, Esc
// or the title bar asked for closing.
void PrintStyleListWindow::reject()
{
    if (working_ > 0)
        return;
    QDialog::reject();
}
