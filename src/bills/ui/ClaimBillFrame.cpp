/*
 * Runs the entry window of a claim bill: a header of pickers, a grid of lines and an amount
 * footer. InitBillFrame starts two workers, one for the header and one for the lines. Their
 * results come back as steps on the main thread, which fill what the clerk has not changed
 * meanwhile. Steps of an overtaken load are dropped by comparing generation_. The two steps may
 * end in either order; the last one takes the snapshot of header and lines that the bill started
 * with. While the lines load, setBusy first leaves the fields usable, then covers the window and
 * holds input until the work ends.
 */
#include "bills/ui/ClaimBillFrame.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "bills/BillCopy.h"
#include "bills/ui/ClaimLinesGrid.h"
#include "common/Clock.h"
#include "common/Closures.h"
#include "common/DisplayFormats.h"
#include "common/Globals.h"
#include "common/Rights.h"
#include "common/WaitOverlay.h"
#include "common/ui/BusyState.h"
#include "common/ui/FormRoutines.h"
#include "common/ui/HeldInput.h"
#include "common/ui/WaitBox.h"
#include "data/BillAmounts.h"
#include "data/DataAccess.h"
#include "data/LabelConfig.h"
#include "data/ProvisionalBillNumber.h"
#include "data/ui/LabelCaptions.h"
#include "grids/GridColumns.h"
#include "grids/GridLayout.h"
#include "grids/ui/OneColumnPicker.h"
#include "grids/ui/PickerBox.h"
#include "grids/ui/ReadFailureBox.h"
#include "grids/ui/TwoColumnPicker.h"

// The frame asks these hooks what it can offer: InitBillFrame disables printing while printBill is
// empty and the attachments button while editAttachments is empty.
ClaimFrameHooks ClaimHooks;

namespace
{

QLabel *fieldLabel(const QString &caption, QWidget *parent)
{
    auto *label = new QLabel(caption, parent);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// A range of 0 to 0 makes Qt draw a moving bar without a percentage. The bar keeps its space while
// hidden, so the header grid does not shift when a load starts or ends.
QProgressBar *activityIndicator(QWidget *parent)
{
    auto *bar = new QProgressBar(parent);
    bar->setRange(0, 0);
    bar->setTextVisible(false);
    bar->setFixedSize(40, 10);
    QSizePolicy policy = bar->sizePolicy();
    policy.setRetainSizeWhenHidden(true);
    bar->setSizePolicy(policy);
    bar->hide();
    return bar;
}

QPushButton *button(const QString &caption, const char *name, QWidget *parent)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    return b;
}

// Both colour roles are set because labels draw with WindowText and line edits with Text, so one
// function serves both kinds. Ungreying takes the application's present colours, not those the
// widget had before.
void greyText(QWidget *w, bool grey)
{
    QPalette p = w->palette();
    p.setColor(QPalette::WindowText,
               grey ? QColor(128, 128, 128) : QApplication::palette().color(QPalette::WindowText));
    p.setColor(QPalette::Text,
               grey ? QColor(128, 128, 128) : QApplication::palette().color(QPalette::Text));
    w->setPalette(p);
}

// Joins a column and an integer key into a filter, for example "saleid" and 12 into "saleid=12".
// The key is an int, so its text needs no quoting.
QString queryCondition(const char *column, int key)
{
    return QString::fromLatin1(column) + "=" + QString::number(key);
}

} // namespace

// Called inside the pool job of startLinesWorker, so a replacement must not touch widgets and must
// be set before a load starts.
std::function<GridLayout(const QString &)> ClaimBillFrame::ReadLinesLayout =
    [](const QString &gridName) { return LoadGridColumnConfig(gridName); };
// Also called on a worker thread. An empty result means that no number could be had, and
// fillNewBill then leaves the header boxes as they were.
std::function<QString()> ClaimBillFrame::ReadNextBillNumber = FetchNextBillNumber;

QString AmountBoxText(double value)
{
    return FormatNumberByPattern(value, DisplayFormatByDecimals(NumberKindAmount));
}

