// The commands of the bill query: the field query, void, un-void and delete of the ticked
// bills, modify, copy and the operation log of the focused bill, the export of the list and the
// column layouts.

#include "bills/ui/BillQueryWindow.h"

#include <QComboBox>
#include <QLineEdit>

#include "bills/ui/ClaimWindows.h"
#include "bills/ui/OperationLogWindow.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/Rights.h"
#include "common/ui/FailureListDialog.h"
#include "common/ui/MessageBoxes.h"
#include "grids/ui/GridColumnEditor.h"
#include "grids/ui/GridExporter.h"
#include "grids/ui/GridView.h"
#include "grids/ui/ListGrid.h"

namespace
{

// The right a command needs, the name used in the refusal when it is missing, and the question
// asked before the command runs.
struct StateCommand {
    const char *rightCode;
    const char *operationName;
    const char *question;
};

// The operation number is the index: 0 voids, 1 restores, 2 deletes, so the rows must keep this
// order. qBound holds the index within the table.
const StateCommand &stateCommand(int operation)
{
    static const StateCommand commands[] = {
        {"0100908", "作废", "是否确定作废单据？"},
        {"0100909", "反作废", "是否确定反作废单据？"},
        {"0100905", "删除", "是否确定删除？"},
    };
    return commands[qBound(0, operation, 2)];
}

} // namespace

void BillQueryWindow::RunFieldQuery()
{
    const std::optional<QString> condition =
        BillFieldQueryCondition(fieldBox->currentIndex(), conditionEdit->text());
    if (!condition)
        return; // "显示全部" with a text: nothing changes
    // Replaces the previous field query instead of narrowing it. The range of the date tree is
    // added later, in StartBillPageLoad.
    BaseCondition = *condition;
    reloadFromFirstPage();
}

// Walks the bills in the order shown, so the row number is the one the clerk sees and not the
// place in the table. With recordOrder {4, 0, 2} and table rows 0 and 2 ticked, the result has row
// numbers 2 and 3.
QVector<TickedBill> BillQueryWindow::tickedBills() const
{
    const GridModel *model = billGrid->model();
    QVector<TickedBill> bills;
    const QVector<int> &order = model->recordOrder();
    for (int position = 0; position < order.size(); ++position) {
        const int row = order[position];
        if (model->isChecked(row))
            bills.push_back({position + 1, model->table().intValue(row, QStringLiteral("saleid"))});
    }
    return bills;
}

// Runs the checks and the question on the GUI thread, hands the ticked keys to a worker and
// returns at once; FinishStateBatch brings the outcome into the list.
void BillQueryWindow::ChangeTickedBills(int operation)
{
    const StateCommand &command = stateCommand(operation);
    if (!HasRight(QString::fromLatin1(command.rightCode))) {
        ShowHint(this, RightRefusalText(QStringLiteral("员工目录->员工资料->单据查询"),
                                        QString::fromUtf8(command.operationName)));
        return;
    }
    // Deleting needs the administrator in addition to the right checked above.
    if (operation == DeleteBill && !IsAdministrator()) {
        ShowHint(this, AdministratorRefusalText());
        return;
    }
    if (billGrid->model()->recordCount() == 0)
        return;
    if (!AskQuestion(this, QString::fromUtf8(command.question)))
        return;
    // Removing rows moves the focus, which would start line loads for bills the clerk never chose.
    // FinishStateBatch switches this back on.
    if (operation == DeleteBill)
        LinesFollowSelection = false;
    StateOperation = operation;

    const QVector<TickedBill> bills = tickedBills();
    batchRows_.clear();
    const GridModel *model = billGrid->model();
    // Remembers the table row of each ticked key, so FinishStateBatch can find the rows without
    // searching the list for every bill.
    for (int row : model->checkedRows())
        batchRows_.insert(model->table().intValue(row, QStringLiteral("saleid")), row);
    const quint64 sequence = ++batchSequence_;
    setBusy(true, WaitTextSaving, 1);
    const QString fields = MasterFieldList;
    // A copy that shares the rows: the worker builds the list without the deleted bills, so
    // the GUI thread never copies a long list.
    const MemTable list = operation == DeleteBill ? model->table() : MemTable();
    // Becomes null when the window is destroyed, so the worker holds no dangling pointer; besides
    // it the worker gets copies alone.
    QPointer<BillQueryWindow> self(this);
    StartOnKeptPool([self, sequence, operation, bills, fields, list] {
        BillStateBatchResult result;
        result.operation = operation;
        result.failures = ChangeTickedBillsState(
            bills, operation, [&result](int saleId) { result.changed.push_back(saleId); });
        // Voided and restored bills are read again, all in one go, once the batch is done.
        if (operation != DeleteBill && !result.changed.isEmpty())
            result.freshRead = ReadBillHeaders(result.changed, fields, result.fresh);
        if (operation == DeleteBill && !result.changed.isEmpty())
            result.kept = BillRowsWithout(list, result.changed, result.keptFrom);
        WindowStep2<quint64, BillStateBatchResult>(self, &BillQueryWindow::FinishStateBatch,
                                                   sequence, std::move(result))
            .Synchronize();
    });
}

