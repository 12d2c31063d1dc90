// The bill frame's commands: the keyboard flow of the header, the save, 新单 and 退出, the line
// commands and the balance.

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "bills/ui/ClaimBillFrame.h"
#include "bills/ui/ClaimLinesGrid.h"
#include "common/AmountText.h"
#include "common/Clock.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/Rights.h"
#include "common/ui/MessageBoxes.h"
#include "common/ui/WaitBox.h"
#include "data/BillAmounts.h"
#include "grids/GridModel.h"
#include "grids/ui/GridColumnEditor.h"
#include "grids/ui/GridExporter.h"
#include "grids/ui/GridView.h"
#include "grids/ui/ItemBatchPicker.h"
#include "grids/ui/OneColumnPicker.h"
#include "grids/ui/PickerBox.h"
#include "grids/ui/TwoColumnPicker.h"

namespace
{

QString saveRefusal(bool change)
{
    return RightRefusalText(QStringLiteral("员工目录->员工资料->费用报销开单"),
                            change ? QStringLiteral("修改") : QStringLiteral("新增"));
}

// Return on the main block and Enter on the keypad arrive as two key codes, so both are tested.
// Only the press counts; the release that follows goes on to the widget as usual.
bool isEnter(QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent *>(event)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

void ClaimBillFrame::wireCommands()
{
    connect(saveButton, &QPushButton::clicked, this, &ClaimBillFrame::SaveBill);
    connect(newBillButton, &QPushButton::clicked, this, &ClaimBillFrame::StartNewBill);
    connect(exitButton, &QPushButton::clicked, this, [this] { hostWindow()->close(); });
    connect(addLineButton, &QPushButton::clicked, this, &ClaimBillFrame::AddLine);
    connect(addLineAction, &QAction::triggered, this, &ClaimBillFrame::AddLine);
    connect(insertLineAction, &QAction::triggered, this, &ClaimBillFrame::InsertLine);
    connect(deleteLineButton, &QPushButton::clicked, this, &ClaimBillFrame::DeleteCurrentLine);
    connect(deleteLineAction, &QAction::triggered, this, &ClaimBillFrame::DeleteCurrentLine);
    connect(deleteAllLinesAction, &QAction::triggered, this, &ClaimBillFrame::DeleteAllLines);
    connect(configureColumnsAction, &QAction::triggered, this,
            &ClaimBillFrame::ConfigureLineColumns);
    connect(exportLinesAction, &QAction::triggered, this, &ClaimBillFrame::ExportLines);
    connect(moreButton, &QPushButton::clicked, this,
            [this] { lineMenu->popup(moreButton->mapToGlobal(moreButton->rect().bottomLeft())); });
    // For a scroll area Qt gives this position in viewport coordinates, so it is mapped through
    // the viewport; mapping through the view itself would shift the menu by the headers.
    connect(linesView, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { lineMenu->popup(linesView->viewport()->mapToGlobal(at)); });
    connect(attachmentsButton, &QPushButton::clicked, this, [this] {
        if (ClaimHooks.editAttachments)
            ClaimHooks.editAttachments(this, attachments_);
    });
    connect(batchPickAction, &QAction::triggered, this, &ClaimBillFrame::PickItemsInBatch);
    connect(linesDelegate, &ClaimLineDelegate::popupRequested, this,
            &ClaimBillFrame::OpenCellPicker);
    // Recalculates at each keystroke in the loan box. headerReady_ shuts this off while code, not
    // the user, writes the box.
    connect(loanEdit, &QLineEdit::textChanged, this, [this] {
        if (headerReady_)
            RecalcBillBalance();
    });
    // Leaving a box rewrites its text in the standard amount form. The pointer is captured by
    // value because the loop variable is gone when the signal comes.
    for (QLineEdit *box : {loanEdit, refundEdit, extraPayEdit})
        connect(box, &QLineEdit::editingFinished, this,
                [this, box] { setAmountBox(box, LoanFromText(box->text())); });
}

// Enter walks the header and the footer boxes; it never stops in 审批意见.
bool ClaimBillFrame::eventFilter(QObject *watched, QEvent *event)
{
    // Returning true swallows the key, so a watched widget never sees Enter, even when focusNext
    // finds no step for it and the focus stays put.
    if (isEnter(event) && watched->isWidgetType()) {
        focusNext(static_cast<QWidget *>(watched));
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Looks up the widget that has the focus and moves to its partner; a widget that is no first
// member of a pair keeps the focus. There are two walks, one through the header from the date and
// one through the amounts from the loan, and both end at the same button.
void ClaimBillFrame::focusNext(QWidget *from)
{
    // A disabled button cannot take the focus, so the walk ends on the exit button while saving is
    // off.
    QWidget *saveOrExit = saveButton->isEnabled() ? static_cast<QWidget *>(saveButton) : exitButton;
    const QList<QPair<QWidget *, QWidget *>> chain = {
        {billDateEdit, billCodeEdit},   {billCodeEdit, issuerEdit},  {issuerEdit, supervisorBox},
        {supervisorBox, accountantBox}, {accountantBox, cashierBox}, {cashierBox, claimantBox},
        {claimantBox, departmentBox},   {departmentBox, paymentBox}, {adviceBox, paymentBox},
        {paymentBox, remarkBox},        {remarkBox, saveOrExit},     {loanEdit, refundEdit},
        {refundEdit, extraPayEdit},     {extraPayEdit, saveOrExit},
    };
    for (const auto &step : chain)
        if (step.first == from) {
            step.second->setFocus();
            return;
        }
}

// Writes a formatted amount without setting off a recalculation. Only the loan box has a
// textChanged handler that reads headerReady_, so the flag is lowered for that box alone. The
// earlier value is put back rather than true, so a call made while the flag is already down leaves
// it down.
void ClaimBillFrame::setAmountBox(QLineEdit *box, double value)
{
    const bool ready = headerReady_;
    headerReady_ = box == loanEdit ? false : ready; // reformatting is no change of the loan
    box->setText(AmountBoxText(value));
    headerReady_ = ready;
}

// Derives refund and extra pay from the sum of the lines and the loan as it stands in its box.
// Both result boxes are overwritten, so figures typed there by hand last only until the next
// change of the loan or another recalculation.
void ClaimBillFrame::RecalcBillBalance()
{
    const double total = SumBillTotals(lines_).amt;
    const BillBalance balance =
        ComputeBillBalance(total, LoanFromText(loanEdit->text()), NumberDisplaySettings.point_amt);
    setAmountBox(refundEdit, balance.refund);
    setAmountBox(extraPayEdit, balance.extraPay);
    showCapitals(total);
}

void ClaimBillFrame::showCapitals(double total)
{
    capitalsLabel->setText(QStringLiteral("大写金额：") + AmountInChineseCapitals(total));
}

// --- save ---

ClaimSnapshot ClaimBillFrame::takeSnapshot() const
{
    // Gathers what the save needs into one value on the calling side, so that SaveClaim on the
    // worker has no need to read widgets, which Qt allows only on the GUI thread. The issuer box
    // is not read here; the operator comes from the globals.
    ClaimSnapshot bill;
    bill.billMode = BillMode;
    bill.saleId = SaleId;
    ClaimHeader &h = bill.header;
    h.billDate = billDateEdit->date().toString(QStringLiteral("yyyy-MM-dd"));
    h.billCode = billCodeEdit->text();
    h.supervisor = supervisorBox->text();
    h.accountant = accountantBox->text();
    h.cashier = cashierBox->text();
    h.claimant = claimantBox->text();
    h.department = departmentBox->text();
    h.paymentMethod = paymentBox->text();
    h.advice = adviceBox->text();
    h.remark = remarkBox->currentText();
    // The totals are summed anew from the lines, while loan, refund and extra pay are read back
    // from their boxes, so an amount corrected by hand is what gets saved.
    const BillTotals totals = SumBillTotals(lines_);
    bill.totalQty = totals.qty;
    bill.totalAmt = totals.amt;
    bill.loan = LoanFromText(loanEdit->text());
    bill.refund = LoanFromText(refundEdit->text());
    bill.extraPay = LoanFromText(extraPayEdit->text());
    bill.lines = lines_;
    bill.storedHeader = storedHeader_;
    bill.attachments = attachments_;
    bill.operatorName = OperatorName;
    bill.operatorStaffId = OperatorStaffId;
    bill.now = Now();
    return bill;
}

// Checks the right, takes a snapshot, checks that snapshot and hands it to the worker; finishSave
// takes over when the result is back. The same snapshot is checked and sent, so nothing typed in
// between can slip past the check.
void ClaimBillFrame::SaveBill()
{
    if (saving_ || linesLoading_ || !saveButton->isEnabled())
        return; // a save under way, or the bill is still loading
    // BillMode 0 is a new bill and other values change a stored one; the two need different
    // rights.
    const bool change = BillMode != 0;
    if (!HasRight(change ? QStringLiteral("0100704") : QStringLiteral("0100703"))) {
        ShowHint(this, saveRefusal(change));
        return;
    }
    linesView->commitEdits(); // a cell being edited posts its line first
    ClaimSnapshot bill = takeSnapshot();
    const QString refusal = CheckClaimBeforeSave(bill, claimantLabel->text(), AllowNegativeTotal);
    if (!refusal.isEmpty()) {
        ShowHint(this, refusal);
        return;
    }
    // Set before the worker starts, so that a second call of SaveBill returns at its first test.
    // Each way out of finishSave has to clear it again, or the frame could not save any more.
    saving_ = true;
    setBusy(true, WaitTextSaving);
    // The frame may be destroyed while the worker runs. A QPointer then turns null, where a plain
    // this would dangle.
    const QPointer<ClaimBillFrame> self(this);
    // On the kept worker, the save finds the connection, the statements and the pages of the
    // saves before it still there.
    StartOnKeptWorker([self, bill = std::move(bill)] {
        ClaimSaveResult result = SaveClaim(bill);
        WindowStep1<ClaimSaveResult>(self, &ClaimBillFrame::finishSave, std::move(result))
            .Synchronize();
    });
}

// Ends a save in one of three ways: a message keeps the bill on screen, a changed bill closes the
// window, and a new bill makes room for the next one. ClaimUnchangedAnswer is a message too, but
// it counts as success.
void ClaimBillFrame::finishSave(ClaimSaveResult result)
{
    setBusy(false, QString());
    if (!result.message.isEmpty() && result.message != ClaimUnchangedAnswer) {
        saving_ = false;
        ShowHint(this, result.message); // the bill stays as it was typed
        return;
    }
    if (BillMode != 0) {
        SavedFlag = 1;
        hostWindow()->close();
        saving_ = false;
        return;
    }
    // saving_ stays set until the frame holds the next bill, so the bill just saved cannot be
    // saved a second time.
    SaleId = result.saleId;
    // Printing needs the id just assigned and has to come before InitBillFrame, which sets the
    // frame up for the next bill.
    if (printCheck->isChecked() && printStyleBox->count() > 0 && ClaimHooks.printBill)
        ClaimHooks.printBill(this, SaleId, printStyleBox->currentData().toInt());
    InitBillFrame();
    saving_ = false;
}

void ClaimBillFrame::StartNewBill()
{
    if (ConfirmNewBill())
        InitBillFrame();
}

bool ClaimBillFrame::ConfirmNewBill()
{
    return AskQuestion(this, QStringLiteral("是否重新开单？"));
}

// The order matters: headerInput, headerAtLoad_ and changedAtLoad_ refer to a box by its position
// in this list. The bill code is 1 and the claimant box 6, for example. A reordering moves all of
// them together, but the list must not vary while a bill is open.
QList<QWidget *> ClaimBillFrame::headerBoxes() const
{
    return {billDateEdit, billCodeEdit, issuerEdit,    supervisorBox, accountantBox,
            cashierBox,   claimantBox,  departmentBox, adviceBox,     paymentBox,
            remarkBox,    loanEdit,     refundEdit,    extraPayEdit};
}

// A box that is neither a date nor a combo box is cast to QLineEdit without a test, so a new entry
// in headerBoxes must be one of these three kinds.
QStringList ClaimBillFrame::headerInput() const
{
    QStringList texts;
    for (QWidget *box : headerBoxes()) {
        if (auto *date = qobject_cast<QDateEdit *>(box))
            texts << date->date().toString(Qt::ISODate);
        else if (auto *combo = qobject_cast<QComboBox *>(box))
            texts << combo->currentText();
        else
            texts << static_cast<QLineEdit *>(box)->text();
    }
    return texts;
}

// Records the positions whose text differs from the baseline in headerAtLoad_. It has to run
// before the loader writes into the boxes, since afterwards a filled box looks the same as a typed
// one. A position once noted stays noted, even if the old text is typed back.
void ClaimBillFrame::noteChangesWhileLoading()
{
    const QStringList now = headerInput();
    for (int at = 0; at < now.size() && at < headerAtLoad_.size(); ++at)
        if (now[at] != headerAtLoad_[at] && !changedAtLoad_.contains(at))
            changedAtLoad_ << at;
}

// The counterpart of noteChangesWhileLoading, for use after the loader has written: boxes not
// noted take their present text as the new baseline. If the user typed a bill code, position 1 is
// noted and keeps its old baseline, so it still counts as changed.
void ClaimBillFrame::takeLoaderFills()
{
    const QStringList now = headerInput();
    for (int at = 0; at < now.size() && at < headerAtLoad_.size(); ++at)
        if (!changedAtLoad_.contains(at))
            headerAtLoad_[at] = now[at];
}

bool ClaimBillFrame::changedWhileLoadingAny() const
{
    const QStringList now = headerInput();
    for (int at = 0; at < now.size() && at < headerAtLoad_.size(); ++at)
        if (now[at] != headerAtLoad_[at] || changedAtLoad_.contains(at))
            return true;
    return false;
}

// Tells only of changes already noted, not of text typed since. For a widget outside the list
// indexOf gives -1, which noteChangesWhileLoading never adds.
bool ClaimBillFrame::changedWhileLoading(const QWidget *box) const
{
    return changedAtLoad_.contains(headerBoxes().indexOf(const_cast<QWidget *>(box)));
}

bool ClaimBillFrame::HoldsUnsavedInput() const
{
    if (!billStarted_)
        return changedWhileLoadingAny(); // the lines take no edit before they have come
    // An open cell editor counts as input even if nothing was typed in it, and so does a single
    // attachment row.
    if (linesView->isEditing() || attachments_.rowCount() > 0)
        return true;
    if (headerInput() != startedHeader_ || lines_.rowCount() != startedLines_.rowCount())
        return true;
    // Lines are compared by position. The values are compared only where holdsRecordOf says no, so
    // a line that was edited and then set back to its old values does not count as changed.
    for (int r = 0; r < lines_.rowCount(); ++r)
        if (!lines_.holdsRecordOf(r, startedLines_, r) &&
            lines_.rowValues(r) != startedLines_.rowValues(r))
            return true;
    return false;
}

// --- line commands ---

void ClaimBillFrame::insertLineAt(int row)
{
    if (!linesModel->isEditable() || lines_.fieldCount() == 0)
        return;
    // Must come before the insertion: the open editor belongs to a row whose number may shift once
    // the new line is in.
    linesView->commitEdits();
    // The row that insertRow returns replaces the one asked for, and the steps below use that.
    row = lines_.insertRow(row);
    lines_.setValue(row, QStringLiteral("qty"), 1.0);
    lines_.setValue(row, QStringLiteral("price"), 0.0);
    lines_.post(row);
    // Without a column layout the line is still added; there is just no cell to open for typing.
    if (linesModel->columnCount() == 0)
        return;
    linesView->setFocus();
    const QModelIndex first = linesModel->index(row, 0);
    linesView->setCurrentIndex(first);
    linesView->edit(first);
}

void ClaimBillFrame::AddLine()
{
    insertLineAt(lines_.rowCount());
}

// Without a current cell the new line goes to the top.
void ClaimBillFrame::InsertLine()
{
    const QModelIndex current = linesView->currentIndex();
    insertLineAt(current.isValid() ? current.row() : 0);
}

// Without a current cell the first line is the one deleted. The current index is read after the
// question and the commit, so it is the position at the moment of deletion.
void ClaimBillFrame::DeleteCurrentLine()
{
    if (!linesModel->isEditable() || lines_.rowCount() == 0)
        return;
    if (!AskQuestion(this, QStringLiteral("是否确定删除数据？")))
        return;
    linesView->commitEdits();
    const QModelIndex current = linesView->currentIndex();
    lines_.deleteRow(current.isValid() ? current.row() : 0);
}

void ClaimBillFrame::DeleteAllLines()
{
    if (!linesModel->isEditable() || lines_.rowCount() == 0)
        return;
    if (!AskQuestion(this, QStringLiteral("是否确定删除数据？")))
        return;
    linesView->commitEdits();
    // deleteRow would otherwise run the handler for each line: forty lines, forty balances. The
    // explicit null empties the slot for certain, which a move alone need not do, and the handler
    // is back in place before the one recalculation.
    auto afterDelete = std::move(lines_.afterDelete);
    lines_.afterDelete = nullptr; // one balance for the whole deletion
    while (lines_.rowCount() > 0)
        lines_.deleteRow(0);
    lines_.afterDelete = std::move(afterDelete);
    RecalcBillBalance();
}

void ClaimBillFrame::ConfigureLineColumns()
{
    if (!OpenGridConfigEditor(this, ClaimLinesGridName))
        return;
    // A new layout rebuilds the columns; the lines typed so far stay.
    startLinesWorker(generation_, SaleId, 0, false);
}

// Copies columns and lines into a view of its own, so the export does not touch the grid on
// screen. The commit comes first so that a cell still being edited is exported with its new value.
void ClaimBillFrame::ExportLines()
{
    linesView->commitEdits();
    GridView exportView;
    exportView.gridModel()->setColumns(linesModel->columns());
    exportView.gridModel()->setTable(lines_);
    GridExporter(&exportView, hostWindow());
}

void ClaimBillFrame::PickItemsInBatch()
{
    if (!linesModel->isEditable() || lines_.fieldCount() == 0)
        return;
    linesView->commitEdits();
    ItemBatchPicker picker(this);
    picker.TargetLines = &pickerLines_;
    ExecModal(&picker);
}

// Answers popupRequested from the delegate. Button-edit columns get the same editor and send the
// same signal, but the test of the column kind stops them here.
void ClaimBillFrame::OpenCellPicker(const QModelIndex &index)
{
    if (!index.isValid() || !linesModel->isEditable())
        return;
    const GridColumnDef &column = linesModel->columnDef(index.column());
    const QString field = column.field.toLower();
    // The lookup uses the lower-case field name, so the keys of popupKinds_ must be lower case. A
    // field without an entry gives -1 and opens nothing.
    const int content = popupKinds_.value(field, -1);
    if (column.kind != GridColumnKind::Popup || (content != 0 && content != 1))
        return; // a pop-up column without pop-up content
    linesView->setCurrentIndex(index);
    const PickerCellTarget target{&pickerLines_, linesView, column.field, index.column()};
    // A column can pass the tests above and still open nothing: pickers exist for these two fields
    // only.
    if (field == QLatin1String("tablecode"))
        twoColumnPicker->openForCell(target,
                                     {ItemQuerySource, QStringLiteral("goodsid"), ItemQueryFields});
    else if (field == QLatin1String("unit_name"))
        oneColumnPicker->openForCell(target, {QStringLiteral("aa_unit"), QStringLiteral("unitid")});
}