ClaimBillFrame::ClaimBillFrame(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("ClaimBillFrame"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(2);
    buildHeader();
    buildLinesPanel();
    buildFooter();
    wireCommands();
    // Bridges the time between the start of a load and its cover. The text is read from busyText_
    // when the timer fires, so a setBusy call made during the wait still decides what is shown.
    busyDelay_ = new QTimer(this);
    busyDelay_->setSingleShot(true);
    connect(busyDelay_, &QTimer::timeout, this, [this] { showBusyOverlays(busyText_); });
    loadInput_ = new BusyInputFilter(
        [this](QWidget *field) {
            // Remembers the last field used while input still reaches the fields, for
            // focusAfterLoad to return to. Once input is held, the field stays as it was.
            if (!holdingInput_)
                typedField_ = field;
        },
        [this](QWidget *, QEvent *event) {
            // A release begins no hold (its press came before, and the window took it), nor
            // does the wheel, which is not kept.
            const QEvent::Type type = event->type();
            const bool beginsNoHold = type == QEvent::KeyRelease ||
                                      type == QEvent::MouseButtonRelease || type == QEvent::Wheel;
            return (holdingInput_ || !beginsNoHold) && holdInputWhileBusy(event);
        });
    loadInput_->setParent(this);

    // The line's amount is worked out before the post and the bill's balance after it, so the
    // balance is taken from the new amount. Deleting a line changes only the balance.
    lines_.beforePost = [this](int row) {
        ComputeLineAmount(lines_, row, NumberDisplaySettings.point_amt);
    };
    lines_.afterPost = [this](int) { RecalcBillBalance(); };
    lines_.afterDelete = [this] { RecalcBillBalance(); };
    pickerLines_.postStep = [this](int line) { lines_.post(line); };
    // The pickers reach the grid through these two functions: -1 means that no line is current,
    // and setting a line keeps the current column.
    pickerLines_.currentLineSource = [this] {
        const QModelIndex current = linesView->currentIndex();
        return current.isValid() ? current.row() : -1;
    };
    pickerLines_.currentLineSink = [this](int line) {
        // An invalid index has column -1, so without a current cell the first column is taken.
        const int column = qMax(0, linesView->currentIndex().column());
        linesView->setCurrentIndex(linesModel->index(line, column));
    };

    for (QLineEdit *box : {loanEdit, refundEdit, extraPayEdit})
        setAmountBox(box, 0);
    // The captions do not depend on the bill, so they are loaded once for the frame and not again
    // by InitBillFrame.
    startLabelWorker();
}

ClaimBillFrame::~ClaimBillFrame()
{
    // The amount boxes lose the focus while they are destroyed: their handlers must not run
    // then.
    DisconnectChildrenFrom(this);
    // The workers' steps are dropped once the frame is gone; its busy state goes with it.
    delete busyBox_.data();
    delete busyCover_.data();
    // The callbacks capture this frame and work on its widgets, so a post or a delete during
    // teardown must not reach them.
    lines_.beforePost = nullptr;
    lines_.afterPost = nullptr;
    lines_.afterDelete = nullptr;
}

// The busy cursor, the cover and the held input apply to this widget. With a parent they take in
// what stands around the frame too, such as its buttons; without one they stop at the frame
// itself.
QWidget *ClaimBillFrame::hostWindow() const
{
    return parentWidget() ? parentWidget() : const_cast<ClaimBillFrame *>(this);
}

// --- layout ---

void ClaimBillFrame::buildHeader()
{
    titleLabel = new QLabel(QStringLiteral("费用报销单"), this);
    titleLabel->setObjectName(QStringLiteral("LB_BillTitle"));
    titleLabel->setAlignment(Qt::AlignCenter);
    QFont titleFont(QStringLiteral("KaiTi"));
    titleFont.setPixelSize(35);
    titleFont.setBold(true);
    titleFont.setUnderline(true);
    titleLabel->setFont(titleFont);
    titleLabel->setFixedHeight(70);
    layout()->addWidget(titleLabel);

    headerGrid = new QWidget(this);
    headerGrid->setObjectName(QStringLiteral("headerGrid"));
    auto *grid = new QGridLayout(headerGrid);
    grid->setContentsMargins(0, 0, 0, 0);
    // Label columns are even and take 7 parts, field columns are odd and take 17, and the ninth
    // takes 4 as a margin. The footer uses the same figures, so its amounts line up with the
    // header fields.
    for (int c = 0; c < 9; ++c)
        grid->setColumnStretch(c, c == 8 ? 4 : (c % 2 == 0 ? 7 : 17));

    // Two bars, because the captions and the bill's header come from separate workers that end at
    // different times.
    labelIndicator = activityIndicator(headerGrid);
    headerIndicator = activityIndicator(headerGrid);
    grid->addWidget(labelIndicator, 0, 0);
    grid->addWidget(headerIndicator, 0, 1, Qt::AlignLeft);

    billDateEdit = new QDateEdit(headerGrid);
    billDateEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    billDateEdit->setCalendarPopup(true);
    billCodeEdit = new QLineEdit(headerGrid);
    billCodeEdit->setMaxLength(50);
    issuerEdit = new QLineEdit(headerGrid);
    issuerEdit->setReadOnly(true);
    supervisorBox = new PickerBox(headerGrid);
    accountantBox = new PickerBox(headerGrid);
    cashierBox = new PickerBox(headerGrid);
    claimantBox = new PickerBox(headerGrid);
    departmentBox = new PickerBox(headerGrid);
    adviceBox = new PickerBox(headerGrid);
    paymentBox = new PickerBox(headerGrid);
    remarkBox = new QComboBox(headerGrid);
    remarkBox->setEditable(true);
    remarkBox->lineEdit()->setMaxLength(255);
    // Enter in the box must not add the typed remark to the choices, which come from the database.
    remarkBox->setInsertPolicy(QComboBox::NoInsert);

    // One label with its box. The label is given by the address of the frame's member, since it is
    // made only in the loop below; row and column are the label's, and the box goes one column to
    // the right.
    struct Cell {
        QLabel **label;
        const char *caption;
        QWidget *box;
        int row, column;
    };
    // The box pointers are copied here, so the boxes must exist before this table. The bill
    // number, for instance, gets its label in row 1, column 4 and its edit in column 5.
    const Cell cells[] = {
        {&billDateLabel, "开单日期：", billDateEdit, 1, 2},
        {&billCodeLabel, "单据编号：", billCodeEdit, 1, 4},
        {&issuerLabel, "开单人：", issuerEdit, 1, 6},
        {&supervisorLabel, "主管：", supervisorBox, 2, 0},
        {&accountantLabel, "会计：", accountantBox, 2, 2},
        {&cashierLabel, "出纳：", cashierBox, 2, 4},
        {&claimantLabel, "报销人：", claimantBox, 2, 6},
        {&departmentLabel, "业务部门：", departmentBox, 3, 0},
        {&adviceLabel, "审批意见：", adviceBox, 3, 2},
        {&paymentLabel, "支付方式：", paymentBox, 3, 4},
        {&remarkLabel, "备注：", remarkBox, 3, 6},
    };
    for (const Cell &c : cells) {
        *c.label = fieldLabel(QString::fromUtf8(c.caption), headerGrid);
        grid->addWidget(*c.label, c.row, c.column);
        grid->addWidget(c.box, c.row, c.column + 1);
        c.box->installEventFilter(this);
    }
    billCodeLabel->setObjectName(QStringLiteral("billCodeLabel"));
    for (QWidget *w : {static_cast<QWidget *>(billCodeLabel), static_cast<QWidget *>(issuerLabel),
                       static_cast<QWidget *>(billCodeEdit), static_cast<QWidget *>(issuerEdit)})
        greyText(w, true);
    layout()->addWidget(headerGrid);

    oneColumnPicker = new OneColumnPicker(this);
    twoColumnPicker = new TwoColumnPicker(this);
    // The four staff boxes share one picker and one table and differ only in the role condition:
    // the accountant's box, for instance, lists the staff with kj_flag=1.
    const QList<QPair<PickerBox *, const char *>> staffBoxes = {{supervisorBox, "zg_flag=1"},
                                                                {accountantBox, "kj_flag=1"},
                                                                {cashierBox, "sk_flag=1"},
                                                                {claimantBox, "ywy_flag=1"}};
    for (const auto &[box, role] : staffBoxes)
        twoColumnPicker->attach(box, {QStringLiteral("aa_staff"), QStringLiteral("staffid"),
                                      StaffPickerFields, QString::fromLatin1(role)});
    oneColumnPicker->attach(departmentBox,
                            {QStringLiteral("aa_department"), QStringLiteral("departmentid")});
    oneColumnPicker->attach(adviceBox, {QStringLiteral("aa_advice"), QStringLiteral("adviceid")});
    oneColumnPicker->attach(paymentBox,
                            {QStringLiteral("aa_chargetype"), QStringLiteral("chargetypeid")});

    auto *line = new QFrame(this);
    line->setFrameShape(QFrame::HLine);
    layout()->addWidget(line);
}

void ClaimBillFrame::buildLinesPanel()
{
    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    addLineButton = button(QStringLiteral("添加(&A)"), "addLineButton", bar);
    deleteLineButton = button(QStringLiteral("删除(&D)"), "deleteLineButton", bar);
    moreButton = button(QStringLiteral("更多"), "moreButton", bar);
    attachmentsButton = button(QStringLiteral("图文管理"), "attachmentsButton", bar);
    row->addWidget(addLineButton);
    row->addWidget(deleteLineButton);
    row->addWidget(moreButton);
    row->addStretch();
    row->addWidget(attachmentsButton);
    layout()->addWidget(bar);

    lineMenu = new QMenu(this);
    configureColumnsAction = lineMenu->addAction(QStringLiteral("表格列配置"));
    lineMenu->addSeparator();
    addLineAction = lineMenu->addAction(QStringLiteral("新增一行"));
    addLineAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+A")));
    insertLineAction = lineMenu->addAction(QStringLiteral("插入一行"));
    insertLineAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+I")));
    deleteLineAction = lineMenu->addAction(QStringLiteral("删除一行"));
    deleteLineAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+D")));
    deleteAllLinesAction = lineMenu->addAction(QStringLiteral("删除全部行"));
    deleteAllLinesAction->setShortcut(QKeySequence(QStringLiteral("Ctrl+Alt+D")));
    lineMenu->addSeparator();
    batchPickAction = lineMenu->addAction(QStringLiteral("批量选择项目"));
    batchPickAction->setShortcut(QKeySequence(Qt::Key_F2));
    lineMenu->addSeparator();
    exportLinesAction = lineMenu->addAction(QStringLiteral("导出明细到文件"));
    // The actions are added to the frame as well as to the menu, so that their shortcuts work
    // while the menu is closed. The context limits them to the time when the focus is in the frame
    // or one of its children.
    for (QAction *a : lineMenu->actions()) {
        a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(a);
    }

    linesView = new ClaimLinesView(this);
    linesView->setObjectName(QStringLiteral("linesView"));
    // The model works on the frame's own table through a pointer and keeps no copy, so the grid,
    // the pickers and the balance all see the same rows.
    linesModel = new ClaimLinesModel(&lines_, linesView);
    linesDelegate = new ClaimLineDelegate(linesModel, linesView);
    linesView->setModel(linesModel);
    linesView->setItemDelegate(linesDelegate);
    linesView->setEmptyText(EmptyListText);
    linesView->setContextMenuPolicy(Qt::CustomContextMenu);
    linesFooter = new ClaimLinesFooter(linesView, linesModel, this);
    layout()->addWidget(linesView);
    layout()->addWidget(linesFooter);
}

void ClaimBillFrame::buildFooter()
{
    auto *amounts = new QWidget(this);
    auto *grid = new QGridLayout(amounts);
    grid->setContentsMargins(0, 6, 0, 6);
    for (int c = 0; c < 9; ++c)
        grid->setColumnStretch(c, c == 8 ? 4 : (c % 2 == 0 ? 7 : 17));
    loanEdit = new QLineEdit(amounts);
    refundEdit = new QLineEdit(amounts);
    extraPayEdit = new QLineEdit(amounts);
    grid->addWidget(fieldLabel(QStringLiteral("借款金额："), amounts), 0, 0);
    grid->addWidget(loanEdit, 0, 1);
    grid->addWidget(fieldLabel(QStringLiteral("应退金额："), amounts), 0, 2);
    grid->addWidget(refundEdit, 0, 3);
    grid->addWidget(fieldLabel(QStringLiteral("应补金额："), amounts), 0, 4);
    grid->addWidget(extraPayEdit, 0, 5);
    capitalsLabel = new QLabel(amounts);
    capitalsLabel->setObjectName(QStringLiteral("LB_FixedCapitals"));
    // Spans the last three columns, 6 to 8, because an amount in words needs more room than one
    // field.
    grid->addWidget(capitalsLabel, 0, 6, 1, 3);
    for (QLineEdit *box : {loanEdit, refundEdit, extraPayEdit}) {
        box->setAlignment(Qt::AlignRight);
        box->installEventFilter(this);
    }
    layout()->addWidget(amounts);

    auto *bar = new QWidget(this);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    printStyleLabel = new QLabel(QStringLiteral("打印样式："), bar);
    printStyleBox = new QComboBox(bar);
    printStyleBox->setMaxVisibleItems(50);
    printStyleBox->setMinimumWidth(200);
    printCheck = new QCheckBox(QStringLiteral("打印单据"), bar);
    newBillButton = button(QStringLiteral("新单(&N)"), "newBillButton", bar);
    saveButton = button(QStringLiteral("保存(&S)"), "saveButton", bar);
    exitButton = button(QStringLiteral("退出(&C)"), "exitButton", bar);
    // 新单 asks, then starts a load that replaces the running one: its click counts while the
    // lines load.
    MarkStartsLoad(newBillButton);
    row->addWidget(printStyleLabel);
    row->addWidget(printStyleBox);
    row->addStretch();
    row->addWidget(printCheck);
    row->addWidget(newBillButton);
    row->addWidget(saveButton);
    row->addWidget(exitButton);
    layout()->addWidget(bar);
}

// The style box follows the width of the supervisor box but does not go below 200: a supervisor
// box of 260 gives 260, one of 150 gives 200.
void ClaimBillFrame::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    printStyleBox->setFixedWidth(qMax(200, supervisorBox->width()));
}

