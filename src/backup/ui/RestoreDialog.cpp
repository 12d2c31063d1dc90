/*
 * Lists the entries of a verified backup, restores the ticked ones and restarts the program. The
 * check and the restore share one pattern: working_ is set first, the slow part runs on a
 * background thread under the backup mutex, and widgets are touched only back on the main thread.
 * The list rows themselves carry the unpacked paths, so a check must fill the list before a
 * restore can take anything from it. The work folder is removed on closing, and closing is refused
 * while working_ is set.
 */
#include "backup/ui/RestoreDialog.h"
#include "backup/ui/BackupFileDialogs.h"

#include "backup/BackupFiles.h"
#include "backup/BackupRun.h"
#include "backup/RestoreEngine.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/ui/BusyState.h"
#include "common/ui/MessageBoxes.h"
#include "grids/ui/FileDialogs.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>

namespace
{

// Column 0 of a row keeps the entry's kind and unpacked path under these roles, so that
// tickedEntries can rebuild a RestoreEntry from the row alone.
constexpr int KindRole = Qt::UserRole;
constexpr int PathRole = Qt::UserRole + 1;

const QString ConfirmRestoreText = QStringLiteral(
    "只能用于同一个版本的数据恢复，不同版本的数据不能恢复\n\n★★特别提醒：该功能不可用于数据升级★★"
    "\n\n数据更新将会覆盖现有所有数据，确定继续吗？");

} // namespace

RestoreDialog::RestoreDialog(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("数据恢复"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint);
    build();
    setFixedSize(494, 641);
}

RestoreDialog::~RestoreDialog()
{
    // Also clears the work folder when the dialog is destroyed without having had a close event.
    RemoveRestoreWorkFolder();
}

void RestoreDialog::build()
{
    auto *message =
        new QLabel(QStringLiteral("  1、选择备份文件；\n  2、勾选需要恢复的数据文件和打印样式。"));
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    message->setMinimumHeight(80);

    auto *chooseButton = new QPushButton(QStringLiteral("选择备份文件"));
    auto *removeButton = new QPushButton(QStringLiteral("删除"));
    restoreButton_ = new QPushButton(QStringLiteral("恢复(&O)"));
    auto *closeButton = new QPushButton(QStringLiteral("退出(&C)"));
    // With auto-default off, Enter presses none of these buttons, so it cannot start a removal or
    // a restore by accident.
    for (QPushButton *b : {chooseButton, removeButton, restoreButton_, closeButton})
        b->setAutoDefault(false);
    // The style's hint leaves six characters no room to breathe.
    chooseButton->setMinimumWidth(chooseButton->sizeHint().width() + 16);
    connect(chooseButton, &QPushButton::clicked, this, [this] { chooseBackup(); });
    connect(removeButton, &QPushButton::clicked, this, [this] { removeTicked(); });
    connect(restoreButton_, &QPushButton::clicked, this, [this] { restoreTicked(); });
    connect(closeButton, &QPushButton::clicked, this, &QDialog::close);

    list_ = new QTreeWidget;
    list_->setHeaderLabels({QStringLiteral("备份文件"), QStringLiteral("说明")});
    list_->setRootIsDecorated(false);
    list_->setColumnWidth(0, 380);
    list_->setToolTip(QStringLiteral("请勾选您要恢复的文件"));
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(list_, &QTreeWidget::itemChanged, this, [this] { colourRows(); });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { colourRows(); });
    menu_ = new QMenu(this);
    menu_->addAction(QStringLiteral("全选"), this, [this] { setAllTicks(0); });
    menu_->addAction(QStringLiteral("全清"), this, [this] { setAllTicks(1); });
    menu_->addAction(QStringLiteral("反选"), this, [this] { setAllTicks(2); });
    connect(list_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { menu_->popup(list_->viewport()->mapToGlobal(at)); });

    auto *tools = new QHBoxLayout;
    tools->addWidget(chooseButton);
    tools->addWidget(removeButton);
    tools->addStretch();
    auto *foot = new QHBoxLayout;
    foot->addStretch();
    foot->addWidget(restoreButton_);
    foot->addWidget(closeButton);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(message);
    layout->addLayout(tools);
    layout->addWidget(list_);
    layout->addLayout(foot);
}

