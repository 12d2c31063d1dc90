/*
 * Changes the state of stored bills and reads bill rows for the list and for modification. A
 * single change checks the bill's present state, applies the change and writes the operation log
 * in one transaction; the batch repeats this bill by bill, so one failure does not undo the
 * others. Answers are texts, and an empty one means success. The remaining functions load or
 * filter memory tables and set the two globals that name the bill to copy.
 */
#include "bills/BillOperations.h"

#include "common/AppException.h"
#include "common/Clock.h"
#include "common/ErrorLog.h"
#include "common/FailureList.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "data/DataAccess.h"
#include "data/OperationLog.h"

#include <QSet>

namespace
{

// What one operation requires and says: the billstate the bill must have now, the answer when it
// has another, the answer when the database fails, and the log text.
struct StateRule {
    QString failureText;
    int neededState = 0;
    QString guardText;
    QString logText;
};

// The rows stand in the order of BillStateOperation, whose value is the index: operation 1 gives
// the un-void row, which needs state 2. A number outside 0 to 2 gives null.
const StateRule *ruleOf(int operation)
{
    static const StateRule rules[] = {
        {QStringLiteral("作废失败！"), 0, QStringLiteral("单据状态已改变或已删除！"),
         QStringLiteral("【作废】单据")},
        {QStringLiteral("反作废失败！"), 2, QStringLiteral("单据状态已改变或已删除！"),
         QStringLiteral("【反作废】单据")},
        {QStringLiteral("删除失败！"), 0, QStringLiteral("单据已作废或已删除！"),
         QStringLiteral("【删除】单据")},
    };
    return operation >= 0 && operation <= 2 ? &rules[operation] : nullptr;
}

void applyChange(DbConnection &conn, int saleId, int operation)
{
    switch (operation) {
    case VoidBill:
        conn.run(QStringLiteral("update ss_sale set billstate=2,zf_name=?,zfdate=? where saleid=?"),
                 {OperatorName, NowStampTexts().time, saleId});
        break;
    case UnvoidBill:
        conn.run(QStringLiteral("update ss_sale set billstate=0,zf_name='',zfdate=null where "
                                "saleid=?"),
                 {saleId});
        break;
    // Only DeleteBill gets here, since ruleOf has refused unknown numbers. The lines go before
    // their header, in the caller's transaction.
    default:
        conn.run(QStringLiteral("delete from ss_saledetail where saleid=?"), {saleId});
        conn.run(QStringLiteral("delete from ss_sale where saleid=?"), {saleId});
        break;
    }
}

// Joins ids[first] up to but not including ids[last]: ids 7, 9, 12 with first 0 and last 2 give
// "7,9".
QString idList(const QVector<int> &ids, int first, int last)
{
    QStringList texts;
    for (int i = first; i < last; ++i)
        texts << QString::number(ids[i]);
    return texts.join(QLatin1Char(','));
}

} // namespace

QString ChangeBillState(int saleId, int operation)
{
    const StateRule *rule = ruleOf(operation);
    if (!rule)
        return QStringLiteral("操作失败！");
    try {
        DbConnection conn(DataConnectionDefName);
        // BEGIN IMMEDIATE: the guard and the change are read and written under the write lock.
        Transaction tx(conn);
        // Read before the change, because a delete takes the row away and the log still needs its
        // code.
        const QString billCode =
            conn.scalar(QStringLiteral("select billcode from ss_sale where saleid=?"), {saleId})
                .value_or(QVariant())
                .toString();
        // The count is 1 only if the bill exists in the needed state: voiding a bill already at
        // state 2 counts 0 and answers the guard text.
        const int matching = conn.scalarInt(
            QStringLiteral("select count(*) as iCnt from ss_sale where billstate=? and saleid=?"),
            {rule->neededState, saleId});
        if (matching == 0)
            return rule->guardText; // nothing written; the transaction rolls back
        applyChange(conn, saleId, operation);
        // Written on the same connection before the commit, so the change and its log row are
        // stored together or not at all.
        WriteOperationLog(conn, rule->logText, billCode, saleId, 0);
        tx.commit();
        return {};
    } catch (const AppException &e) {
        // Unwinding has already destroyed the transaction and the connection when this entry is
        // written.
        ErrorLogWriter(QStringLiteral("B_10014"), e.message(), -1, 0);
        return rule->failureText;
    }
}