// --- initialisation ---

void ClaimBillFrame::InitBillFrame()
{
    // Each initialisation gets its own number, which its workers carry back with their results. If
    // a bill is opened while load 4 runs, this becomes 5, and the steps that arrive with 4 return
    // at once without touching the new bill.
    const int generation = ++generation_;
    // Printing needs both the right and a print hook. Where either is missing the tick is also
    // removed, so that a disabled box does not still ask for a print.
    const bool printAvailable = bool(ClaimHooks.printBill);
    if (HasRight(QStringLiteral("0100707")) && printAvailable) {
        printCheck->setEnabled(true);
        printCheck->setChecked(OperatorDefaultPrint);
    } else {
        printCheck->setEnabled(false);
        printCheck->setChecked(false);
    }
    printStyleBox->setEnabled(printAvailable);
    billDateEdit->setEnabled(BillDateEditable);
    greyText(billDateLabel, !BillDateEditable);
    billCodeEdit->setReadOnly(!BillCodeEditable);
    greyText(billCodeEdit, !BillCodeEditable);
    greyText(billCodeLabel, !BillCodeEditable);
    attachmentsButton->setEnabled(bool(ClaimHooks.editAttachments));

    // The copy sources serve this one initialisation of a new bill, and never a stored bill.
    int copyHeaderId = 0;
    int copyLinesId = 0;
    // noteLoadEnded counts this down. Steps of an older generation return before they reach it, so
    // they cannot use up the count of the new load.
    loadsPending_ = 2; // the header and the lines
    billStarted_ = false;
    // Taken before the workers start, as the values from before the load. noteLoadEnded goes back
    // to them for the fields that the clerk changed while it ran.
    headerAtLoad_ = headerInput();
    changedAtLoad_.clear();
    // The copy sources are moved to locals before they are zeroed, so a second initialisation
    // makes an empty new bill instead of repeating the copy.
    if (BillMode == 0) {
        copyHeaderId = CopySourceBillId;
        copyLinesId = CopySourceLinesBillId;
        CopySourceBillId = 0;
        CopySourceLinesBillId = 0;
        SaleId = 0;
        startNewBillWorker(generation, copyHeaderId);
    } else {
        startHeaderWorker(generation);
    }
    // Must come after the branch above, which sets SaleId to 0 for a new bill; otherwise the lines
    // of the bill shown before would be read.
    startLinesWorker(generation, SaleId, copyLinesId, true);
    attachments_.close();
}

