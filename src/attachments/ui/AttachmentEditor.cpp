/*
 * Edits a table of attachment rows in a grid and, in save mode, stores them one after another from
 * a background thread. Rows come from a load, chosen files, a folder, the clipboard, the camera or
 * a copied row; they are held in rows_, which the grid shows through model_, so the model is
 * refreshed after rows come or go. The column upstatus ties the steps together: the save passes
 * over stored rows, the delete commands leave them, and an edit makes them due again. Threads
 * change the window and its rows only through WindowStep calls, with showBusy switched on first
 * and off last.
 */
#include "attachments/ui/AttachmentEditor.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include "attachments/AttachmentNames.h"
#include "attachments/AttachmentRows.h"
#include "attachments/AttachmentStore.h"
#include "attachments/ui/AttachmentDialogs.h"
#include "attachments/ui/AttachmentRowsModel.h"
#include "attachments/ui/AttachmentViewers.h"
#include "attachments/ui/AttachmentWindowParts.h"
#include "attachments/ui/CameraCapture.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/RegularFile.h"
#include "common/ui/BusyState.h"
#include "common/ui/FormRoutines.h"
#include "common/ui/MessageBoxes.h"
#include "grids/ui/GridPaintDelegate.h"
#include "grids/ui/GridView.h"

namespace
{

// One row's work for the save thread, copied from the table on the main thread.
struct SaveJob {
    // Index into rows_ at the time the save began; markRow uses it to find the row again, so rows
    // must not move while a save runs.
    int row = 0;
    // True stores a new attachment, false updates the stored row named by key.
    bool insert = true;
    // The row's picfileid; zero or less means the row has not been stored yet.
    qint64 key = 0;
    NewAttachment attachment;
};

QPushButton *commandButton(const QString &caption, QWidget *parent)
{
    auto *button = new QPushButton(caption, parent);
    button->setMinimumHeight(36);
    return button;
}

} // namespace

AttachmentEditor::AttachmentEditor(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("编辑图文"));
    setMinimumSize(835, 500);
    // The model is given the address of rows_, so the table may be assigned new content but the
    // member itself has to outlive the model's use of it.
    model_ = new AttachmentRowsModel(&rows_, this);
    buildWindow();
    wireCommands();
}

// The grid goes before the rows it shows: hiding the window commits a cell still being edited.
AttachmentEditor::~AttachmentEditor()
{
    hide();
    // Left to the base class, the grid would be deleted as a child widget only after the members
    // of this class, rows_ among them, had been destroyed.
    delete grid_;
}

void AttachmentEditor::buildWindow()
{
    auto *layout = new QVBoxLayout(this);
    auto *band = new QHBoxLayout;
    explanation_ = new QLabel(this);
    QFont bold = explanation_->font();
    bold.setBold(true);
    explanation_->setFont(bold);
    progress_ = new QProgressBar(this);
    progress_->setObjectName("progress");
    progress_->hide();
    band->addWidget(explanation_, 1);
    band->addWidget(progress_);
    layout->addLayout(band);

    auto *commands = new QHBoxLayout;
    filesButton_ = commandButton(QStringLiteral("选择文件"), this);
    folderButton_ = commandButton(QStringLiteral("选择文件夹"), this);
    pasteButton_ = commandButton(QStringLiteral("粘贴图片"), this);
    pasteButton_->setToolTip(QStringLiteral("从剪贴板粘贴图片"));
    cameraButton_ = commandButton(QStringLiteral("图像采集"), this);
    copyButton_ = commandButton(QStringLiteral("复制图文"), this);
    deleteButton_ = commandButton(QStringLiteral("删除"), this);
    clearButton_ = commandButton(QStringLiteral("清空"), this);
    previewButton_ = commandButton(QStringLiteral("预览文件"), this);
    previewButton_->setToolTip(QStringLiteral("可预览图片和PDF"));
    for (QPushButton *b : {filesButton_, folderButton_, pasteButton_, cameraButton_, copyButton_,
                           deleteButton_, clearButton_})
        commands->addWidget(b);
    commands->addStretch(1);
    commands->addWidget(previewButton_);
    layout->addLayout(commands);

    grid_ = new QTableView(this);
    grid_->setModel(model_);
    grid_->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid_->setSelectionMode(QAbstractItemView::SingleSelection);
    grid_->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked |
                           QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // The shared list look: "序号" over the row numbers, the empty-list text.
    InstallRowIndicator(grid_)->setMinimumWidth(35);
    ShowEmptyListText(grid_, EmptyListText);
    layout->addWidget(grid_, 1);

    auto *bottom = new QHBoxLayout;
    okButton_ = commandButton(QStringLiteral("确定(&O)"), this);
    exitButton_ = commandButton(QStringLiteral("退出(&C)"), this);
    // Push buttons in a dialog are auto-default unless told otherwise, so without these two lines
    // Enter could save or leave while the operator is working in the grid.
    okButton_->setAutoDefault(false);
    exitButton_->setAutoDefault(false);
    bottom->addStretch(1);
    bottom->addWidget(okButton_);
    bottom->addWidget(exitButton_);
    layout->addLayout(bottom);
}