void RestoreDialog::chooseBackup()
{
    // The old list goes before the file is chosen: cancelling the dialog leaves an empty list, and
    // restoreTicked then asks for a backup first.
    list_->clear();
    ProgramFileDialog dialog(this, FileDialogKind::OpenFile);
    dialog.setNameFilter(QStringLiteral("备份文件 (*.zip *.ZIP *.bak *.BAK)"));
    UseChineseFileDialogTexts(dialog, QStringLiteral("打开"));
    dialog.setDirectory(BackupDialogFolder(QString()));
    if (!dialog.choose())
        return;
    verifyBackup(dialog.chosenPath());
}

void RestoreDialog::verifyBackup(const QString &backupFile)
{
    if (working_)
        return;
    // Set before the thread starts and cleared in its last main-thread step; between the two a
    // second check or restore returns at once and the window refuses to close.
    working_ = true;
    list_->clear();
    // The worker can outlive the dialog. The QPointer is tested on the main thread before each
    // use, since the dialog's destruction sets it to null.
    QPointer<RestoreDialog> self(this);
    StartBackgroundThread([self, backupFile] {
        RunOnMainThread([&] {
            if (self)
                ShowBusyState(self, true, QStringLiteral("正在验证备份文件，请稍候......"));
        });
        BackupVerification result;
        {
            // The inner block ends the lock before the worker turns to the main thread again, so
            // the mutex is not held while a hint is on the screen.
            std::lock_guard<std::mutex> lock(BackupWorkMutex());
            result = VerifyBackupFile(backupFile);
        }
        RunOnMainThread([&] {
            if (!self)
                return;
            self->fillList(result.entries);
            // Cleared before a hint is shown, so that a hint waiting for the operator does not
            // keep the window locked.
            self->working_ = false;
            ShowBusyState(self, false, QString());
            if (!result.failure.isEmpty())
                ShowHint(self, result.failure);
            else if (!result.leftOut.isEmpty())
                ShowHint(self, LeftOutEntriesText(result.leftOut));
        });
    });
}

void RestoreDialog::fillList(const QVector<RestoreEntry> &entries)
{
    // Filling the rows would raise itemChanged again and again, and each signal would recolour the
    // whole list; one colourRows call at the end does it instead.
    const QSignalBlocker block(list_);
    list_->clear();
    for (const RestoreEntry &e : entries) {
        auto *item = new QTreeWidgetItem(list_, {e.name, e.kindCaption()});
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(0, Qt::Checked);
        item->setData(0, KindRole, e.kind);
        item->setData(0, PathRole, e.unpackedPath);
        item->setIcon(0, style()->standardIcon(e.kind == 0 ? QStyle::SP_FileIcon
                                                           : QStyle::SP_FileDialogDetailedView));
    }
    colourRows();
}

// Ticked or selected rows aqua, every second row in the tooltip colour, the others plain.
void RestoreDialog::colourRows()
{
    // setBackground raises itemChanged, which is connected to this very method; without the
    // blocker it would call itself.
    const QSignalBlocker block(list_);
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = list_->topLevelItem(i);
        QBrush brush;
        // The tick test comes second and overrides the stripe: row 1 is cyan when ticked and has
        // the tooltip colour when neither ticked nor selected. Row 0, unticked and unselected,
        // gets the empty brush, which takes away an earlier cyan.
        if (i % 2 == 1)
            brush = palette().toolTipBase();
        if (item->checkState(0) == Qt::Checked || item->isSelected())
            brush = QBrush(Qt::cyan);
        for (int c = 0; c < 2; ++c)
            item->setBackground(c, brush);
    }
}

void RestoreDialog::setAllTicks(int mode)
{
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = list_->topLevelItem(i);
        const bool ticked = item->checkState(0) == Qt::Checked;
        // Mode 1 fails both tests, so every row is cleared. In mode 2 a ticked row gives false and
        // an unticked one true. Signals stay on here, so a changed tick recolours the list.
        const bool tick = mode == 0 || (mode == 2 && !ticked);
        item->setCheckState(0, tick ? Qt::Checked : Qt::Unchecked);
    }
}

