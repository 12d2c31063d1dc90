/*
 * Runs a three-step import dialog: pick a workbook and sheet, match its columns to the system's
 * fields, then watch rows succeed or fail. Workbook reads and the import run on background
 * threads, which work on captured values and post their outcome back to the main thread, where the
 * widgets are changed. Since the wait box can be dismissed while work goes on, the flags for a
 * running read, a running import, a held next press and a held close decide what each button does.
 * A finished read is compared with the current choices before its result is used.
 */
#include "import/ui/ImportWizard.h"

#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <utility>

#include "common/AnsiCodePage.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/WholeFile.h"
#include "common/ui/BusyState.h"
#include "common/ui/FormRoutines.h"
#include "common/ui/MessageBoxes.h"
#include "grids/ui/FileDialogs.h"
#include "import/ImportReportQueue.h"
#include "import/ImportRun.h"
#include "import/ui/ResultLineList.h"

// Replaceable like the two functions below. Called on a worker thread with a workbook the closure
// shares, so a replacement must not touch widgets.
std::function<SheetTable(OpenedWorkbook &, const QString &)> ImportWizard::ReadSheet =
    [](OpenedWorkbook &workbook, const QString &sheetName) {
        return workbook.readSheet(sheetName);
    };

// The workbook is shared: the wizard keeps it for later sheet reads, and a read in progress holds
// its own reference, so choosing another file meanwhile does not destroy it under the worker.
std::function<std::shared_ptr<OpenedWorkbook>(const QString &)> ImportWizard::ListSheets =
    [](const QString &path) { return std::make_shared<OpenedWorkbook>(path); };

// Runs on the main thread, unlike the two above. An empty path means that nothing was chosen, and
// an empty function is treated the same way.
std::function<QString(QWidget *)> ImportWizard::ChooseWorkbookFile = [](QWidget *parent) {
    return ChooseFileToOpen(parent, QStringLiteral("选择文件"),
                            QStringLiteral("Excel文件(*.xls,*.xlsx) (*.xls *.xlsx)"));
};

namespace
{

constexpr int MinimumWidth = 835;
constexpr int MinimumHeight = 500;
// How often the window takes the running import's reports.
constexpr int ReportIntervalMs = 100;

// Only looks like a link: clicks arrive through eventFilter, so the caller has to install the
// filter on the label. It is returned without a parent, and the layout it is added to gives it
// one.
QLabel *LinkLabel(const QString &text, const QString &color, bool bold)
{
    auto *label = new QLabel(text);
    label->setStyleSheet(QStringLiteral("color:%1; text-decoration: underline;%2")
                             .arg(color, bold ? QStringLiteral(" font-weight: bold;") : QString()));
    label->setCursor(Qt::PointingHandCursor);
    return label;
}

} // namespace

// The pages are built before anything else uses them: buildFilePage creates kindBox_, which is
// filled near the end, and showStep needs the pages and both buttons.
ImportWizard::ImportWizard(QWidget *parent, ImportKind kind,
                           std::function<bool(const QString &)> openDocument)
    : QDialog(parent), kind_(kind), openDocument_(std::move(openDocument))
{
    const bool items = kind == ImportKind::Items;
    setWindowTitle(items ? QStringLiteral("导入项目资料") : QStringLiteral("导入报销单资料"));
    setMinimumSize(MinimumWidth, MinimumHeight);
    auto *notice = new QLabel(QStringLiteral("    说明：通过Excel文件数据快速导入到系统中！"));
    notice->setStyleSheet(QStringLiteral("font-weight: bold;"));
    notice->setWordWrap(true);
    notice->setMinimumHeight(70);
    notice->setAutoFillBackground(true);

    // The order of these calls sets the step numbers: page index 0 is step 1, index 2 is step 3.
    pages_ = new QStackedWidget;
    pages_->addWidget(buildFilePage());
    pages_->addWidget(buildMappingPage());
    pages_->addWidget(buildResultPage());
    reportTimer_ = new QTimer(this);
    reportTimer_->setInterval(ReportIntervalMs);
    connect(reportTimer_, &QTimer::timeout, this, &ImportWizard::showReports);

    auto *siteLink = LinkLabel(MakerSiteAddress, QStringLiteral("blue"), false);
    siteLink->installEventFilter(this);
    // The label is not kept in a member, so eventFilter recognises it by this name.
    siteLink->setObjectName(QStringLiteral("siteLink"));
    progressBar_ = new QProgressBar;
    progressBar_->hide();
    backButton_ = new QPushButton(QStringLiteral("上一步(&P)"));
    nextButton_ = new QPushButton(QStringLiteral("下一步(&N)"));
    auto *exitButton = new QPushButton(QStringLiteral("退出(&C)"));
    // Buttons in a QDialog are auto-default unless told otherwise, and Enter would then press one
    // of them, for instance while the focus is in a field.
    backButton_->setAutoDefault(false);
    nextButton_->setAutoDefault(false);
    exitButton->setAutoDefault(false);
    connect(backButton_, &QPushButton::clicked, this, &ImportWizard::goBack);
    connect(nextButton_, &QPushButton::clicked, this, &ImportWizard::goNext);
    connect(exitButton, &QPushButton::clicked, this, &ImportWizard::reject);
    auto *bottom = new QHBoxLayout;
    bottom->addWidget(siteLink);
    bottom->addWidget(progressBar_, 1);
    bottom->addStretch();
    bottom->addWidget(backButton_);
    bottom->addWidget(nextButton_);
    bottom->addWidget(exitButton);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(notice);
    layout->addWidget(pages_, 1);
    layout->addLayout(bottom);

    // The box gets this single entry. The kind is fixed at construction, and the other methods go
    // by kind_, not by what the box shows.
    kindBox_->addItem(items ? QStringLiteral("项目资料") : QStringLiteral("报销单资料"), int(kind));
    kindBox_->setCurrentIndex(0);
    showStep(1);
    SizeToMostOfScreen(this);
}

