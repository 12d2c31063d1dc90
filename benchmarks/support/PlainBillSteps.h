#pragma once
// The steps a plain C program runs around the rows of a new expense claim, as the save engine
// runs them, each on a statement prepared once: the number of rule 4 and its duplicate check,
// the keys raised in xt_tablekey, the two checks that tell the automatic additions nothing is
// missing (the header's payment method and advice, the lines' items and units), and the
// operation-log row. A check that finds something missing stops the benchmark: the plain
// programs add nothing of their own.

#include "support/BareSqlite.h"
#include "support/PlainNumbering.h"

#include <QByteArray>
#include <QtGlobal>

#include <sqlite3.h>

#include <ctime>

class PlainBillSteps
{
  public:
    explicit PlainBillSteps(BareDb &bare) : numbering_(bare, "ss_sale", "billcode")
    {
        codeCount_ = bare.prepare("select count(saleid) as iCnt from ss_sale where billcode=?");
        raiseKey_ =
            bare.prepare("update xt_tablekey set maxkey=maxkey+? where tablename=? returning "
                         "maxkey");
        headerCheck_ = bare.prepare(
            "select 1 from ss_sale s where s.saleid=? and ((coalesce(s.skfs_name,'')<>'' and not "
            "exists(select 1 from aa_chargetype c where c.name=s.skfs_name)) or "
            "(coalesce(s.spyj_name,'')<>'' and not exists(select 1 from aa_advice a where "
            "a.name=s.spyj_name)))");
        linesCheck_ = bare.prepare(
            "select 1 from (select distinct coalesce(tablecode,'') as code,"
            "iif(coalesce(tablecode,'')='',name,null) as name,coalesce(unit_name,'') as unit from "
            "ss_saledetail where saledetailid between ? and ?) d where case when d.code='' then "
            "not exists(select 1 from aa_goods g where g.name=d.name) else not exists(select 1 "
            "from aa_goods g where g.tablecode=d.code) end or (d.unit<>'' and not exists(select 1 "
            "from aa_unit u where u.name=d.unit)) limit 1");
        log_ = bare.prepare("insert into xt_log(op_name,opdate,opcontent,billcode,billid,logflag,"
                            "logid)values(?,?,?,?,?,?,?)");
    }
    ~PlainBillSteps()
    {
        for (sqlite3_stmt *st : {codeCount_, raiseKey_, headerCheck_, linesCheck_, log_})
            sqlite3_finalize(st);
    }
    PlainBillSteps(const PlainBillSteps &) = delete;
    PlainBillSteps &operator=(const PlainBillSteps &) = delete;

    // The next claim number of rule 4, which no stored claim may hold.
    void nextClaimCode(char *code, size_t size)
    {
        numbering_.nextCode(4, code, size);
        sqlite3_bind_text(codeCount_, 1, code, -1, SQLITE_STATIC);
        if (PlainStepRow(codeCount_) && sqlite3_column_int(codeCount_, 0) != 0)
            qFatal("plain program: the number %s is taken", code);
        sqlite3_reset(codeCount_);
    }

    // Raises the table's key by `count`; answers the first of the keys reserved.
    qint64 reserveKeys(const char *table, int count)
    {
        sqlite3_bind_int(raiseKey_, 1, count);
        sqlite3_bind_text(raiseKey_, 2, table, -1, SQLITE_STATIC);
        if (!PlainStepRow(raiseKey_))
            qFatal("plain program: no key row for %s", table);
        const qint64 first = sqlite3_column_int64(raiseKey_, 0) - count + 1;
        sqlite3_reset(raiseKey_);
        return first;
    }

    void checkHeader(qint64 saleId)
    {
        if (hasRow(headerCheck_, saleId, saleId))
            qFatal("plain program: the header names something missing");
    }
    void checkLines(qint64 firstLine, qint64 lastLine)
    {
        if (hasRow(linesCheck_, firstLine, lastLine))
            qFatal("plain program: a line names something missing");
    }

    // The log row of a new claim, stamped now.
    void writeLog(const QByteArray &operatorName, const char *code, qint64 saleId)
    {
        const qint64 logId = reserveKeys("xt_log", 1);
        char now[32];
        const std::time_t t = std::time(nullptr);
        std::tm local;
        localtime_r(&t, &local);
        std::strftime(now, sizeof now, "%Y-%m-%d %H:%M:%S", &local);
        PlainBindText(log_, 1, operatorName);
        sqlite3_bind_text(log_, 2, now, -1, SQLITE_STATIC);
        sqlite3_bind_text(log_, 3, "【新增】单据", -1, SQLITE_STATIC);
        sqlite3_bind_text(log_, 4, code, -1, SQLITE_STATIC);
        sqlite3_bind_int64(log_, 5, saleId);
        sqlite3_bind_int(log_, 6, 0);
        sqlite3_bind_int64(log_, 7, logId);
        PlainStepDone(log_);
    }

  private:
    static bool hasRow(sqlite3_stmt *st, qint64 first, qint64 second)
    {
        sqlite3_bind_int64(st, 1, first);
        if (sqlite3_bind_parameter_count(st) > 1)
            sqlite3_bind_int64(st, 2, second);
        const bool row = PlainStepRow(st);
        sqlite3_reset(st);
        return row;
    }

    PlainNumbering numbering_;
    sqlite3_stmt *codeCount_ = nullptr;
    sqlite3_stmt *raiseKey_ = nullptr;
    sqlite3_stmt *headerCheck_ = nullptr;
    sqlite3_stmt *linesCheck_ = nullptr;
    sqlite3_stmt *log_ = nullptr;
};