void AttachmentEditor::wireCommands()
{
    connect(filesButton_, &QPushButton::clicked, this, &AttachmentEditor::SelectFiles);
    connect(folderButton_, &QPushButton::clicked, this, &AttachmentEditor::SelectFolder);
    connect(pasteButton_, &QPushButton::clicked, this, &AttachmentEditor::PasteFromClipboard);
    connect(cameraButton_, &QPushButton::clicked, this, &AttachmentEditor::TakeCameraShots);
    connect(copyButton_, &QPushButton::clicked, this, &AttachmentEditor::CopyCurrentRow);
    connect(deleteButton_, &QPushButton::clicked, this, &AttachmentEditor::DeleteCurrentRow);
    connect(clearButton_, &QPushButton::clicked, this, &AttachmentEditor::ClearRows);
    connect(previewButton_, &QPushButton::clicked, this, &AttachmentEditor::PreviewCurrentRow);
    connect(okButton_, &QPushButton::clicked, this, &AttachmentEditor::Confirm);
    connect(exitButton_, &QPushButton::clicked, this, &QDialog::reject);
    // Edits made in a cell come back through this signal, so that a row already stored becomes due
    // for saving again.
    connect(model_, &AttachmentRowsModel::rowEdited, this, &AttachmentEditor::rowEdited);
}

// Only the first show sizes the window, sets the buttons and fills the grid; shown_ keeps a later
// show from loading over rows the operator has changed.
void AttachmentEditor::showEvent(QShowEvent *event)
{
    if (!shown_)
        SizeToMostOfScreen(this); // before the dialog places itself
    QDialog::showEvent(event);
    if (shown_)
        return;
    shown_ = true;
    explanation_->setText(QStringLiteral("    说明：可批量新增或修改项目图文！"));
    // The mode is read here and not in the constructor, because the opener sets EditExisting after
    // construction. With it set the number of rows is fixed, so only preview, confirm and exit
    // stay usable.
    for (QPushButton *b : {filesButton_, folderButton_, pasteButton_, copyButton_, deleteButton_,
                           cameraButton_, clearButton_})
        b->setEnabled(!EditExisting);
    // Rows the opener has put in are kept and merely displayed; only an inactive or empty table is
    // filled through LoadCondition.
    if (!rows_.isActive() || rows_.isEmpty())
        startLoad();
    else
        model_->refresh();
}