ImportWizard::~ImportWizard() = default;

QListWidget *ImportWizard::successList() const
{
    return successList_;
}

QListWidget *ImportWizard::failureList() const
{
    return failureList_;
}

QString ImportWizard::TemplatePath(ImportKind kind)
{
    return AppFolder + (kind == ImportKind::Items
                            ? QStringLiteral("/Template/项目资料导入模板.xls")
                            : QStringLiteral("/Template/报销单资料导入模板.xls"));
}

QWidget *ImportWizard::buildFilePage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    kindBox_ = new QComboBox;
    fileEdit_ = new QLineEdit;
    // The path changes only through chooseWorkbook, which keeps it in step with the listing of its
    // sheets.
    fileEdit_->setReadOnly(true);
    auto *chooseButton = new QPushButton(QStringLiteral("选择文件"));
    chooseButton->setAutoDefault(false);
    connect(chooseButton, &QPushButton::clicked, this, &ImportWizard::chooseWorkbook);
    sheetBox_ = new QComboBox;
    templateLink_ = LinkLabel(QStringLiteral("查看导入模板"), QStringLiteral("blue"), true);
    templateLink_->setToolTip(QStringLiteral("查看导入模板"));
    templateLink_->installEventFilter(this);
    grid->addWidget(new QLabel(QStringLiteral("1、请选择导入类别：")), 0, 0, 1, 2);
    grid->addWidget(kindBox_, 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("2、请选择文件：")), 2, 0);
    grid->addWidget(templateLink_, 2, 1);
    grid->addWidget(fileEdit_, 3, 0);
    grid->addWidget(chooseButton, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("3、请选择工作表：")), 4, 0, 1, 2);
    grid->addWidget(sheetBox_, 5, 0);
    grid->setColumnStretch(0, 9);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(6, 1);
    return page;
}

// Builds the empty grid; showMapping fills it once a sheet has been read, and mapping() reads the
// choices back from its cells.
QWidget *ImportWizard::buildMappingPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    auto *required = new QLabel(QStringLiteral("(带*号的为必选字段)"));
    required->setStyleSheet(QStringLiteral("color: red;"));
    mappingGrid_ = new QTableWidget(0, 2);
    mappingGrid_->setHorizontalHeaderLabels(
        {QStringLiteral("系统字段"), QStringLiteral("文件字段")});
    mappingGrid_->verticalHeader()->hide();
    mappingGrid_->setColumnWidth(0, 300);
    mappingGrid_->horizontalHeader()->setStretchLastSection(true);
    // The first column's text is read back as the field's key by mapping(), so typing into it
    // would break the match.
    mappingGrid_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mappingGrid_->installEventFilter(this);
    grid->addWidget(new QLabel(QStringLiteral("请选择系统和文件字段进行匹配：")), 0, 0);
    grid->addWidget(required, 0, 1);
    grid->addWidget(mappingGrid_, 1, 0, 1, 2);
    grid->setRowStretch(1, 1);
    return page;
}