QString ChangeTickedBillsState(const QVector<TickedBill> &bills, int operation,
                               const std::function<void(int saleId)> &changed)
{
    QString failures;
    try {
        // Going backwards, a callback that removes the bill's row from a list in the same order
        // does not shift the rows still to come.
        for (int i = int(bills.size()) - 1; i >= 0; --i) {
            const TickedBill &bill = bills[i];
            const QString answer = ChangeBillState(bill.saleId, operation);
            if (!answer.isEmpty()) {
                failures += FailureLine(bill.rowNumber, answer);
                continue;
            }
            if (changed)
                changed(bill.saleId);
        }
    } catch (const std::exception &e) {
        // An exception, also one from the callback, ends the batch, but bills committed before it
        // stay changed.
        const auto *own = dynamic_cast<const AppException *>(&e);
        failures += QStringLiteral("操作失败：") +
                    (own ? own->message() : QString::fromLocal8Bit(e.what())) +
                    QStringLiteral("！\r\n");
    }
    return failures;
}

bool ReadBillHeaders(const QVector<int> &saleIds, const QString &fields, MemTable &rows)
{
    // With no ids the loop does not run: the table stays closed and the answer is true.
    rows.close();
    // In pieces, so that a batch over every bill of the list keeps its statements short.
    constexpr int Piece = 500;
    for (int first = 0; first < saleIds.size(); first += Piece) {
        // 1200 ids make the pieces 0 to 499, 500 to 999 and 1000 to 1199. The descending order
        // holds within a piece, not across pieces.
        const int last = qMin(int(saleIds.size()), first + Piece);
        MemTable piece;
        OpenQueryIntoTable(piece, QStringLiteral("ss_sale a"), fields,
                           QStringLiteral("saleid desc"), QStringLiteral("saleid"),
                           "saleid in (" + idList(saleIds, first, last) + ")");
        // Rows of earlier pieces may already be in the table, so a caller must not use it after
        // false.
        if (!piece.isActive())
            return false;
        if (!rows.isActive()) {
            // The first piece brings its columns along; later pieces have the same fields and are
            // added by position.
            rows = piece;
            continue;
        }
        for (int r = 0; r < piece.rowCount(); ++r) {
            QVector<QVariant> values(piece.fieldCount());
            for (int c = 0; c < piece.fieldCount(); ++c)
                values[c] = piece.value(r, c);
            rows.appendLoadedRow(std::move(values));
        }
    }
    return true;
}

MemTable BillRowsWithout(const MemTable &list, const QVector<int> &saleIds, QVector<int> &keptFrom)
{
    keptFrom.clear();
    MemTable kept;
    kept.open(list.fields());
    const QSet<int> removed(saleIds.begin(), saleIds.end());
    const int keyColumn = list.fieldIndex(QStringLiteral("saleid"));
    for (int row = 0; row < list.rowCount(); ++row) {
        // Without a saleid column every row is kept. Removing bill 6 from rows 5, 6, 7 leaves
        // keptFrom as 0, 2.
        if (keyColumn >= 0 && removed.contains(list.value(row, keyColumn).toInt()))
            continue;
        QVector<QVariant> values(list.fieldCount());
        for (int c = 0; c < list.fieldCount(); ++c)
            values[c] = list.value(row, c);
        kept.appendLoadedRow(std::move(values));
        keptFrom.push_back(row);
    }
    return kept;
}

BillBeforeModify ReadBillBeforeModify(int saleId)
{
    MemTable fresh;
    OpenQueryIntoTable(fresh, QStringLiteral("ss_sale a"), QStringLiteral("*"),
                       QStringLiteral("saleid asc"), QString(),
                       QStringLiteral("saleid=") + QString::number(saleId));
    BillBeforeModify answer;
    answer.readOk = fresh.isActive();
    // A failed read also leaves exists false, so readOk must be tested first to tell it from a
    // deleted bill.
    answer.exists = answer.readOk && fresh.rowCount() > 0;
    answer.printQty = answer.exists ? fresh.intValue(0, QStringLiteral("printqty")) : 0;
    return answer;
}

void SetBillCopySource(int saleId)
{
    // Both globals change together, so header and lines come from the same bill; 0 stands for
    // none.
    CopySourceBillId = saleId;
    CopySourceLinesBillId = saleId;
}

void ClearBillCopySource()
{
    SetBillCopySource(0);
}
