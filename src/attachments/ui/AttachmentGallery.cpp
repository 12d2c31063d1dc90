/*
 * Shows one owner's attachments as a list of icons with check boxes, and lets the operator add,
 * change, delete, export and open them. The first show fixes the owner's condition and starts a
 * load; a thread reads the rows and passes them to fillGallery, which keeps them in rows_ and
 * copies what the commands need into each item's data roles. Changing and deleting work on all
 * checked items, exporting and opening on the first checked one. Loading, deleting and copying run
 * in threads between showBusy on and off, and a last window step reports how they went.
 */
#include "attachments/ui/AttachmentGallery.h"

#include <QAction>
#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QProgressBar>
#include <QToolBar>
#include <QVBoxLayout>

#include "attachments/AttachmentNames.h"
#include "attachments/AttachmentRows.h"
#include "attachments/AttachmentStore.h"
#include "attachments/ui/AttachmentDialogs.h"
#include "attachments/ui/AttachmentEditor.h"
#include "attachments/ui/AttachmentViewers.h"
#include "attachments/ui/AttachmentWindowParts.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/Rights.h"
#include "common/ui/BusyState.h"
#include "common/ui/FormRoutines.h"
#include "common/ui/MessageBoxes.h"
#include "data/DataAccess.h"
#include "grids/ui/ReadFailureBox.h"

namespace
{

// The values travel with the item because item and row numbers can differ: fillGallery passes over
// rows without a glyph.
enum ItemRole { KeyRole = Qt::UserRole + 1, StoredNameRole, FileTypeRole, ShowFlagRole };

const QString LoadingText = QStringLiteral("正在加载数据，请稍候......");

} // namespace

AttachmentGallery::AttachmentGallery(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("图文管理"));
    setMinimumSize(835, 500);
    buildWindow();
}

void AttachmentGallery::buildWindow()
{
    auto *layout = new QVBoxLayout(this);
    auto *bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    bar->addAction(QStringLiteral("新增"), this, &AttachmentGallery::AddAttachments);
    bar->addAction(QStringLiteral("修改"), this, &AttachmentGallery::ChangeChecked);
    bar->addAction(QStringLiteral("删除"), this, &AttachmentGallery::DeleteChecked);
    bar->addSeparator();
    bar->addAction(QStringLiteral("    退出    "), this, &AttachmentGallery::reject);
    layout->addWidget(bar);

    gallery_ = new QListWidget(this);
    gallery_->setViewMode(QListView::IconMode);
    gallery_->setIconSize(QSize(128, 128));
    gallery_->setGridSize(QSize(160, 170));
    gallery_->setResizeMode(QListView::Adjust);
    gallery_->setMovement(QListView::Static);
    gallery_->setWordWrap(true);
    gallery_->setContextMenuPolicy(Qt::CustomContextMenu);
    layout->addWidget(gallery_, 1);

    menu_ = new QMenu(this);
    QAction *refresh = menu_->addAction(QStringLiteral("刷新"), this, &AttachmentGallery::Refresh);
    refresh->setShortcut(Qt::Key_F5);
    // The action belongs to the window as well as to the menu, so that F5 works while the menu is
    // closed.
    addAction(refresh);
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("全选"), this, [this] { CheckAll(true); });
    menu_->addAction(QStringLiteral("全清"), this, [this] { CheckAll(false); });
    menu_->addSeparator();
    menu_->addAction(QStringLiteral("导出图文"), this, &AttachmentGallery::ExportFirstChecked);
    // The signal gives the point in the coordinates of the viewport, so it is mapped from there
    // and not from the list widget.
    connect(gallery_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { menu_->popup(gallery_->viewport()->mapToGlobal(at)); });
    // Items count from 0 and the label from 1: a click on item 2 shows 当前：3.
    connect(gallery_, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        currentLabel_->setText(QStringLiteral("当前：") + QString::number(gallery_->row(item) + 1));
    });
    // The clicked item is not passed on. What opens is the first checked item, and with nothing
    // checked the double click has no effect.
    connect(gallery_, &QListWidget::itemDoubleClicked, this, [this] { OpenFirstChecked(); });

    auto *status = new QHBoxLayout;
    progress_ = new QProgressBar(this);
    progress_->setFixedWidth(90);
    progress_->hide();
    totalLabel_ = new QLabel(QStringLiteral("总数：0"), this);
    currentLabel_ = new QLabel(QStringLiteral("当前：0"), this);
    totalLabel_->setFixedWidth(105);
    currentLabel_->setFixedWidth(105);
    status->addWidget(progress_);
    status->addWidget(totalLabel_);
    status->addWidget(currentLabel_);
    status->addStretch(1);
    layout->addLayout(status);
}