QWidget *ImportWizard::buildResultPage()
{
    auto *page = new QWidget;
    auto *grid = new QGridLayout(page);
    successList_ = new ResultLineList;
    failureList_ = new ResultLineList;
    // One menu serves both lists: each action exports its own list, whichever of the two was
    // right-clicked.
    auto *menu = new QMenu(this);
    menu->addAction(QStringLiteral("导出成功信息(Txt)"), this, &ImportWizard::exportSuccessList);
    menu->addSeparator();
    menu->addAction(QStringLiteral("导出错误信息(Txt)"), this, &ImportWizard::exportFailureList);
    for (QListWidget *list : {successList_, failureList_}) {
        list->setToolTip(QStringLiteral("单击右键操作更多......"));
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        // A scroll area reports the position in its viewport's coordinates, so it is mapped from
        // the viewport rather than from the list, which would be off by the frame.
        connect(list, &QWidget::customContextMenuRequested, this,
                [menu, list](const QPoint &at) { menu->popup(list->viewport()->mapToGlobal(at)); });
    }
    grid->addWidget(new QLabel(QStringLiteral("以下成功导入的单据：")), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("以下由于错误未成功导入的单据：")), 0, 1);
    grid->addWidget(successList_, 1, 0);
    grid->addWidget(failureList_, 1, 1);
    grid->setRowStretch(1, 1);
    return page;
}

// Derived from the page shown, so there is no separate counter to keep in agreement.
int ImportWizard::step() const
{
    return pages_->currentIndex() + 1;
}

// Step 1 disables back, step 3 disables next, and step 2 leaves both on. Back stays enabled on the
// result page, even during a run.
void ImportWizard::showStep(int step)
{
    pages_->setCurrentIndex(step - 1);
    backButton_->setEnabled(step > 1);
    nextButton_->setEnabled(step < 3);
}

void ImportWizard::chooseWorkbook()
{
    const QString path = ChooseWorkbookFile ? ChooseWorkbookFile(this) : QString();
    if (path.isEmpty())
        return;
    // Checked before the path is stored, so a missing file leaves the former choice and its sheets
    // untouched.
    if (!QFileInfo::exists(path)) {
        ShowHint(this, QStringLiteral("您要导入的文件不存在，请重新选择！"));
        fileEdit_->setFocus();
        return;
    }
    // The sheets listed and the workbook they belong to stay until the new workbook has been
    // read: a file that is no workbook leaves them as they were.
    fileEdit_->setText(path);
    // While another read runs (the wait box's X gave the window back), the sheets are listed
    // when it ends.
    if (!readingWorkbook_)
        listSheets();
}

// The path and the function are copied here on the main thread; the worker does not look at the
// edit field. The path also travels to finishSheetList, which uses it to tell whether the choice
// has changed since.
void ImportWizard::listSheets()
{
    const QString path = fileEdit_->text();
    startWorkbookRead([path, list = ListSheets] { return list(path); },
                      [path](ImportWizard &wizard, const std::shared_ptr<OpenedWorkbook> &workbook,
                             const std::optional<QString> &failure) {
                          wizard.finishSheetList(path, workbook, failure);
                      });
}

// A workbook's parts may take a while to parse: its sheets are listed on a worker, as its sheet
// is read, with the busy state over the window.
template <class Read, class Finish> void ImportWizard::startWorkbookRead(Read read, Finish finish)
{
    // Set before the thread starts, so that choosing a file, pressing next or closing the window
    // from now on is held until the read ends instead of starting a second one.
    readingWorkbook_ = true;
    ShowBusyState(this, true, WaitTextLoading);
    // Becomes null when the wizard is destroyed. It is tested inside the posted closure, on the
    // main thread, where widgets are also destroyed, so a late result is simply dropped.
    QPointer<ImportWizard> self(this);
    StartBackgroundThread([self, read = std::move(read), finish = std::move(finish)] {
        // A failed read still hands this default value to `finish`, for example a null workbook,
        // so `finish` must look at `failure` before using the result.
        decltype(read()) result{};
        std::optional<QString> failure;
        try {
            result = read();
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        }
        // `finish` runs on the main thread and may therefore change widgets. It is skipped when
        // endWorkbookRead has closed the window.
        PostToMainThread([self, finish, result = std::move(result), failure] {
            if (self && self->endWorkbookRead())
                finish(*self, result, failure);
        });
    });
}

