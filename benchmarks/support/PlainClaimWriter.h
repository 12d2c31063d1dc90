#pragma once
// The reference of the save benchmarks: a plain C program that saves a new expense claim as the
// save engine does, statement for statement, on a kept connection (WAL, synchronous=FULL) in one
// BEGIN IMMEDIATE transaction: the numbering rule and the greatest serial of today's prefix read
// through the serial index, the duplicate check of the number, the keys raised in xt_tablekey,
// the header, the lines, the two checks that tell the automatic additions nothing is missing,
// and the operation-log row. Its values are C values held in its own arrays, bound into
// statements prepared once; nothing of the project runs while it writes.

#include "support/BareSqlite.h"

#include <QByteArray>
#include <QtGlobal>

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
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
    PlainClaimWriter(const QString &path, const PlainClaim &claim) : bare_(path), claim_(claim)
    {
        rule_ = bare_.prepare("select billmark,codetype,separator,startno,tablename,dateseparator,"
                              "notype,departmentlimit from xt_billconfig where billconfigid=?");
        serials_ = bare_.prepare("select (" + widestTail() + "),(" + beyondPrefix() + ")");
        narrower_ = bare_.prepare(widestTail());
        codeCount_ = bare_.prepare("select count(saleid) as iCnt from ss_sale where billcode=?");
        raiseKey_ =
            bare_.prepare("update xt_tablekey set maxkey=maxkey+? where tablename=? returning "
                          "maxkey");
        header_ = bare_.prepare(
            "insert into ss_sale(billsource,billdate,op_name,billtype,ywy_name,skfs_name,totalqty,"
            "totalamt,cnamt,jk_amt,yt_amt,yb_amt,f1,j1,y1,s1,b1,q1,w1,sw1,bw1,qw1,yy1,sy1,by1,qy1,"
            "billcode,saleid)values(0,?,?,0,?,?,?,?,?,0,0,0,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        headerCheck_ = bare_.prepare(
            "select 1 from ss_sale s where s.saleid=? and ((coalesce(s.skfs_name,'')<>'' and not "
            "exists(select 1 from aa_chargetype c where c.name=s.skfs_name)) or "
            "(coalesce(s.spyj_name,'')<>'' and not exists(select 1 from aa_advice a where "
            "a.name=s.spyj_name)))");
        line_ = bare_.prepare(
            "insert into ss_saledetail(tablecode,name,unit_name,qty,price,amt,d_remark,f1,j1,y1,s1,"
            "b1,q1,w1,sw1,bw1,qw1,yy1,sy1,by1,qy1,saleid,saledetailid)values(?,?,?,?,?,?,?,?,?,?,?,"
            "?,?,?,?,?,?,?,?,?,?,?,?)");
        linesCheck_ = bare_.prepare(
            "select 1 from (select distinct coalesce(tablecode,'') as code,"
            "iif(coalesce(tablecode,'')='',name,null) as name,coalesce(unit_name,'') as unit from "
            "ss_saledetail where saledetailid between ? and ?) d where case when d.code='' then "
            "not exists(select 1 from aa_goods g where g.name=d.name) else not exists(select 1 "
            "from aa_goods g where g.tablecode=d.code) end or (d.unit<>'' and not exists(select 1 "
            "from aa_unit u where u.name=d.unit)) limit 1");
        log_ = bare_.prepare("insert into xt_log(op_name,opdate,opcontent,billcode,billid,logflag,"
                             "logid)values(?,?,?,?,?,?,?)");
    }
    ~PlainClaimWriter()
    {
        for (sqlite3_stmt *st : {rule_, serials_, narrower_, codeCount_, raiseKey_, header_,
                                 headerCheck_, line_, linesCheck_, log_})
            sqlite3_finalize(st);
    }
    PlainClaimWriter(const PlainClaimWriter &) = delete;
    PlainClaimWriter &operator=(const PlainClaimWriter &) = delete;

    // Saves the claim once; answers its key.
    qint64 write()
    {
        bare_.run("BEGIN IMMEDIATE");
        char code[96];
        nextCode(code, sizeof code);
        sqlite3_bind_text(codeCount_, 1, code, -1, SQLITE_STATIC);
        if (stepRow(codeCount_) && sqlite3_column_int(codeCount_, 0) != 0)
            qFatal("plain writer: the number %s is taken", code);
        sqlite3_reset(codeCount_);
        const qint64 saleId = reserveKeys("ss_sale", 1);
        writeHeader(saleId, code);
        if (hasRow(headerCheck_, saleId, saleId))
            qFatal("plain writer: the header names something missing");
        const qint64 firstLine = reserveKeys("ss_saledetail", int(claim_.lines.size()));
        for (size_t l = 0; l < claim_.lines.size(); ++l)
            writeLine(claim_.lines[l], saleId, firstLine + qint64(l));
        const qint64 lastLine = firstLine + qint64(claim_.lines.size()) - 1;
        if (hasRow(linesCheck_, firstLine, lastLine))
            qFatal("plain writer: a line names something missing");
        writeLog(saleId, code);
        bare_.run("COMMIT");
        return saleId;
    }

  private:
    // The serial index's expressions over the code column, as the numbering writes them.
    static QByteArray tail() { return "substr(billcode,length(rtrim(billcode,'0123456789'))+1)"; }
    static QByteArray tailLength()
    {
        return "length(billcode)-length(rtrim(billcode,'0123456789'))";
    }
    static QByteArray head() { return "rtrim(billcode,'0123456789')"; }
    // The widest digit tail of the codes of a head, longer than one count and shorter than
    // another.
    static QByteArray widestTail()
    {
        return "select " + tail() + " from ss_sale indexed by ix_ss_sale_codehead where " + head() +
               " collate nocase=? and " + tailLength() + ">? and " + tailLength() + "<? order by " +
               tailLength() + " desc," + tail() + " desc limit 1";
    }
    // The greatest serial of the codes whose head runs on from the prefix.
    static QByteArray beyondPrefix()
    {
        return "select max(cast(" + tail() +
               " as integer)) from ss_sale indexed by "
               "ix_ss_sale_codehead where " +
               head() + " collate nocase>? and " + head() + " collate nocase<? and " +
               tailLength() + " between 1 and ? and cast(" + tail() + " as integer)<?";
    }

    static bool stepRow(sqlite3_stmt *st)
    {
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            qFatal("plain writer: %s", sqlite3_errmsg(sqlite3_db_handle(st)));
        return rc == SQLITE_ROW;
    }
    static void stepDone(sqlite3_stmt *st)
    {
        if (stepRow(st))
            qFatal("plain writer: a row where none was expected");
        sqlite3_reset(st);
    }
    static bool hasRow(sqlite3_stmt *st, qint64 first, qint64 second)
    {
        sqlite3_bind_int64(st, 1, first);
        if (sqlite3_bind_parameter_count(st) > 1)
            sqlite3_bind_int64(st, 2, second);
        const bool row = stepRow(st);
        sqlite3_reset(st);
        return row;
    }
    static void bindText(sqlite3_stmt *st, int index, const QByteArray &text)
    {
        sqlite3_bind_text(st, index, text.constData(), int(text.size()), SQLITE_STATIC);
    }

    // The next code of rule 4: today's prefix and one above the greatest serial stored under it.
    void nextCode(char *code, size_t size)
    {
        sqlite3_bind_int(rule_, 1, 4);
        if (!stepRow(rule_))
            qFatal("plain writer: no numbering rule");
        char prefix[64];
        const std::time_t now = std::time(nullptr);
        std::tm day;
        localtime_r(&now, &day);
        const char *separator = reinterpret_cast<const char *>(sqlite3_column_text(rule_, 2));
        std::snprintf(prefix, sizeof prefix, "%s%s%04d%02d%02d%s", sqlite3_column_text(rule_, 0),
                      separator, day.tm_year + 1900, day.tm_mon + 1, day.tm_mday, separator);
        const int digits = sqlite3_column_bytes(rule_, 3);
        sqlite3_reset(rule_);
        std::snprintf(code, size, "%s%0*lld", prefix, digits, greatestSerial(prefix) + 1);
    }

    // The widest tail first; narrower ones only while one of them could still be greater.
    qint64 greatestSerial(const char *prefix)
    {
        char end[72];
        std::snprintf(end, sizeof end, "%s\xf4\x8f\xbf\xbf", prefix); // U+10FFFF after it
        sqlite3_bind_text(serials_, 1, prefix, -1, SQLITE_STATIC);
        sqlite3_bind_int(serials_, 2, 0);
        sqlite3_bind_int(serials_, 3, MaxDigits + 1);
        sqlite3_bind_text(serials_, 4, prefix, -1, SQLITE_STATIC);
        sqlite3_bind_text(serials_, 5, end, -1, SQLITE_STATIC);
        sqlite3_bind_int(serials_, 6, MaxDigits);
        sqlite3_bind_int64(serials_, 7, Ceiling);
        stepRow(serials_);
        const qint64 beyond = sqlite3_column_int64(serials_, 1);
        char tail[32] = "";
        if (const unsigned char *t = sqlite3_column_text(serials_, 0))
            std::snprintf(tail, sizeof tail, "%s", t);
        sqlite3_reset(serials_);
        qint64 best = 0;
        while (tail[0] != '\0') {
            const int width = int(std::strlen(tail));
            if (largestOf(width) <= best)
                break;
            best = qMax(best, std::atoll(tail));
            if (width <= 1 || largestOf(width - 1) <= best)
                break;
            sqlite3_bind_text(narrower_, 1, prefix, -1, SQLITE_STATIC);
            sqlite3_bind_int(narrower_, 2, 0);
            sqlite3_bind_int(narrower_, 3, width);
            tail[0] = '\0';
            if (stepRow(narrower_))
                std::snprintf(tail, sizeof tail, "%s", sqlite3_column_text(narrower_, 0));
            sqlite3_reset(narrower_);
        }
        return qMax(best, beyond);
    }
    static constexpr int MaxDigits = 18;
    static constexpr qint64 Ceiling = 999'999'999'999'999'999;
    static qint64 largestOf(int digits)
    {
        qint64 value = 0;
        for (int i = 0; i < digits; ++i)
            value = value * 10 + 9;
        return value;
    }

    qint64 reserveKeys(const char *table, int count)
    {
        sqlite3_bind_int(raiseKey_, 1, count);
        sqlite3_bind_text(raiseKey_, 2, table, -1, SQLITE_STATIC);
        if (!stepRow(raiseKey_))
            qFatal("plain writer: no key row for %s", table);
        const qint64 first = sqlite3_column_int64(raiseKey_, 0) - count + 1;
        sqlite3_reset(raiseKey_);
        return first;
    }

    void writeHeader(qint64 saleId, const char *code)
    {
        const PlainClaim &c = claim_;
        bindText(header_, 1, c.billDate);
        bindText(header_, 2, c.operatorName);
        bindText(header_, 3, c.claimant);
        bindText(header_, 4, c.paymentMethod);
        sqlite3_bind_double(header_, 5, c.totalQty);
        sqlite3_bind_double(header_, 6, c.totalAmt);
        bindText(header_, 7, c.capitals);
        for (int d = 0; d < PlainDigitCount; ++d)
            bindText(header_, 8 + d, c.digits[d]);
        sqlite3_bind_text(header_, 22, code, -1, SQLITE_STATIC);
        sqlite3_bind_int64(header_, 23, saleId);
        stepDone(header_);
    }

    void writeLine(const PlainClaimLine &line, qint64 saleId, qint64 lineId)
    {
        bindText(line_, 1, line.code);
        bindText(line_, 2, line.name);
        bindText(line_, 3, line.unit);
        sqlite3_bind_double(line_, 4, line.qty);
        sqlite3_bind_double(line_, 5, line.price);
        sqlite3_bind_double(line_, 6, line.amt);
        bindText(line_, 7, line.remark);
        for (int d = 0; d < PlainDigitCount; ++d)
            bindText(line_, 8 + d, line.digits[d]);
        sqlite3_bind_int64(line_, 22, saleId);
        sqlite3_bind_int64(line_, 23, lineId);
        stepDone(line_);
    }

    void writeLog(qint64 saleId, const char *code)
    {
        const qint64 logId = reserveKeys("xt_log", 1);
        char now[32];
        const std::time_t t = std::time(nullptr);
        std::tm local;
        localtime_r(&t, &local);
        std::strftime(now, sizeof now, "%Y-%m-%d %H:%M:%S", &local);
        bindText(log_, 1, claim_.operatorName);
        sqlite3_bind_text(log_, 2, now, -1, SQLITE_STATIC);
        sqlite3_bind_text(log_, 3, "【新增】单据", -1, SQLITE_STATIC);
        sqlite3_bind_text(log_, 4, code, -1, SQLITE_STATIC);
        sqlite3_bind_int64(log_, 5, saleId);
        sqlite3_bind_int(log_, 6, 0);
        sqlite3_bind_int64(log_, 7, logId);
        stepDone(log_);
    }

    BareDb bare_;
    const PlainClaim &claim_;
    sqlite3_stmt *rule_ = nullptr;
    sqlite3_stmt *serials_ = nullptr;
    sqlite3_stmt *narrower_ = nullptr;
    sqlite3_stmt *codeCount_ = nullptr;
    sqlite3_stmt *raiseKey_ = nullptr;
    sqlite3_stmt *header_ = nullptr;
    sqlite3_stmt *headerCheck_ = nullptr;
    sqlite3_stmt *line_ = nullptr;
    sqlite3_stmt *linesCheck_ = nullptr;
    sqlite3_stmt *log_ = nullptr;
};