QString AttachmentGallery::statusText() const
{
    return totalLabel_->text() + " " + currentLabel_->text();
}

void AttachmentGallery::showEvent(QShowEvent *event)
{
    if (!shown_)
        SizeToMostOfScreen(this); // before the dialog places itself
    QDialog::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    // Built once, at the first show, and used again by each later load; changing the owner fields
    // after that does not change which rows are loaded.
    ownerCondition_ =
        OwnerCondition(ReferBillType, ReferMasterId, ReferDetailId, OperatorSeesConfidential());
    startLoad();
}

void AttachmentGallery::closeEvent(QCloseEvent *event)
{
    if (IsBusy()) { // a load, copy or deletion still works for this window
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// A true answer tells the caller to stop, the hint having been shown already. Rights are looked up
// only for ReferBillType 2; with other types the operation goes ahead.
bool AttachmentGallery::refused(const QString &right, const QString &operation)
{
    if (ReferBillType != 2 || HasRight(right))
        return false;
    ShowHint(this, AttachmentRightRefusal(operation));
    return true;
}

// ---- loading ----

void AttachmentGallery::showBusy(bool on, const QString &text)
{
    ShowBusyState(this, on, text);
    gallery_->setUpdatesEnabled(!on);
    // The labels are renewed whenever work ends, a copy or deletion included. Three rows give 总数：3
    // and 当前：1, whatever was clicked before; an empty or inactive table gives 0 for both.
    if (!on) {
        const int count = rows_.isActive() ? rows_.rowCount() : 0;
        totalLabel_->setText(QStringLiteral("总数：") + QString::number(count));
        currentLabel_->setText(QStringLiteral("当前：") + (count > 0 ? "1" : "0"));
    }
}

void AttachmentGallery::startLoad()
{
    QPointer<AttachmentGallery> self(this);
    // Copied for the thread, which does not read the window's own member.
    const QString condition = ownerCondition_;
    StartBackgroundThread([self, condition] {
        WindowStep2<bool, QString>(self, &AttachmentGallery::showBusy, true, LoadingText)
            .Synchronize();
        MemTable loaded;
        const ReadFailure failure = OpenQueryIntoTable(
            loaded, QStringLiteral("aa_picfile a"), QStringLiteral("*"),
            QStringLiteral("defaultflag asc,picfileid asc"), QString(), condition);
        // If the query left no open table, an attachment table is opened in its place, so that
        // fillGallery is not handed the inactive one.
        if (!loaded.isActive())
            OpenAttachmentTable(loaded);
        WindowStep1<MemTable>(self, &AttachmentGallery::fillGallery, loaded).Synchronize();
        WindowStep2<bool, QString>(self, &AttachmentGallery::showBusy, false, QString())
            .Synchronize();
        // Reported after the busy state has ended, so a message does not stand over a locked
        // window. The step also runs after a successful load, so ShowReadFailure receives either
        // result.
        WindowStep1<ReadFailure>(self, &AttachmentGallery::showLoadFailure, failure).Synchronize();
    });
}

void AttachmentGallery::showLoadFailure(const ReadFailure &failure)
{
    ShowReadFailure(this, failure);
}

void AttachmentGallery::fillGallery(const MemTable &rows)
{
    // The rows are kept as well as the items because the viewers are given a pointer to this
    // table.
    rows_ = rows;
    gallery_->clear();
    progress_->setRange(0, rows_.rowCount());
    progress_->setValue(0);
    progress_->show();
    const QString files = AttachmentFolderPath();
    const QString icons = AppPath(QStringLiteral("Filetype")) + "/";
    for (int row = 0; row < rows_.rowCount(); ++row) {
        const int showFlag = rows_.intValue(row, "showflag");
        const QString type = rows_.text(row, "filetype");
        const QString stored = rows_.text(row, "filename");
        const QString glyph = GalleryGlyphFile(showFlag, type, stored, files, icons);
        // A row without a glyph gets no item but stays in rows_ and in the total: ten rows, one of
        // them without a glyph, show 总数：10 above nine icons.
        if (!glyph.isEmpty()) {
            // Naming the list in the constructor appends the item and makes the list its owner.
            auto *item = new QListWidgetItem(QIcon(glyph), rows_.text(row, "username"), gallery_);
            item->setData(KeyRole, rows_.value(row, "picfileid").toLongLong());
            item->setData(StoredNameRole, stored);
            item->setData(FileTypeRole, type);
            item->setData(ShowFlagRole, showFlag);
            item->setToolTip(stored);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            // The list draws a check box only for an item that has a check state. Since items are
            // built anew, each load also clears the operator's checks.
            item->setCheckState(Qt::Unchecked);
        }
        progress_->setValue(row + 1);
    }
    progress_->hide();
}

void AttachmentGallery::Refresh()
{
    startLoad();
}

void AttachmentGallery::CheckAll(bool checked)
{
    for (int i = 0; i < gallery_->count(); ++i)
        gallery_->item(i)->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

// The pointers still belong to the list and become invalid when fillGallery clears it, so they are
// for immediate use; work in a thread gets copies of the data.
QList<QListWidgetItem *> AttachmentGallery::checkedItems() const
{
    QList<QListWidgetItem *> items;
    for (int i = 0; i < gallery_->count(); ++i)
        if (gallery_->item(i)->checkState() == Qt::Checked)
            items << gallery_->item(i);
    return items;
}

// First means the position in the list, not the order of checking; null when nothing is checked.
QListWidgetItem *AttachmentGallery::firstChecked() const
{
    const QList<QListWidgetItem *> items = checkedItems();
    return items.isEmpty() ? nullptr : items.first();
}

// ---- adding and changing through the batch editor ----

void AttachmentGallery::AddAttachments()
{
    if (refused(QStringLiteral("0101803"), QStringLiteral("新增")))
        return;
    runEditor(false, QStringLiteral("picfileid<0"));
}

void AttachmentGallery::ChangeChecked()
{
    if (refused(QStringLiteral("0101804"), QStringLiteral("修改")))
        return;
    QList<qint64> keys;
    for (QListWidgetItem *item : checkedItems())
        keys << item->data(KeyRole).toLongLong();
    // Tested before the condition is built, so the editor is not opened without a key to look for.
    if (keys.isEmpty()) {
        ShowHint(this, QStringLiteral("请先选中图文！"));
        return;
    }
    runEditor(true, KeyCondition(keys));
}

// The batch editor on this owner's rows that meet the condition, saving as it confirms; the
// gallery reloads after a confirmation.
void AttachmentGallery::runEditor(bool editExisting, const QString &loadCondition)
{
    AttachmentEditor editor(this);
    // These fields have to be set before ExecModal, because the editor reads its mode and load
    // condition when it is first shown.
    editor.ReferBillType = ReferBillType;
    editor.ReferMasterId = ReferMasterId;
    editor.ReferDetailId = ReferDetailId;
    editor.EditExisting = editExisting;
    editor.SaveOnConfirm = true;
    editor.LoadCondition = loadCondition;
    ExecModal(&editor);
    // In save mode this is true once at least one row was stored, even if others failed; an editor
    // closed without storing anything causes no reload.
    if (editor.confirmed())
        startLoad();
}

// ---- deleting ----

void AttachmentGallery::DeleteChecked()
{
    if (refused(QStringLiteral("0101805"), QStringLiteral("删除")))
        return;
    const QList<QListWidgetItem *> items = checkedItems();
    if (items.isEmpty()) {
        ShowHint(this, QStringLiteral("请先选中图文！"));
        return;
    }
    if (!AskQuestion(this, QStringLiteral("是否确定删除数据？")))
        return;
    // Keys and stored names are copied out on the main thread, because the thread must not reach
    // into items owned by the list.
    QList<QPair<qint64, QString>> doomed;
    for (QListWidgetItem *item : items)
        doomed << qMakePair(item->data(KeyRole).toLongLong(),
                            item->data(StoredNameRole).toString());
    QPointer<AttachmentGallery> self(this);
    StartBackgroundThread([self, doomed] {
        WindowStep2<bool, QString>(self, &AttachmentGallery::showBusy, true,
                                   QStringLiteral("正在删除数据，请稍候......"))
            .Synchronize();
        QStringList failures;
        // A failure does not stop the loop: the remaining attachments are still tried, and the
        // texts are collected for a single box.
        for (const auto &[key, storedName] : doomed) {
            const QString failure = DeleteAttachment(key, storedName);
            if (!failure.isEmpty())
                failures << failure;
        }
        // The busy state ends before the result is handed over, so the hint opens on a usable
        // window.
        WindowStep2<bool, QString>(self, &AttachmentGallery::showBusy, false, QString())
            .Synchronize();
        WindowStep1<QString>(self, &AttachmentGallery::finishDeletion, failures.join("\r\n"))
            .Synchronize();
    });
}

// The rows loaded stay as they were: the total keeps the count of the last load until the
// gallery is loaded again.
void AttachmentGallery::finishDeletion(const QString &failures)
{
    if (!failures.isEmpty()) {
        ShowHint(this, failures);
        return;
    }
    // Runs from the end so that removing an item does not shift those still to be tested. takeItem
    // hands the item over to the caller, which therefore has to delete it.
    for (int i = gallery_->count() - 1; i >= 0; --i)
        if (gallery_->item(i)->checkState() == Qt::Checked)
            delete gallery_->takeItem(i);
}

// ---- copying out and opening ----

void AttachmentGallery::ExportFirstChecked()
{
    QListWidgetItem *item = firstChecked();
    if (!item)
        return;
    if (refused(QStringLiteral("0101806"), QStringLiteral("导出")))
        return;
    if (!AskQuestion(this, QStringLiteral("是否确定下载图文？")))
        return;
    // The item's text is the row's username and serves as the proposed file name; the source is
    // found by the stored name.
    saveAttachmentCopy(item->data(StoredNameRole).toString(), item->text());
}

void AttachmentGallery::saveAttachmentCopy(const QString &storedName, const QString &proposedName)
{
    // The stored name is about to become part of a path, so it is checked before the operator is
    // asked for a target.
    if (RefuseInvalidFileName(this, storedName))
        return;
    const QString target = ChooseSaveTarget(this, proposedName);
    if (target.isEmpty())
        return;
    const QString source = StoredAttachmentPath(storedName);
    QPointer<AttachmentGallery> self(this);
    StartBackgroundThread([self, source, target] {
        WindowStep2<bool, QString>(self, &AttachmentGallery::showBusy, true, LoadingText)
            .Synchronize();
        // The source is tested in the thread, just before the copy; if it is missing, the text
        // here takes the place of the copy's own result. An empty text means success.
        const QString failure = QFileInfo(source).isFile()
                                    ? CopyAttachmentOut(source, target)
                                    : QStringLiteral("导出失败！附件文件不存在。");
        WindowStep2<bool, QString>(self, &AttachmentGallery::showBusy, false, QString())
            .Synchronize();
        WindowStep1<QString>(self, &AttachmentGallery::finishCopy, failure).Synchronize();
    });
}

void AttachmentGallery::finishCopy(const QString &failure)
{
    if (!failure.isEmpty())
        ShowHint(this, failure);
}

// The gallery stands on the attachment a viewer showed last: its item is the current one.
void AttachmentGallery::standOn(qint64 key)
{
    // A key that belongs to no item, such as that of a row without a glyph, leaves the current
    // item and label as they are.
    for (int i = 0; i < gallery_->count(); ++i) {
        if (gallery_->item(i)->data(KeyRole).toLongLong() == key) {
            gallery_->setCurrentRow(i);
            gallery_->scrollToItem(gallery_->item(i));
            // Making an item current from code does not raise itemClicked, so the label has to be
            // set here too.
            currentLabel_->setText(QStringLiteral("当前：") + QString::number(i + 1));
            return;
        }
    }
}

void AttachmentGallery::OpenFirstChecked()
{
    QListWidgetItem *item = firstChecked();
    if (!item)
        return;
    if (RefuseInvalidFileName(this, item->data(StoredNameRole).toString()))
        return;
    const qint64 key = item->data(KeyRole).toLongLong();
    // Each viewer returns the key that standOn then looks up, so the gallery moves only after the
    // viewer call has returned.
    switch (ViewerForAttachment(item->data(ShowFlagRole).toInt(),
                                item->data(FileTypeRole).toString())) {
    case AttachmentViewer::Picture:
        standOn(OpenImageViewer(this, &rows_, key, QString(), ReferBillType, true));
        return;
    case AttachmentViewer::Pdf:
        standOn(OpenPdfViewer(this, &rows_, key, QString()));
        return;
    case AttachmentViewer::Media:
        standOn(OpenMediaPlayer(this, &rows_, key));
        return;
    // This kind has no viewer and leaves the switch for the code below, while the three others
    // return.
    case AttachmentViewer::Download:
        break;
    }
    // From here on it is an export: the same right as in ExportFirstChecked, a question of its
    // own, then the same way of saving.
    if (refused(QStringLiteral("0101806"), QStringLiteral("导出")))
        return;
    if (AskQuestion(this, QStringLiteral("该文档需下载后浏览，是否继续？")))
        saveAttachmentCopy(item->data(StoredNameRole).toString(), item->text());
}