// Returns whether the result is still wanted. The reading flag must be cleared before reject() is
// called, or reject() would take the read as still running and put the close off again.
bool ImportWizard::endWorkbookRead()
{
    readingWorkbook_ = false;
    // A run may still be going on, as the operator can step back from the result page and choose
    // another file. The busy state then belongs to the run and is taken down by setBusy.
    if (!running_)
        ShowBusyState(this, false, QString());
    if (!std::exchange(closeAfterRead_, false))
        return true;
    nextAfterRead_ = false;
    reject();
    return false;
}

void ImportWizard::finishSheetList(const QString &path,
                                   const std::shared_ptr<OpenedWorkbook> &workbook,
                                   const std::optional<QString> &failure)
{
    if (path == fileEdit_->text()) {
        // Set for a refused file too; otherwise goOnAfterRead would take it as not yet listed and
        // read it again.
        listedPath_ = path;
        if (failure) {
            refusal_ = *failure;
            // A next press held during the listing is dropped, since there is no new sheet to go
            // on with.
            nextAfterRead_ = false;
            showRefusal();
            return;
        }
        workbook_ = workbook;
        workbookPath_ = path;
        refusal_.clear();
        const QStringList &sheets = workbook->sheetNames();
        sheetBox_->clear();
        sheetBox_->addItems(sheets);
        if (!sheets.isEmpty())
            sheetBox_->setCurrentIndex(0);
        sheetBox_->setFocus();
    }
    goOnAfterRead();
}

// The reason is kept in refusal_ so that prepareMapping can repeat it when next is pressed with
// the refused file still named.
void ImportWizard::showRefusal()
{
    ShowHint(this, QStringLiteral("您要导入的文件错误，请重新选择！详细信息：") + refusal_);
}

// Settles what was asked for during a read. A changed file is listed first, and a held next press
// survives that listing because the second condition is not evaluated; it is then carried out when
// the new sheets arrive. With the file unchanged, a held press reads the sheet now selected.
void ImportWizard::goOnAfterRead()
{
    if (listedPath_ != fileEdit_->text())
        listSheets();
    else if (std::exchange(nextAfterRead_, false) && step() == 1)
        prepareMapping();
}

// Changes only the page: a running import goes on, and its lists and progress keep being updated.
void ImportWizard::goBack()
{
    if (step() > 1)
        showStep(step() - 1);
}

void ImportWizard::goNext()
{
    // The wait box's X gives 下一步 back while the workbook is read (its sheets listed or a sheet
    // read): it shows the wait box again, and the wizard goes on as soon as the read has ended
    // (with the sheet chosen now).
    if (readingWorkbook_) {
        nextAfterRead_ = true;
        ShowBusyState(this, true, WaitTextLoading);
        return;
    }
    if (step() == 1)
        prepareMapping();
    else if (step() == 2)
        startImport();
}

// Checks the choices from the file to the sheet, stopping at the first that fails, then starts the
// read. Step 2 is shown by finishSheetRead, not here, so a failed read leaves the wizard at step
// 1.
void ImportWizard::prepareMapping()
{
    const QString path = fileEdit_->text();
    if (path.isEmpty()) {
        ShowHint(this, QStringLiteral("请选择您要导入的文件！"));
        fileEdit_->setFocus();
        return;
    }
    // The file may have been moved or deleted since it was chosen.
    if (!QFileInfo::exists(path)) {
        ShowHint(this, QStringLiteral("您要导入的文件不存在，请重新选择！"));
        fileEdit_->setFocus();
        return;
    }
    // The file named was refused: the sheets listed belong to the workbook chosen before it.
    if (path != workbookPath_) {
        showRefusal();
        fileEdit_->setFocus();
        return;
    }
    const QString sheetName = sheetBox_->currentText();
    if (sheetName.isEmpty()) {
        ShowHint(this, QStringLiteral("请选择您要导入的工作表！"));
        sheetBox_->setFocus();
        return;
    }
    // A large sheet takes seconds to read: the window keeps painting under the busy state. The
    // read goes through the workbook the listing opened, whose parts it does not parse again.
    startWorkbookRead(
        [workbook = workbook_, sheetName, read = ReadSheet] { return read(*workbook, sheetName); },
        [path, sheetName](ImportWizard &wizard, const SheetTable &sheet,
                          const std::optional<QString> &failure) {
            // The path and sheet name the read began with go along, to be compared with the
            // choices at its end.
            wizard.finishSheetRead(path, sheetName, sheet, failure);
        });
}