void BillQueryWindow::FinishStateBatch(quint64 sequence, BillStateBatchResult result)
{
    // A newer batch has taken over and will end the busy state itself.
    if (sequence != batchSequence_)
        return;
    if (result.operation == DeleteBill) {
        // The worker builds the shortened list just when a bill was deleted; with none deleted,
        // result.kept is empty and must not replace the table.
        if (!result.changed.isEmpty())
            showListWithout(result);
    } else if (result.freshRead) {
        // Rows found by key through maps: a batch over a long list never searches it per bill.
        QHash<int, int> freshRows;
        for (int r = 0; r < result.fresh.rowCount(); ++r)
            freshRows.insert(result.fresh.intValue(r, QStringLiteral("saleid")), r);
        const MemTable &table = billGrid->model()->table();
        const QVector<int> freshColumns = freshColumnsOf(result.fresh);
        for (int saleId : result.changed) {
            // The remembered row counts only if it still holds the same key, since the table may
            // have been replaced or shortened meanwhile; otherwise the bill is searched by key.
            int row = batchRows_.value(saleId, -1);
            if (row < 0 || row >= table.rowCount() ||
                table.intValue(row, QStringLiteral("saleid")) != saleId)
                row = sourceRowOfBill(saleId);
            // A bill that the fresh read did not return gets -1 here, and applyBillRow then
            // empties its row. A bill no longer in the list is passed over.
            if (row >= 0)
                applyBillRow(row, result.fresh, freshRows.value(saleId, -1), freshColumns);
        }
    }
    batchRows_.clear();
    if (billGrid->model()->recordCount() == 0)
        clearLines();
    LinesFollowSelection = true;
    setBusy(false, QString(), 1);
    reloadAfterBatch_.startKept(); // the deletion left the page short
    // Shown last, so the list behind the failures is already up to date and usable.
    if (!result.failures.isEmpty())
        ShowFailureList(this, result.failures);
}

void BillQueryWindow::showListWithout(BillStateBatchResult &result)
{
    // keptFrom gives the old table row of each remaining one, which carries the ticks over. If
    // rows 1 and 3 of five are deleted, it is {0, 2, 4}, and a tick on old row 4 moves to new row
    // 2.
    GridModel *model = billGrid->model();
    QVector<int> stillTicked;
    for (int row = 0; row < result.keptFrom.size(); ++row)
        if (model->isChecked(result.keptFrom[row]))
            stillTicked.push_back(row);
    // The current row is kept where it can be, so the focus does not jump to another bill.
    const int focused = focusedSaleId();
    // The ticks and the focused key have to be read before this point, as the old row numbers mean
    // nothing in the new table.
    model->setTable(std::move(result.kept));
    for (int row : stillTicked)
        model->setChecked(row, true);
    // Gives -1 when the focused bill is among the deleted ones; the focus is then left as setTable
    // put it.
    const int focusRow = focused > 0 ? sourceRowOfBill(focused) : -1;
    if (focusRow >= 0)
        billGrid->view()->setCurrentIndex(model->indexOfSourceRow(focusRow));
}

// --- commands on the focused bill ---

void BillQueryWindow::ModifyFocusedBill()
{
    if (!IsAdministrator()) {
        ShowHint(this, AdministratorRefusalText());
        return;
    }
    const int saleId = focusedSaleId();
    const int billType = focusedBillType();
    if (billGrid->model()->recordCount() == 0 || saleId < 1)
        return; // no focused bill, or the row of a bill that vanished
    // The print count is read anew because the one in the list dates from its last load and the
    // bill may have been printed since.
    const BillBeforeModify fresh = ReadBillBeforeModify(saleId);
    if (!fresh.readOk) {
        ShowHint(this, ModifyReadFailedText);
        return;
    }
    if (fresh.printQty > 0 &&
        !AskQuestion(this, QStringLiteral("单据已被打印，是否确定再次修改？")))
        return;
    EditClaimDialog dialog(this);
    dialog.SaleId = saleId;
    dialog.BillType = billType;
    dialog.ReadOnlyFlag = 0;
    ExecModal(&dialog);
    // Re-reads this one row and its lines; the page, its ticks and the focus stay.
    if (dialog.Saved != 0)
        StartBillRowRefresh();
}

void BillQueryWindow::CopyFocusedBill()
{
    if (billGrid->model()->recordCount() == 0 || focusedSaleId() < 1 || !copyIntoNewBill)
        return;
    // Must come before the callback, which is given the bill type but not the key.
    SetBillCopySource(focusedSaleId());
    copyIntoNewBill(focusedBillType());
}

void BillQueryWindow::OpenFocusedBillAttachments()
{
    if (billGrid->model()->recordCount() == 0 || focusedSaleId() < 1 || !openAttachments)
        return;
    openAttachments(this, focusedSaleId());
}

void BillQueryWindow::ShowFocusedBillLog()
{
    if (billGrid->model()->recordCount() == 0 || focusedSaleId() < 1)
        return;
    OperationLogWindow log;
    log.BillId = focusedSaleId();
    log.LogFlag = 0;
    ExecModal(&log);
}

void BillQueryWindow::ExportBillList()
{
    if (!HasRight(QStringLiteral("0100906"))) {
        ShowHint(this, RightRefusalText(QStringLiteral("基础数据->员工资料->单据查询"),
                                        QStringLiteral("导出")));
        return;
    }
    GridExporter(billGrid->view(), this);
}

// --- column layouts ---

void BillQueryWindow::EditBillListLayout()
{
    if (!OpenGridConfigEditor(this, BillListGridName))
        return;
    // 1 sets up the bill list alone, 2 the lines alone and 0 both; StartGridSetup and
    // FinishGridSetup branch on it.
    GridSetupTarget = 1;
    StartGridSetup();
}

void BillQueryWindow::EditLinesLayout()
{
    if (!OpenGridConfigEditor(this, BillLinesGridName))
        return;
    // With target 2 the setup ends in a reload of the lines, and the page of bills stays as it is.
    GridSetupTarget = 2;
    StartGridSetup();
}
