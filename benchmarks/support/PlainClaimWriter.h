#pragma once
// The reference of the save benchmarks: a plain C program that saves a new expense claim as the
// save engine does, statement for statement, on a kept connection (WAL, synchronous=FULL) in one
// BEGIN IMMEDIATE transaction: the numbering rule and the greatest serial of today's prefix read
// through the serial index, the duplicate check of the number, the keys raised in xt_tablekey,
// the header, the lines, the two checks that tell the automatic additions nothing is missing,
// whatever the caller adds to the bill (its attachment rows), and the operation-log row. Its
// values are C values held in its own arrays, bound into statements prepared once; nothing of
// the project runs while it writes.

#include "support/BareSqlite.h"
#include "support/PlainBillSteps.h"

#include <QByteArray>
#include <QtGlobal>

#include <sqlite3.h>

#include <functional>
#include <vector>

constexpr int PlainDigitCount = 14;

// One line of the claim as the plain program holds it.
struct PlainClaimLine {
    QByteArray code, name, unit, remark;
    double qty = 0, price = 0, amt = 0;
    QByteArray digits[PlainDigitCount];
};

// The header of the claim as the plain program holds it.
struct PlainClaim {
    QByteArray billDate, operatorName, claimant, paymentMethod, capitals;
    double totalQty = 0, totalAmt = 0;
    QByteArray digits[PlainDigitCount];
    std::vector<PlainClaimLine> lines;
};

class PlainClaimWriter
{
  public:
    PlainClaimWriter(const QString &path, const PlainClaim &claim)
        : bare_(path), steps_(bare_), claim_(claim)
    {
        header_ = bare_.prepare(
            "insert into ss_sale(billsource,billdate,op_name,billtype,ywy_name,skfs_name,totalqty,"
            "totalamt,cnamt,jk_amt,yt_amt,yb_amt,f1,j1,y1,s1,b1,q1,w1,sw1,bw1,qw1,yy1,sy1,by1,qy1,"
            "billcode,saleid)values(0,?,?,0,?,?,?,?,?,0,0,0,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        line_ = bare_.prepare(
            "insert into ss_saledetail(tablecode,name,unit_name,qty,price,amt,d_remark,f1,j1,y1,s1,"
            "b1,q1,w1,sw1,bw1,qw1,yy1,sy1,by1,qy1,saleid,saledetailid)values(?,?,?,?,?,?,?,?,?,?,?,"
            "?,?,?,?,?,?,?,?,?,?,?,?)");
    }
    ~PlainClaimWriter()
    {
        for (sqlite3_stmt *st : {header_, line_})
            sqlite3_finalize(st);
    }
    PlainClaimWriter(const PlainClaimWriter &) = delete;
    PlainClaimWriter &operator=(const PlainClaimWriter &) = delete;

    // Saves the claim once; answers its key. `addToBill` writes what else belongs to the bill
    // (given its key), after its lines and before the log row, in the same transaction.
    qint64
    write(const std::function<void(BareDb &, PlainBillSteps &, qint64 saleId)> &addToBill = {})
    {
        bare_.run("BEGIN IMMEDIATE");
        char code[96];
        steps_.nextClaimCode(code, sizeof code);
        const qint64 saleId = steps_.reserveKeys("ss_sale", 1);
        writeHeader(saleId, code);
        steps_.checkHeader(saleId);
        const qint64 firstLine = steps_.reserveKeys("ss_saledetail", int(claim_.lines.size()));
        for (size_t l = 0; l < claim_.lines.size(); ++l)
            writeLine(claim_.lines[l], saleId, firstLine + qint64(l));
        steps_.checkLines(firstLine, firstLine + qint64(claim_.lines.size()) - 1);
        if (addToBill)
            addToBill(bare_, steps_, saleId);
        steps_.writeLog(claim_.operatorName, code, saleId);
        bare_.run("COMMIT");
        return saleId;
    }

  private:
    void writeHeader(qint64 saleId, const char *code)
    {
        const PlainClaim &c = claim_;
        PlainBindText(header_, 1, c.billDate);
        PlainBindText(header_, 2, c.operatorName);
        PlainBindText(header_, 3, c.claimant);
        PlainBindText(header_, 4, c.paymentMethod);
        sqlite3_bind_double(header_, 5, c.totalQty);
        sqlite3_bind_double(header_, 6, c.totalAmt);
        PlainBindText(header_, 7, c.capitals);
        for (int d = 0; d < PlainDigitCount; ++d)
            PlainBindText(header_, 8 + d, c.digits[d]);
        sqlite3_bind_text(header_, 22, code, -1, SQLITE_STATIC);
        sqlite3_bind_int64(header_, 23, saleId);
        PlainStepDone(header_);
    }

    void writeLine(const PlainClaimLine &line, qint64 saleId, qint64 lineId)
    {
        PlainBindText(line_, 1, line.code);
        PlainBindText(line_, 2, line.name);
        PlainBindText(line_, 3, line.unit);
        sqlite3_bind_double(line_, 4, line.qty);
        sqlite3_bind_double(line_, 5, line.price);
        sqlite3_bind_double(line_, 6, line.amt);
        PlainBindText(line_, 7, line.remark);
        for (int d = 0; d < PlainDigitCount; ++d)
            PlainBindText(line_, 8 + d, line.digits[d]);
        sqlite3_bind_int64(line_, 22, saleId);
        sqlite3_bind_int64(line_, 23, lineId);
        PlainStepDone(line_);
    }

    BareDb bare_;
    PlainBillSteps steps_;
    const PlainClaim &claim_;
    sqlite3_stmt *header_ = nullptr;
    sqlite3_stmt *line_ = nullptr;
};