void ClaimBillFrame::startLabelWorker()
{
    labelIndicator->show();
    // The worker holds only this guarded pointer, which turns null when the frame is destroyed.
    // The other workers follow the same pattern: they read into locals and leave the widgets to
    // the step on the main thread.
    const QPointer<ClaimBillFrame> self(this);
    StartOnKeptPool([self] {
        MemTable config = LoadLabelConfig(ClaimHeaderLabelGrid);
        WindowStep1<MemTable>(self, &ClaimBillFrame::applyLabelConfig, std::move(config))
            .Synchronize();
    });
}

// Carries no generation number, since the captions are right for whichever bill is shown when they
// arrive.
void ClaimBillFrame::applyLabelConfig(MemTable config)
{
    ApplyLabelCaptions(headerGrid, config);
    labelIndicator->hide();
}

void ClaimBillFrame::startHeaderWorker(int generation)
{
    headerIndicator->show();
    const QPointer<ClaimBillFrame> self(this);
    // Copied on the main thread, because the member may change while the worker runs.
    const int saleId = SaleId;
    StartOnKeptPool([self, generation, saleId] {
        MemTable stored;
        const ReadFailure failure = OpenQueryIntoTable(
            stored, QStringLiteral("ss_sale a"), QStringLiteral("*"), QStringLiteral("saleid asc"),
            QString(), queryCondition("saleid", saleId));
        WindowStep3<int, MemTable, ReadFailure>(self, &ClaimBillFrame::fillBillHeader, generation,
                                                std::move(stored), failure)
            .Synchronize();
    });
}