void ImportWizard::finishSheetRead(const QString &path, const QString &sheetName,
                                   const SheetTable &sheet, const std::optional<QString> &failure)
{
    // The wait box's X gives the window back during the read: a workbook or sheet chosen
    // meanwhile is read by the next 下一步 (at once when it was pressed meanwhile), and step 2
    // never shows the columns of another.
    if (path != fileEdit_->text() || sheetName != sheetBox_->currentText())
        return goOnAfterRead();
    // A press repeated while this same sheet was being read is answered by this result. Left set,
    // it would move the wizard on by itself after some later listing.
    nextAfterRead_ = false;
    if (failure) {
        ShowHint(this, QStringLiteral("无法读取工作表，请重新选择！详细信息：") + *failure);
        return;
    }
    // Stored before showMapping, which takes the column names from it. A run in progress is not
    // affected, as it works on its own copy.
    sheet_ = sheet;
    showMapping();
    showStep(2);
}

void ImportWizard::showMapping()
{
    const FieldMapping mapping = BuildMapping(kind_, sheet_.columns);
    // Going through zero rows removes the old cells with their combo boxes, so no choice from the
    // former sheet is carried over.
    mappingGrid_->setRowCount(0);
    mappingGrid_->setRowCount(int(mapping.size()));
    for (int line = 0; line < mapping.size(); ++line) {
        mappingGrid_->setItem(line, 0, new QTableWidgetItem(mapping[line].key));
        auto *choice = new QComboBox;
        // The blank entry at index 0 stands for no column, and setMappingColumn relies on it being
        // first.
        choice->addItem(QString());
        choice->addItems(sheet_.columns);
        choice->setMaxVisibleItems(20);
        // A name that is not among the entries changes nothing, so the blank one stays selected.
        // With columns A and B, a proposed B selects index 2.
        choice->setCurrentText(mapping[line].column);
        mappingGrid_->setCellWidget(line, 1, choice);
    }
}

// Lines come back in grid order with the key from the first cell; an empty column name means that
// the field is unmatched.
FieldMapping ImportWizard::mapping() const
{
    FieldMapping mapping;
    for (int line = 0; line < mappingGrid_->rowCount(); ++line) {
        const auto *choice = qobject_cast<QComboBox *>(mappingGrid_->cellWidget(line, 1));
        mapping.push_back(
            {mappingGrid_->item(line, 0)->text(), choice ? choice->currentText() : QString()});
    }
    return mapping;
}

// A line without a combo box is ignored, including -1, the row reported when no cell is current. A
// column that is not found gives -1 from findText, which max turns into 0, the blank entry.
void ImportWizard::setMappingColumn(int line, const QString &column)
{
    if (auto *choice = qobject_cast<QComboBox *>(mappingGrid_->cellWidget(line, 1)))
        choice->setCurrentIndex(std::max(0, choice->findText(column)));
}

void ImportWizard::startImport()
{
    if (running_) { // the wait box's X lets the operator back to 下一步 while the run goes on
        showStep(3);
        return;
    }
    const FieldMapping mapping = this->mapping();
    // Checked before the lists are cleared, so an incomplete mapping leaves the results of an
    // earlier run in place.
    if (!RequiredLinesFilled(mapping)) {
        ShowHint(this, QStringLiteral("带*号的为必选字段，请重新选择！"));
        return;
    }
    successList_->clear();
    failureList_->clear();
    showStep(3);
    // Set before the worker starts: from here reject() keeps the window open, and another press of
    // next only returns to the result page.
    running_ = true;
    setBusy(true);
    // The maximum is the row count, against which showReports sets the rows done. A sheet with no
    // rows gives the range 0 to 0, which Qt shows as a busy indicator.
    progressBar_->setRange(0, sheet_.rowCount());
    progressBar_->setValue(0);
    progressBar_->show();
    // Each run gets its own queue, so reports of two runs cannot mix. The worker shares ownership,
    // which keeps the queue alive even if the wizard goes first.
    reports_ = std::make_shared<ImportReportQueue>();
    reportTimer_->start();
    ImportContext context{OperatorName, AllowNegativeTotal, NumberDisplaySettings.point_amt};
    QPointer<ImportWizard> self(this);
    // Mapping and sheet are captured by value because the operator may step back and load another
    // sheet, replacing sheet_ and the grid, while the run is going on.
    StartBackgroundThread(
        [self, kind = kind_, mapping, sheet = sheet_, context, reports = reports_] {
            const ImportRunOutcome outcome =
                RunImport(kind, mapping, sheet, context, reports->reporter());
            PostToMainThread([self, error = outcome.unexpectedError] {
                if (self)
                    self->finishRun(error);
            });
        });
}

