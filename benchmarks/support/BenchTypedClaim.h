#pragma once
// The bill of the save benchmarks: typed as the bill frame holds it when 保存 is pressed, saved
// as the frame saves it, the same bill in the C values of the plain writer, and the check that
// both stored the same rows.

#include "bills/ClaimSave.h"
#include "common/AmountText.h"
#include "data/BillAmounts.h"
#include "support/BareSqlite.h"
#include "support/PlainClaimWriter.h"
#include "support/StoredRows.h"

#include <QString>
#include <QStringList>

// The bill of a save as the bill frame holds it when 保存 is pressed: lines typed into the grid
// (each with its amount and digit columns, all of them inserted rows) and the header boxes.
inline ClaimSnapshot TypedClaim(const MemTable &structure, int lineCount)
{
    ClaimSnapshot bill;
    bill.header.billDate = QStringLiteral("2026-03-15");
    bill.header.claimant = QStringLiteral("员工1");
    bill.header.paymentMethod = QStringLiteral("现金");
    bill.operatorName = OperatorName;
    bill.lines = structure;
    for (int l = 0; l < lineCount; ++l) {
        const int row = bill.lines.appendRow();
        bill.lines.setValue(row, "tablecode",
                            QStringLiteral("XM%1").arg(l % 50 + 1, 4, 10, QChar('0')));
        bill.lines.setValue(row, "name", QStringLiteral("费用项目%1").arg(l % 50 + 1));
        bill.lines.setValue(row, "unit_name", QStringLiteral("次"));
        bill.lines.setValue(row, "qty", 1.0);
        bill.lines.setValue(row, "price", 12.5);
        bill.lines.setValue(row, "d_remark", QStringLiteral("出差报销"));
        ComputeLineAmount(bill.lines, row, 2);
    }
    return bill;
}

// The save as the bill frame runs it: the snapshot and checks of the GUI thread, then the
// request built from the memory tables and written by the save engine (the frame hands these to
// its kept worker, whose connection stays open between saves as this thread's does). Answers
// the saved bill's key.
inline int SaveTypedClaim(const ClaimSnapshot &form)
{
    ClaimSnapshot bill = form;
    const BillTotals totals = SumBillTotals(bill.lines);
    bill.totalQty = totals.qty;
    bill.totalAmt = totals.amt;
    if (!CheckClaimBeforeSave(bill, QStringLiteral("报销人："), false).isEmpty())
        qFatal("the bill was refused");
    const ClaimSaveResult saved = SaveClaim(bill);
    if (!saved.message.isEmpty())
        qFatal("save failed");
    return saved.saleId;
}

// The bill as the plain program holds it: its values taken out of the form once, before any
// timing, into C values.
inline PlainClaim PlainClaimOf(const ClaimSnapshot &form)
{
    PlainClaim claim;
    claim.billDate = form.header.billDate.toUtf8();
    claim.operatorName = form.operatorName.toUtf8();
    claim.claimant = form.header.claimant.toUtf8();
    claim.paymentMethod = form.header.paymentMethod.toUtf8();
    const BillTotals totals = SumBillTotals(form.lines);
    claim.totalQty = totals.qty;
    claim.totalAmt = totals.amt;
    claim.capitals = AmountInChineseCapitals(totals.amt).toUtf8();
    const QStringList digits = AmountDigits(totals.amt);
    for (int d = 0; d < PlainDigitCount; ++d)
        claim.digits[d] = digits.at(d).toUtf8();
    const MemTable &lines = form.lines;
    for (int row = 0; row < lines.rowCount(); ++row) {
        PlainClaimLine line;
        line.code = lines.text(row, "tablecode").toUtf8();
        line.name = lines.text(row, "name").toUtf8();
        line.unit = lines.text(row, "unit_name").toUtf8();
        line.remark = lines.text(row, "d_remark").toUtf8();
        line.qty = lines.value(row, "qty").toDouble();
        line.price = lines.value(row, "price").toDouble();
        line.amt = lines.value(row, "amt").toDouble();
        for (int d = 0; d < PlainDigitCount; ++d)
            line.digits[d] = lines.text(row, AmountDigitColumns[d]).toUtf8();
        claim.lines.push_back(line);
    }
    return claim;
}

// The stored rows of a bill, its attachment rows too, every value as text with its type, less
// the keys, the number and the stored file names that each save takes anew.
inline QStringList StoredClaim(BareDb &db, qint64 saleId)
{
    return StoredRows(db, "select * from ss_sale where saleid=?", {"saleid", "billcode"}, saleId) +
           StoredRows(db, "select * from ss_saledetail where saleid=? order by saledetailid",
                      {"saleid", "saledetailid"}, saleId) +
           StoredRows(db, "select * from xt_log where billid=?",
                      {"logid", "billid", "billcode", "opdate"}, saleId) +
           StoredRows(db, "select * from aa_picfile where refermasterid=? order by picfileid",
                      {"picfileid", "refermasterid", "referdetailid", "filename"}, saleId);
}

// The plain program must store what the save stores, or the ratio compares different work.
inline void CheckSameStoredClaim(const QString &path, qint64 projectId, qint64 plainId)
{
    BareDb db(path);
    RequireSameRows("the saved bill", StoredClaim(db, projectId), StoredClaim(db, plainId));
}