void AttachmentEditor::closeEvent(QCloseEvent *event)
{
    if (IsBusy()) { // a save or load still runs on these rows
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Gives -1 when no cell is current, and also when the grid's index lies past the end of rows_, so
// callers need only test for a negative row.
int AttachmentEditor::currentRow() const
{
    const QModelIndex current = grid_->currentIndex();
    return current.isValid() && current.row() < rows_.rowCount() ? current.row() : -1;
}

void AttachmentEditor::showBusy(bool on, const QString &text)
{
    ShowBusyState(this, on, text);
    // The grid is not repainted while work runs, so changes made in between appear together when
    // the busy state ends.
    grid_->setUpdatesEnabled(!on);
}

// The step is a command, not an amount: 0 starts the bar, 1 moves it on by one, any other value
// hides and resets it. Step 0 reads progressTotal_, which has to be set before it.
void AttachmentEditor::showProgress(int step)
{
    if (step == 0) {
        progress_->setRange(0, progressTotal_);
        progress_->setValue(0);
        progress_->show();
    } else if (step == 1) {
        progress_->setValue(progress_->value() + 1);
    } else {
        progress_->hide();
        progress_->setValue(0);
    }
}

// ---- loading ----

void AttachmentEditor::startLoad()
{
    // The thread holds a QPointer, which turns null when the window is destroyed, and its own copy
    // of the condition, so it does not read the window's members.
    QPointer<AttachmentEditor> self(this);
    const QString condition = LoadCondition;
    StartBackgroundThread([self, condition] {
        WindowStep2<bool, QString>(self, &AttachmentEditor::showBusy, true,
                                   QStringLiteral("正在加载数据，请稍候......"))
            .Synchronize();
        // The rows are read into a table local to the thread and reach rows_ only in
        // setLoadedRows. The busy state ends after that step, so the operator does not get to work
        // on the table about to be replaced.
        MemTable loaded;
        LoadAttachmentRows(loaded, condition);
        WindowStep1<MemTable>(self, &AttachmentEditor::setLoadedRows, loaded).Synchronize();
        WindowStep2<bool, QString>(self, &AttachmentEditor::showBusy, false, QString())
            .Synchronize();
    });
}

void AttachmentEditor::setLoadedRows(const MemTable &rows)
{
    rows_ = rows;
    // The refresh comes before the index below is requested, since the model has to know the new
    // rows before it can point to the first of them.
    model_->refresh();
    if (!rows_.isEmpty())
        grid_->setCurrentIndex(model_->index(0, AttachmentRowsModel::Name));
}

// ---- adding ----

// What cannot be read (a pipe, socket or device typed into the dialog) becomes no row, which no
// save could store, and is named in one box after the others are added.
void AttachmentEditor::AddFiles(const QStringList &paths)
{
    // Set before step 0, which takes the range of the bar from it.
    progressTotal_ = int(paths.size());
    showProgress(0);
    QStringList refused;
    for (const QString &path : paths) {
        // An empty text means the path can be read. With three paths, one of them unreadable, two
        // rows are appended, the bar still moves three steps and the box at the end names one
        // file.
        if (const QString unreadable = UnreadableFileText(path); !unreadable.isEmpty())
            refused << unreadable;
        else
            AppendAttachmentRow(rows_, path, ReferBillType);
        showProgress(1);
    }
    showProgress(2);
    // One refresh serves the whole batch. The last row then becomes current, which is the newest
    // one if any path was accepted.
    model_->refresh();
    if (!rows_.isEmpty())
        grid_->setCurrentIndex(model_->index(rows_.rowCount() - 1, AttachmentRowsModel::Name));
    if (!refused.isEmpty())
        ShowHint(this, refused.join(QLatin1Char('\n')));
}

void AttachmentEditor::SelectFiles()
{
    // The button is disabled in this mode, but the command is public and can be called without it,
    // so the mode is tested here as well.
    if (EditExisting)
        return;
    const QStringList chosen = ChooseFilesToAttach(this);
    if (!chosen.isEmpty())
        AddFiles(chosen);
}

void AttachmentEditor::SelectFolder()
{
    if (EditExisting)
        return;
    const QString folder = ChooseFolderToAttach(this);
    // The null test has to come first, because a null string also counts as empty and a cancel
    // would then bring up the hint.
    if (folder.isNull())
        return; // cancelled
    if (folder.isEmpty()) {
        ShowHint(this, QStringLiteral("文件夹路径不能为空，请重新选择！"));
        return;
    }
    // The walk runs beside the window; the rows are added on the main thread.
    QPointer<AttachmentEditor> self(this);
    StartBackgroundThread([self, folder] {
        WindowStep2<bool, QString>(self, &AttachmentEditor::showBusy, true,
                                   QStringLiteral("正在加载数据，请稍候......"))
            .Synchronize();
        const QStringList files = FolderFilesWithoutLinks(folder);
        // AddFiles runs as one window step inside the busy state. A folder without files also
        // arrives here as an empty list and adds no row.
        WindowStep1<QStringList>(self, &AttachmentEditor::AddFiles, files).Synchronize();
        WindowStep2<bool, QString>(self, &AttachmentEditor::showBusy, false, QString())
            .Synchronize();
    });
}

void AttachmentEditor::PasteFromClipboard()
{
    if (EditExisting)
        return;
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data || data->formats().isEmpty()) {
        ShowHint(this, QStringLiteral("粘贴板为空！"));
        return;
    }
    if (!data->hasImage())
        return; // text and other content make no attachment
    const QImage image = qvariant_cast<QImage>(data->imageData());
    // The clipboard can announce an image that does not convert to a QImage; that case ends
    // without a row or a message.
    if (image.isNull())
        return;
    // Rows are built from paths, so the picture is first written to a file as JPEG and then takes
    // the same way as a chosen file. An empty path means there is no file to add.
    const QString path =
        SaveWorkPicture(this, image, QStringLiteral("T_Paste"), "jpeg", QStringLiteral(".jpg"));
    if (!path.isEmpty())
        AddFiles({path});
}

void AttachmentEditor::TakeCameraShots()
{
    if (EditExisting)
        return;
    CameraCapture camera(this);
    // ExecModal returns once the camera window is closed. Its result is not looked at: the
    // snapshots are read from the object afterwards, however it was closed.
    ExecModal(&camera);
    QStringList shots;
    // A snapshot whose file no longer exists is dropped here, so AddFiles neither adds it nor
    // lists it among the refused files.
    for (const QString &path : camera.snapshotPaths())
        if (QFileInfo(path).isFile())
            shots << path;
    if (!shots.isEmpty())
        AddFiles(shots);
}

void AttachmentEditor::CopyCurrentRow()
{
    const int row = currentRow();
    if (EditExisting || row < 0)
        return;
    // A negative answer means no row was added, so the grid needs no refresh.
    if (CopyAttachmentRow(rows_, row) >= 0)
        model_->refresh();
}

// ---- removing ----

void AttachmentEditor::DeleteCurrentRow()
{
    const int row = currentRow();
    // Only the row in rows_ is removed by this command, so it is limited to rows not stored yet;
    // stored rows are left as they are without a message.
    if (EditExisting || row < 0 || rows_.intValue(row, "upstatus") == RowStored)
        return;
    if (!AskQuestion(this, QStringLiteral("是否确定删除数据？")))
        return;
    rows_.deleteRow(row);
    model_->refresh();
}

void AttachmentEditor::ClearRows()
{
    if (EditExisting || rows_.isEmpty())
        return;
    if (!AskQuestion(this, QStringLiteral("是否确定清空数据？")))
        return;
    // Runs from the end because deleting shifts the later rows down by one. With unstored rows at
    // 1 and 2, an upward loop would delete row 1, find the old row 2 in its place and step past
    // it. Stored rows remain, so the table need not be empty afterwards.
    for (int row = rows_.rowCount() - 1; row >= 0; --row)
        if (rows_.intValue(row, "upstatus") != RowStored)
            rows_.deleteRow(row);
    model_->refresh();
}

// ---- preview ----

void AttachmentEditor::PreviewCurrentRow()
{
    const int row = currentRow();
    if (row < 0)
        return;
    const qint64 key = rows_.value(row, "picfileid").toLongLong();
    const QString source = rows_.text(row, "filepath");
    // Only pictures and PDF files open from the editor; for the other kinds the command ends
    // without doing anything.
    const int kind =
        int(ViewerForAttachment(rows_.intValue(row, "showflag"), rows_.text(row, "filetype")));
    if (kind == int(AttachmentViewer::Picture))
        OpenImageViewer(this, &rows_, key, source, rows_.intValue(row, "referbilltype"),
                        rows_.intValue(row, "referbilltype") == 2);
    else if (kind == int(AttachmentViewer::Pdf))
        OpenPdfViewer(this, &rows_, key, source);
}

// ---- confirming and saving ----

void AttachmentEditor::rowEdited(int row)
{
    // A stored row changed again is written again (as an update) by the next 确定.
    if (row >= 0 && row < rows_.rowCount() && rows_.intValue(row, "upstatus") == RowStored) {
        // Rows in other states need no change, since startSave takes up every row that is not
        // RowStored.
        rows_.setValue(row, "upstatus", int(RowNotStored));
        model_->rowChanged(row);
    }
}

void AttachmentEditor::Confirm()
{
    // List mode ends here, leaving the rows in rows_ for the opener to take. Save mode does not
    // set confirmed_ at this point; markRow does so when a row has really been stored.
    if (!SaveOnConfirm) {
        confirmed_ = true;
        accept();
        return;
    }
    if (rows_.isEmpty()) {
        ShowHint(this, QStringLiteral("请选择图文！"));
        return;
    }
    // startSave copies the rows, so a value still in an open cell editor has to be in rows_ before
    // it runs.
    if (QWidget *editor = grid_->focusWidget(); editor && editor != grid_)
        grid_->setFocus(); // commits a cell still being edited
    startSave();
}

// Takes the outcome of one job back into the table. The row index dates from the start of the
// save, hence the test against the present row count.
void AttachmentEditor::markRow(int row, int state, qint64 key)
{
    if (row >= rows_.rowCount())
        return;
    rows_.setValue(row, "upstatus", state);
    // An update passes 0 and leaves the row's key alone. An insert passes the new key: a row
    // stored as 57 and then edited has a positive key, so the next save updates 57 and does not
    // insert it twice.
    if (key > 0)
        rows_.setValue(row, "picfileid", key);
    // One stored row is enough, even if others fail, because the opener then already has something
    // new to show.
    if (state == RowStored)
        confirmed_ = true;
    model_->rowChanged(row);
}

void AttachmentEditor::startSave()
{
    std::vector<SaveJob> jobs;
    for (int row = 0; row < rows_.rowCount(); ++row) {
        // Rows that failed before are not RowStored, so another confirmation retries them and
        // leaves the finished ones alone.
        if (rows_.intValue(row, "upstatus") == RowStored)
            continue;
        SaveJob job;
        job.row = row;
        job.key = rows_.value(row, "picfileid").toLongLong();
        // In adding mode a row with key 0 is inserted and one with key 57 is updated; with
        // EditExisting set, each job is an update.
        job.insert = !EditExisting && job.key <= 0;
        job.attachment = AttachmentFromRow(rows_, row);
        jobs.push_back(job);
    }
    // The bar covers all rows, not just the jobs. With five rows of which two are stored,
    // passedOver is 2, so the bar is first moved to 2 and the three jobs bring it to 5.
    progressTotal_ = rows_.rowCount();
    const int passedOver = progressTotal_ - int(jobs.size());
    const AttachmentOwner owner{ReferBillType, ReferMasterId, ReferDetailId, OperatorStaffId};
    QPointer<AttachmentEditor> self(this);
    StartBackgroundThread([self, jobs, owner, passedOver] {
        WindowStep2<bool, QString>(self, &AttachmentEditor::showBusy, true,
                                   QStringLiteral("正在保存数据，请稍候......"))
            .Synchronize();
        WindowStep1<int>(self, &AttachmentEditor::showProgress, 0).Synchronize();
        for (int i = 0; i < passedOver; ++i)
            WindowStep1<int>(self, &AttachmentEditor::showProgress, 1).Synchronize();
        for (const SaveJob &job : jobs) {
            // Failure is the starting value, so an insert outcome not named below marks the row as
            // failed.
            int state = RowFailed;
            qint64 key = 0;
            if (job.insert) {
                const StoreResult r = StoreNewAttachment(job.attachment, owner);
                // With the source file missing, -1 skips markRow: the row keeps its present state
                // and is tried again by the next save.
                if (r.outcome == StoreOutcome::SourceMissing)
                    state = -1;
                else if (r.outcome == StoreOutcome::Stored) {
                    state = RowStored;
                    key = r.key;
                }
            } else {
                // An update passes on just these four values and does not store the file again; an
                // empty answer means it succeeded.
                const NewAttachment &a = job.attachment;
                state = UpdateAttachmentRow(job.key, a.defaultFlag, a.confidential, a.userName,
                                            a.remark)
                                .isEmpty()
                            ? RowStored
                            : RowFailed;
            }
            // Each row is marked as soon as its job is done, so rows stored earlier keep their
            // state and key when a later one fails.
            if (state >= 0)
                WindowStep3<int, int, qint64>(self, &AttachmentEditor::markRow, job.row, state, key)
                    .Synchronize();
            WindowStep1<int>(self, &AttachmentEditor::showProgress, 1).Synchronize();
        }
        WindowStep1<int>(self, &AttachmentEditor::showProgress, 2).Synchronize();
        WindowStep2<bool, QString>(self, &AttachmentEditor::showBusy, false, QString())
            .Synchronize();
    });
}