void ClaimBillFrame::fillBillHeader(int generation, MemTable stored, ReadFailure failure)
{
    // The indicator is left alone here: the newer load has shown it again and will hide it itself.
    if (generation != generation_)
        return;
    headerIndicator->hide();
    if (BillMode == 0)
        return;
    // Has to run before the first box is filled; afterwards a loaded value could not be told from
    // one the clerk typed.
    noteChangesWhileLoading();
    storedHeader_ = stored;
    if (stored.rowCount() > 0) {
        // Lowered only while the boxes are filled. The stored date is cut to its first 10
        // characters, the length of yyyy-MM-dd, so that a time behind it does not spoil the
        // parsing.
        headerReady_ = false;
        if (!changedWhileLoading(billDateEdit))
            billDateEdit->setDate(
                QDate::fromString(stored.text(0, "billdate").left(10), "yyyy-MM-dd"));
        if (!changedWhileLoading(billCodeEdit))
            billCodeEdit->setText(stored.text(0, "billcode"));
        if (!changedWhileLoading(issuerEdit))
            issuerEdit->setText(stored.text(0, "op_name"));
        // The choices are set by the stored names with tag 0. The bill thus shows the names it was
        // stored with, even if the staff list has changed since.
        if (!changedWhileLoading(supervisorBox))
            supervisorBox->setChoice(stored.text(0, "zg_name"), 0);
        if (!changedWhileLoading(accountantBox))
            accountantBox->setChoice(stored.text(0, "kj_name"), 0);
        if (!changedWhileLoading(cashierBox))
            cashierBox->setChoice(stored.text(0, "skr_name"), 0);
        if (!changedWhileLoading(claimantBox))
            claimantBox->setChoice(stored.text(0, "ywy_name"), 0);
        if (!changedWhileLoading(departmentBox))
            departmentBox->setChoice(stored.text(0, "department_name"), 0);
        if (!changedWhileLoading(adviceBox))
            adviceBox->setChoice(stored.text(0, "spyj_name"), 0);
        if (!changedWhileLoading(paymentBox))
            paymentBox->setChoice(stored.text(0, "skfs_name"), 0);
        if (!changedWhileLoading(remarkBox))
            remarkBox->setCurrentText(stored.text(0, "m_remark"));
        // The three amounts are shown as stored and not recalculated, so opening a bill does not
        // alter its balance.
        if (!changedWhileLoading(loanEdit))
            setAmountBox(loanEdit, stored.value(0, "jk_amt").toDouble());
        if (!changedWhileLoading(refundEdit))
            setAmountBox(refundEdit, stored.value(0, "yt_amt").toDouble());
        if (!changedWhileLoading(extraPayEdit))
            setAmountBox(extraPayEdit, stored.value(0, "yb_amt").toDouble());
        headerReady_ = true;
    }
    // A bill can be saved only if the frame is not read-only, its header row was found and its
    // state is 0. A failure of the lines locks it in either order: if they ended first it is seen
    // here through linesUnread_, and if they end later showLines locks the bill itself.
    const bool savable = ReadOnlyFlag == 0 && !linesUnread_ && stored.rowCount() > 0 &&
                         stored.intValue(0, "billstate") == 0;
    for (QWidget *w :
         {static_cast<QWidget *>(printStyleLabel), static_cast<QWidget *>(printStyleBox),
          static_cast<QWidget *>(printCheck), static_cast<QWidget *>(newBillButton),
          static_cast<QWidget *>(attachmentsButton)})
        w->hide();
    saveButton->setText(QStringLiteral("保存(&S)"));
    lockBill(!savable);
    takeLoaderFills();
    noteLoadEnded();
    sayReadFailure(failure);
}

// Keeps the first failure and holds it back while the lines load, since a message box would then
// compete with the busy cover. If the header fails first, its text waits here and showLines brings
// it up. The exchange empties the store, so a failure is not said twice.
void ClaimBillFrame::sayReadFailure(const ReadFailure &failure)
{
    if (failure.failed() && !unsaidFailure_.failed())
        unsaidFailure_ = failure;
    if (!linesLoading_)
        ShowReadFailure(this, std::exchange(unsaidFailure_, ReadFailure()));
}