void RestoreDialog::removeTicked()
{
    if (!AskQuestion(this, QStringLiteral("是否确定删除？")))
        return;
    // Runs backwards because taking a row moves the later ones up: with rows 1 and 2 ticked,
    // taking row 1 first would put row 2 in its place and the loop would step over it.
    // takeTopLevelItem hands the item to the caller, hence the delete.
    for (int i = list_->topLevelItemCount() - 1; i >= 0; --i)
        if (list_->topLevelItem(i)->checkState(0) == Qt::Checked)
            delete list_->takeTopLevelItem(i);
    // The remaining rows have new positions, so their stripes are worked out again.
    colourRows();
}

QVector<RestoreEntry> RestoreDialog::tickedEntries() const
{
    QVector<RestoreEntry> entries;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        const QTreeWidgetItem *item = list_->topLevelItem(i);
        if (item->checkState(0) == Qt::Checked)
            entries << RestoreEntry{item->text(0), item->data(0, KindRole).toInt(),
                                    item->data(0, PathRole).toString()};
    }
    return entries;
}

void RestoreDialog::restoreTicked()
{
    if (working_)
        return;
    if (list_->topLevelItemCount() == 0) {
        ShowHint(this, QStringLiteral("请先选择备份文件！"));
        return;
    }
    // The ticks are read once, before the question; the worker gets this list by value and never
    // reads the widget.
    const QVector<RestoreEntry> entries = tickedEntries();
    if (entries.isEmpty()) {
        ShowHint(this, QStringLiteral("请勾选您需要恢复的备份文件！"));
        return;
    }
    if (!AskConfirmation(this, ConfirmRestoreText))
        return;
    working_ = true;
    QPointer<RestoreDialog> self(this);
    StartBackgroundThread([self, entries] {
        RunOnMainThread([&] {
            if (self)
                ShowBusyState(self, true, QStringLiteral("正在恢复备份文件，请稍候......"));
        });
        QString result;
        RestoreReport report;
        {
            std::lock_guard<std::mutex> lock(BackupWorkMutex());
            result = RestoreCheckedFiles(entries, &report);
        }
        RunOnMainThread([&] {
            if (!self)
                return;
            self->working_ = false;
            ShowBusyState(self, false, QString());
            // An empty result means success. A failure with report.changed false leaves the window
            // open with an empty list; a failure with it true goes on to the restart below, as
            // success does.
            if (!result.isEmpty() && !report.changed) {
                // The restore took its unpacked files away: the backup is chosen anew.
                self->list_->clear();
                ShowHint(self, result);
                return;
            }
            // What was restored is what the program runs on now, whatever was not: it starts
            // again. The mark for the next start is written before the message, which names a
            // failure.
            QString text = result.isEmpty() ? QStringLiteral("恢复成功！系统将重启！")
                                            : result + QStringLiteral("\r\n系统将重启！");
            if (!report.leftOutStyles.isEmpty())
                text += QStringLiteral("\r\n") + LeftOutStylesText(report.leftOutStyles);
            const QString markFailure = WriteRestartFlag();
            if (!markFailure.isEmpty())
                text += QStringLiteral("\r\n设置失败！详细信息：") + markFailure;
            ShowHint(self, text);
            self->restartAfterRestore();
        });
    });
}

// The program starts again on the restored data without the main window's exit path: no exit
// question, no exit worker, no backup on exit.
void RestoreDialog::restartAfterRestore()
{
    // working_ is already false here; were it still set, closeEvent would ignore this close.
    close();
    RemoveRestoreWorkFolder();
    RestartProgram();
}

void RestoreDialog::closeEvent(QCloseEvent *event)
{
    if (working_) {
        event->ignore(); // a worker still uses the window
        return;
    }
    RemoveRestoreWorkFolder();
    QDialog::closeEvent(event);
}

void RestoreDialog::reject()
{
    // Esc comes through here and not through the close button's path, so it needs the same guard
    // as closeEvent.
    if (!working_)
        QDialog::reject();
}