// Switching off leaves the busy state up while a workbook is still being read; endWorkbookRead
// takes it down later. The lists follow the run alone and are unfrozen either way.
void ImportWizard::setBusy(bool on)
{
    if (on || !readingWorkbook_)
        ShowBusyState(this, on, on ? WaitTextSaving : QString());
    successList_->setFrozen(on);
    failureList_->setFrozen(on);
}

// Called by the timer during a run and once more by finishRun. Lines are appended batch by batch,
// while rowsDone is a running total, so it is set rather than added.
void ImportWizard::showReports()
{
    if (!reports_)
        return;
    const ImportReportQueue::Batch batch = reports_->take();
    // One insertion per list and batch.
    if (!batch.successLines.isEmpty())
        successList_->addItems(batch.successLines);
    if (!batch.failureLines.isEmpty())
        failureList_->addItems(batch.failureLines);
    progressBar_->setValue(batch.rowsDone);
}

void ImportWizard::finishRun(const QString &unexpectedError)
{
    // The order matters: with the timer stopped, one last take brings in the lines reported since
    // the last tick, and only then is the queue released. Releasing it first would lose them.
    reportTimer_->stop();
    showReports();
    reports_.reset();
    progressBar_->setValue(0);
    progressBar_->hide();
    setBusy(false);
    // Cleared before the hint is shown, so the window can be closed or a new import started once
    // the message is up.
    running_ = false;
    if (!unexpectedError.isEmpty())
        ShowHint(this,
                 QStringLiteral("导入过程中发生错误，导入已中止！详细信息：") + unexpectedError);
}

void ImportWizard::exportSuccessList()
{
    exportList(successList_, QStringLiteral("InSuccessInfo.txt"));
}

void ImportWizard::exportFailureList()
{
    exportList(failureList_, QStringLiteral("InErrorInfo.txt"));
}

// Does nothing for an empty list, so no empty file is written or opened. The file always goes to
// the program folder under the given name.
void ImportWizard::exportList(QListWidget *list, const QString &fileName)
{
    if (list->count() == 0)
        return;
    QByteArray bytes;
    for (int i = 0; i < list->count(); ++i)
        bytes += TextToAnsi(list->item(i)->text() + QStringLiteral("\r\r\n"));
    const QString path = AppFolder + u'/' + fileName;
    // The rows of the workbook, kept in the program folder: private.
    const QString failure = WriteWholeFile(path, bytes, {.access = FileAccess::Private});
    // An empty string means that the write succeeded. On failure the document is not opened, as
    // what lies at that path may not be this export.
    if (!failure.isEmpty()) {
        ShowHint(
            this,
            QStringLiteral("无法写入文件“%1”：%2").arg(QDir::toNativeSeparators(path), failure));
        return;
    }
    if (openDocument_)
        openDocument_(path);
}

void ImportWizard::openTemplate()
{
    const QString path = TemplatePath(kind_);
    if (!QFileInfo::exists(path)) {
        ShowHint(this, QStringLiteral("导入模板不存在！"));
        return;
    }
    if (openDocument_)
        openDocument_(path);
}

// Handles clicks on the two link labels and the clearing keys of the mapping grid. Returning true
// ends the event there; everything else goes on to QDialog.
bool ImportWizard::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == templateLink_) {
            openTemplate();
            return true;
        }
        if (watched->objectName() == QLatin1String("siteLink")) {
            if (openDocument_)
                openDocument_(MakerSiteAddress);
            return true;
        }
    }
    if (watched == mappingGrid_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Backspace) {
            // With no current row this passes -1, which setMappingColumn ignores; the key is
            // consumed all the same.
            setMappingColumn(mappingGrid_->currentRow(), QString());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Escape and the title bar's close box end up here as well as the exit button, so the conditions
// below hold for every one of these ways to close. A run is tested before a read: a close during a
// run is ignored, not remembered.
void ImportWizard::reject()
{
    // The import cannot be cancelled: the window stays until its run has ended. A close pressed
    // while the workbook is read (the wait box's X gives 退出 back; the title bar's close box is
    // always there) shows the wait box again, as 下一步 does, and the window closes as soon as
    // the read has ended.
    if (running_)
        return;
    if (readingWorkbook_) {
        closeAfterRead_ = true;
        ShowBusyState(this, true, WaitTextLoading);
        return;
    }
    QDialog::reject();
}