// Exporting the lines is left out of the list, so a locked bill can still be exported.
void ClaimBillFrame::lockBill(bool locked)
{
    saveButton->setEnabled(!locked);
    for (QAction *a : {configureColumnsAction, addLineAction, insertLineAction, deleteLineAction,
                       batchPickAction, deleteAllLinesAction})
        a->setEnabled(!locked);
    addLineButton->setEnabled(!locked);
    deleteLineButton->setEnabled(!locked);
    linesModel->setEditable(!locked);
}

// Reads the number, the print styles and the header to copy in one job, so that fillNewBill can
// fill the header in one go.
void ClaimBillFrame::startNewBillWorker(int generation, int copyHeaderId)
{
    headerIndicator->show();
    const QPointer<ClaimBillFrame> self(this);
    StartOnKeptPool([self, generation, copyHeaderId] {
        NewBillRows rows;
        rows.number = ReadNextBillNumber();
        rows.failure = OpenQueryIntoTable(
            rows.printStyles, QStringLiteral("pr_printcfg"), QStringLiteral("printcfgid,stylename"),
            QStringLiteral("defaultstyle,curno asc"), QString(), QStringLiteral("flag=0"));
        // Set whether or not the read finds a row. A source bill that is gone therefore still
        // counts as a copy and gives empty names, not the operator's defaults.
        if (copyHeaderId > 0) {
            rows.copying = true;
            ReadFailure copied = OpenQueryIntoTable(
                rows.copiedHeader, QStringLiteral("ss_sale a"), QStringLiteral("*"),
                QStringLiteral("saleid asc"), QString(), queryCondition("saleid", copyHeaderId));
            // Only one failure is reported, and that of the print styles comes first.
            if (!rows.failure.failed())
                rows.failure = std::move(copied);
        }
        WindowStep2<int, NewBillRows>(self, &ClaimBillFrame::fillNewBill, generation,
                                      std::move(rows))
            .Synchronize();
    });
}

void ClaimBillFrame::fillNewBill(int generation, NewBillRows rows)
{
    if (generation != generation_)
        return;
    headerIndicator->hide();
    noteChangesWhileLoading();
    // Without a number the header keeps what it showed; the save numbers the bill anyway.
    if (!rows.number.isEmpty())
        fillNewBillHeader(rows.number, rows.printStyles,
                          rows.copying ? &rows.copiedHeader : nullptr);
    takeLoaderFills();
    noteLoadEnded();
    sayReadFailure(rows.failure);
}

// A null copied pointer means a plain new bill. A copy takes the names and the remark of its
// source, but the date, the issuer, the number and the loan amount are those of a new bill. Fields
// that the clerk has already changed are left alone.
void ClaimBillFrame::fillNewBillHeader(const QString &number, const MemTable &printStyles,
                                       const MemTable *copied)
{
    headerReady_ = false;
    if (!changedWhileLoading(billDateEdit))
        billDateEdit->setDate(Today());
    if (!changedWhileLoading(issuerEdit))
        issuerEdit->setText(OperatorName);
    // Each box is set once, to the copied bill's name or else to its default: a box that ends
    // as it was is not drawn again. A bill deleted meanwhile copies empty names.
    const auto choose = [this, copied](PickerBox *box, const char *copiedField, const QString &name,
                                       int tag) {
        if (changedWhileLoading(box))
            return;
        if (copied)
            box->setChoice(copied->text(0, QString::fromLatin1(copiedField)), 0);
        else
            box->setChoice(name, tag);
    };
    // A plain new bill gets the operator's name with the staff key as tag; a copy gets the stored
    // ywy_name with tag 0, since choose passes the tag on only with a default.
    choose(claimantBox, "ywy_name", OperatorName, OperatorStaffId);
    choose(supervisorBox, "zg_name", DefaultSupervisor, 0);
    choose(accountantBox, "kj_name", DefaultAccountant, 0);
    choose(cashierBox, "skr_name", DefaultCashier, 0);
    choose(departmentBox, "department_name", OperatorDepartment, OperatorDepartmentId);
    choose(adviceBox, "spyj_name", QString(), 0);
    choose(paymentBox, "skfs_name", DefaultPaymentMethod, 0);
    if (!changedWhileLoading(remarkBox))
        remarkBox->setCurrentText(copied ? copied->text(0, "m_remark") : QString());
    if (!changedWhileLoading(loanEdit))
        setAmountBox(loanEdit, 0);
    // The lines may have loaded first (a copied bill's): the balance follows them, whichever
    // of the two loaders ends last.
    if (!linesLoading_)
        RecalcBillBalance();
    if (!changedWhileLoading(billCodeEdit))
        billCodeEdit->setText(number);
    // Each item carries its printcfgid as data, so the chosen style is known by key and not by its
    // caption.
    printStyleBox->clear();
    for (int r = 0; r < printStyles.rowCount(); ++r)
        printStyleBox->addItem(printStyles.text(r, "stylename"),
                               printStyles.intValue(r, "printcfgid"));
    // The first style is preselected, so the sort order of the worker's query decides which one
    // that is.
    if (printStyleBox->count() > 0)
        printStyleBox->setCurrentIndex(0);
    headerReady_ = true;
}

// --- lines ---

