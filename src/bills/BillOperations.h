#pragma once
// The operations of the bill query on stored bills: void, un-void and delete (each with its
// operation-log row in one transaction), the batch over the ticked bills, the fresh read before
// a bill is modified, and the copy source of a new bill. No widgets: the bill query window runs
// these on its workers and applies their answers to its lists.

#include <QString>
#include <QVector>

#include "common/MemTable.h"

#include <functional>

enum BillStateOperation { VoidBill = 0, UnvoidBill = 1, DeleteBill = 2 };

// Changes the state of one bill on a connection and transaction of its own: the bill must
// still be normal (void, delete) or voided (un-void). Answers an empty text when done,
// "单据状态已改变或已删除！" / "单据已作废或已删除！" when the bill changed meanwhile, and
// "作废失败！", "反作废失败！" or "删除失败！" (after a "B_10014" error-log entry) when the
// database work failed; nothing is written then. Runs on any thread.
QString ChangeBillState(int saleId, int operation);

// A ticked row of the bill list: its number as the indicator column shows it, and its bill.
struct TickedBill {
    int rowNumber = 0;
    int saleId = 0;
};

// Runs ChangeBillState for the bills from the last to the first and calls changed(saleId)
// after each bill that was changed. Answers the failure text: one line per failed bill,
// "序号" + row number + "：" + the answer, in the order of processing; an unexpected error
// ends the loop with the line "操作失败：" + its message + "！".
QString ChangeTickedBillsState(const QVector<TickedBill> &bills, int operation,
                               const std::function<void(int saleId)> &changed);

// The header rows of the bills (fields as the bill list selects them). Bills that no longer
// exist have no row. Answers false, after the query's error-log entry, when a read failed.
bool ReadBillHeaders(const QVector<int> &saleIds, const QString &fields, MemTable &rows);

// The rows of a bill list without the rows of the given bills (by saleid), loaded as unchanged
// rows; keptFrom receives, for each row kept, its row in the list. Runs on any thread over a
// copy of the list.
MemTable BillRowsWithout(const MemTable &list, const QVector<int> &saleIds, QVector<int> &keptFrom);

// The fresh read before a bill is opened for modification.
struct BillBeforeModify {
    bool readOk = false; // false: the read failed (error log written), the bill is unknown
    bool exists = false; // false: the bill was deleted meanwhile
    int printQty = 0;
};
BillBeforeModify ReadBillBeforeModify(int saleId);

// The text shown when that read failed: the dialog is not opened.
inline const QString ModifyReadFailedText = QStringLiteral("读取单据失败，不能修改单据！");

// The bill whose header and lines the next new bill copies.
void SetBillCopySource(int saleId);
// No bill to copy: the next new bill starts plain.
void ClearBillCopySource();