void ClaimBillFrame::setBusy(bool on, const QString &text, BusyKind kind)
{
    // Cleared only when a busy state begins. A load that starts while another is still shown keeps
    // the field, so the focus can still return to it.
    if (on && !busyShown_)
        typedField_.clear();
    busyShown_ = on;
    FreezeListRows(linesView, on);
    QWidget *host = hostWindow();
    if (!on) {
        // Without this, a load that ends before the delay is over would be followed by a cover
        // with no work left to remove it.
        busyDelay_->stop();
        loadInput_->stop();
        host->unsetCursor();
        delete busyBox_.data();
        delete busyCover_.data();
        // Queued and not called directly: after setBusy returns, showLines still has to set the
        // focus and take the snapshot of the started bill. Held keys replayed earlier would go to
        // the wrong field and count as loaded values.
        if (holdingInput_) // once the code that ends the work has run
            QMetaObject::invokeMethod(this, &ClaimBillFrame::releaseInputAfterBusy,
                                      Qt::QueuedConnection);
        return;
    }
    busyText_ = text;
    // Work covers the window at once; so does a load that follows work whose cover shows.
    if (kind == BusyKind::Work || WaitBoxDelay() <= 0 || busyCover_) {
        showBusyOverlays(text);
        return;
    }
    // A load shows nothing but the busy cursor until the delay has passed; meanwhile the keys
    // and clicks on the frame's fields reach them, and the lines grid takes nothing.
    host->setCursor(Qt::BusyCursor);
    loadInput_->watch(host, BusyKind::Load);
    // A running delay is not restarted. With a delay of 500 ms, a second load that begins after
    // 300 ms is covered 200 ms later, so a chain of short loads cannot put the cover off for good.
    if (!busyDelay_->isActive())
        busyDelay_->start(WaitBoxDelay());
}

// What the clerk types and clicks while the frame works, which the frame cannot take now, is
// meant for after the work (typed ahead of a save or a new bill's load, as a clerk does on a slow
// machine): from the first such input on, the window's input waits, in its order, and goes on
// once the work has ended, as if it came then. Before that, keys for the fields reach them.
bool ClaimBillFrame::holdInputWhileBusy(QEvent *event)
{
    holdingInput_ = true;
    // With an event, the hold begins with that event, and the result tells the filter whether it
    // was taken. Without one, as from showBusyOverlays, it begins with the next input.
    if (event)
        return HoldInputFrom(this, hostWindow(), event);
    HoldInput(this, hostWindow());
    return false;
}

// If new work has begun, the early return leaves holdingInput_ set, so the end of that work queues
// the release again and the input stays in order.
void ClaimBillFrame::releaseInputAfterBusy()
{
    if (busyShown_ || !holdingInput_)
        return; // more work has begun meanwhile (the next bill's load after a save)
    // Lowered before the release, because replayed input can start new work that sets the flag
    // again; clearing it afterwards would lose that hold.
    holdingInput_ = false;
    ReleaseHeldInput(this);
}

// Reached from the delay timer or straight from setBusy, and may run again while the cover shows:
// the two widgets are then reused and only the text changes.
void ClaimBillFrame::showBusyOverlays(const QString &text)
{
    busyDelay_->stop();
    loadInput_->stop(); // the cover takes everything
    holdInputWhileBusy(nullptr);
    QWidget *host = hostWindow();
    if (host->testAttribute(Qt::WA_SetCursor)) // a load's busy cursor: the window takes nothing
        host->setCursor(Qt::WaitCursor);
    // The cover and the panel are separate widgets: the cover lies over the whole host and takes
    // the input, the panel only carries the message.
    if (!busyCover_) {
        busyCover_ = new WaitBox();
        busyCover_->setHost(host);
        busyCover_->setCoverMode(true);
    }
    if (!busyBox_) {
        busyBox_ = new WaitBox();
        busyBox_->setHost(host);
        busyBox_->setCoverMode(false);
        busyBox_->setPanelSize(WaitPanelSize(host->size(), true));
        busyBox_->cancelButton->hide(); // the frame's work ends its busy state itself
    }
    busyBox_->messageLabel->setText(text);
    // The cover is raised first and the panel after it, or the message would lie beneath the
    // cover.
    busyCover_->show();
    busyCover_->raise();
    busyBox_->show();
    busyBox_->raise();
    // Takes the keyboard away from the field that had it, which the cover alone, lying over the
    // fields, would not do.
    busyCover_->setFocus(Qt::OtherFocusReason);
}

// Gives the focus back to the field that the clerk was using during the load, or else to the
// claimant box, where entry begins. It must follow setBusy(false), because until then the cover
// may hold the focus.
void ClaimBillFrame::focusAfterLoad()
{
    QWidget *field = typedField_;
    typedField_.clear();
    // The field may have been hidden, disabled or destroyed since it was remembered, and then the
    // claimant box is used.
    if (field && field->isVisible() && field->isEnabled()) {
        field->setFocus(Qt::OtherFocusReason);
        return;
    }
    claimantBox->setFocus();
    claimantBox->end(false);
}

// With withLines false, only the column layout and the remark choices are read again, and the
// lines in the grid stay as they are.
void ClaimBillFrame::startLinesWorker(int generation, int saleId, int copyLinesId, bool withLines)
{
    // The grid is rebuilt: a cell being edited posts its line first, and none opens till then.
    linesView->commitEdits();
    setBusy(true, WaitTextGridConfig, BusyKind::Load);
    linesLoading_ = true;
    const QPointer<ClaimBillFrame> self(this);
    // Read here and passed by value, so the worker does not read the shared display settings while
    // the main thread may change them.
    const int amountDecimals = NumberDisplaySettings.point_amt;
    StartOnKeptPool([self, generation, saleId, copyLinesId, withLines, amountDecimals] {
        LineRows rows;
        rows.withLines = withLines;
        rows.layout = ReadLinesLayout(ClaimLinesGridName).rows;
        const QString remarkTable = QStringLiteral("aa_remark a");
        const QString remarkOrder = QStringLiteral("defaultflag asc,name asc");
        OpenQueryIntoTable(rows.headerRemarks, remarkTable, QStringLiteral("name"), remarkOrder,
                           QString(), QStringLiteral("useflag=0 and typeflag=0"));
        OpenQueryIntoTable(rows.lineRemarks, remarkTable, QStringLiteral("name"), remarkOrder,
                           QString(), QStringLiteral("useflag=0 and typeflag=1"));
        // Only this read can make the bill unsavable, so its failure is the one kept; the remark
        // lists are mere suggestions.
        if (withLines)
            rows.failure = OpenQueryIntoTable(
                rows.lines, QStringLiteral("ss_saledetail a"), QStringLiteral("*"),
                QStringLiteral("saledetailid asc"), QString(), queryCondition("saleid", saleId));
        // The copy's lines are made here, so that the window takes them in one go.
        if (withLines && copyLinesId > 0)
            ReadCopiedLines(rows.lines, copyLinesId, amountDecimals);
        WindowStep2<int, LineRows>(self, &ClaimBillFrame::showLines, generation, std::move(rows))
            .Synchronize();
    });
}

// Rebuilds the remark choices, the columns and, if they were read, the lines, and then ends the
// busy state that startLinesWorker began. It works for a full load and for a new layout alone.
void ClaimBillFrame::showLines(int generation, LineRows rows)
{
    if (generation != generation_)
        return; // a newer load follows and ends the busy state
    noteChangesWhileLoading();
    // The remark's choices are replaced; what the clerk has typed there stays, caret and all.
    const QString remark = remarkBox->currentText();
    const int caret = remarkBox->lineEdit()->cursorPosition();
    remarkBox->clear();
    for (int r = 0; r < rows.headerRemarks.rowCount(); ++r)
        remarkBox->addItem(rows.headerRemarks.text(r, "name"));
    remarkBox->setCurrentText(remark);
    remarkBox->lineEdit()->setCursorPosition(caret);
    QStringList lineRemarks;
    for (int r = 0; r < rows.lineRemarks.rowCount(); ++r)
        lineRemarks << rows.lineRemarks.text(r, "name");
    linesDelegate->setComboItems(QStringLiteral("d_remark"), lineRemarks);

    // Rebuilt from the layout each time, so columns that were dropped leave no entry. The names
    // are stored in lower case, "D_Remark" as "d_remark", so a lookup has to use lower case too.
    popupKinds_.clear();
    for (int r = 0; r < rows.layout.rowCount(); ++r)
        popupKinds_.insert(rows.layout.text(r, "s_truecolname").toLower(),
                           rows.layout.intValue(r, "d_popupcontrolflag"));
    GridBuildOptions options;
    options.summaries = true;
    QVector<GridColumnDef> columns = BuildGridColumns(rows.layout, options).columns;
    // The rows are assigned from inside the model's call, so that the columns and the rows change
    // together and the view is not drawn with one new and the other old.
    if (rows.withLines) // the grid is rebuilt once for its columns and its lines
        linesModel->setColumnsAndLines(std::move(columns), [&] { lines_.assign(rows.lines); });
    else
        linesModel->setColumns(std::move(columns));
    // Set after the columns are in the model, since the widths come from its new definitions, and
    // by index, so a width applies to whatever column now stands there.
    for (int c = 0; c < linesModel->columnCount(); ++c)
        linesView->setColumnWidth(c, linesModel->columnDef(c).width);
    if (rows.withLines) {
        // Loading runs no post step: the balance follows once.
        if (BillMode == 0)
            RecalcBillBalance(); // a stored bill shows its stored balance until a change
        else
            showCapitals(SumBillTotals(lines_).amt);
    }
    if (rows.withLines) {
        // Stored lines that could not be read are no bill without lines: it is not saved so.
        linesUnread_ = rows.failure.failed();
        linesView->setEmptyText(linesUnread_ ? rows.failure.text : EmptyListText);
        if (linesUnread_)
            lockBill(true);
    }
    takeLoaderFills();
    setBusy(false, QString(), BusyKind::Load);
    // Has to fall before sayReadFailure, which keeps a failure back while the lines still load;
    // this is also where a failure of the header that came earlier gets its turn.
    linesLoading_ = false;
    focusAfterLoad();
    // A reload of the layout alone is not among the two loads that InitBillFrame counts, so it
    // must not lower the count.
    if (rows.withLines)
        noteLoadEnded();
    sayReadFailure(rows.failure);
}

void ClaimBillFrame::noteLoadEnded()
{
    // The count goes from 2 to 1 with the first step and to 0 with the second, and only then is
    // the snapshot taken. A further call would bring it to -1 and likewise do nothing.
    if (--loadsPending_ != 0)
        return;
    billStarted_ = true;
    // The starting state of the bill, against which later input can be told. If the clerk typed a
    // remark during the load, the box holds the new text but this list gets the old one back, so
    // the two differ. Both lists come from headerInput, so an index means the same field in each.
    startedHeader_ = headerInput();
    for (int at : changedAtLoad_)
        startedHeader_[at] = headerAtLoad_[at]; // the clerk's change is input not saved yet
    startedLines_ = lines_; // shares the rows' blocks until one of the tables changes
}
