#pragma once
// The reference of the claim import: a plain program that reads the claim sheet (as the bare
// xlsx reader read it) as the import reads it and writes what the import writes, on a
// connection opened as the program's are (WAL, synchronous=FULL) and statements prepared once.
// Consecutive rows make a claim of the line count in its first row; each line's item is looked
// up by code or name, and a missing one added with a code of rule 1 in a BEGIN IMMEDIATE
// transaction of its own (the duplicate check, the key, the insert); each claim is then saved
// in one BEGIN IMMEDIATE transaction as the save engine saves it: the number of rule 4 and its
// check, the key, the header, the header's check, the line keys, the lines, their check and the
// log row. A result line per claim. The pinyin initials, the digit columns and the capitals of
// an amount come from the program's own routines: computations of the domain, not the path
// being measured.

#include "common/AmountText.h"
#include "common/Pinyin.h"
#include "support/BareSqlite.h"
#include "support/BareXlsxSheet.h"
#include "support/PlainBillSteps.h"
#include "support/PlainImportRows.h"
#include "support/PlainNumbering.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

class PlainClaimImport
{
  public:
    // Amounts are rounded to `amountDecimals` (0 to 6; -1 leaves them unrounded, any other count
    // rounds to two), the office's setting.
    PlainClaimImport(const QString &dataFile, const QByteArray &operatorName, int amountDecimals)
        : bare_(dataFile), transactions_(bare_), steps_(bare_),
          itemNumbering_(bare_, "aa_goods", "tablecode"), operatorName_(operatorName),
          decimals_(amountDecimals)
    {
        findItem_ = bare_.prepare("select tablecode,name,unit_name from aa_goods where "
                                  "tablecode=? or name=? order by goodsid limit 1");
        findByCode_ = bare_.prepare("select tablecode,name,unit_name from aa_goods where "
                                    "tablecode=? order by goodsid limit 1");
        findByName_ = bare_.prepare("select tablecode,name,unit_name from aa_goods where "
                                    "name=? order by goodsid limit 1");
        itemStored_ = bare_.prepare("select 1 from aa_goods where tablecode=? limit 1");
        addItem_ = bare_.prepare(
            "insert into aa_goods(name,namecode,unit_name,price,startdate,updatetime,updateop,"
            "tablecode,goodsid)values(?,?,?,?,?,?,?,?,?)");
        header_ = bare_.prepare(
            "insert into ss_sale(billdate,ywy_name,billsource,billtype,totalqty,totalamt,cnamt,f1,"
            "j1,y1,s1,b1,q1,w1,sw1,bw1,qw1,yy1,sy1,by1,qy1,billcode,saleid)values(?,?,0,0,?,?,?,?,"
            "?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
        // The columns the import writes: its empty texts of the fields the sheet does not fill
        // too.
        line_ = bare_.prepare(
            "insert into ss_saledetail(tablecode,name,goodstype_name,unit_name,qty,price,amt,"
            "d_remark,suserdef1,suserdef2,suserdef3,suserdef4,suserdef5,suserdef6,f1,j1,y1,s1,b1,"
            "q1,w1,sw1,bw1,qw1,yy1,sy1,by1,qy1,saleid,saledetailid)values(?,?,?,?,?,?,?,?,?,?,?,?,"
            "?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)");
    }
    ~PlainClaimImport()
    {
        for (sqlite3_stmt *st :
             {findItem_, findByCode_, findByName_, itemStored_, addItem_, header_, line_})
            sqlite3_finalize(st);
    }
    PlainClaimImport(const PlainClaimImport &) = delete;
    PlainClaimImport &operator=(const PlainClaimImport &) = delete;

    // Imports the claims of the rows below the column names; answers the result lines.
    std::vector<std::string> run(const BareSheet &sheet)
    {
        const Columns c{
            PlainRequiredColumn(sheet, "明细行数"), PlainRequiredColumn(sheet, "开单日期"),
            PlainRequiredColumn(sheet, "报销人"),   PlainRequiredColumn(sheet, "项目编号"),
            PlainRequiredColumn(sheet, "项目名称"), PlainRequiredColumn(sheet, "数量"),
            PlainRequiredColumn(sheet, "单价")};
        std::vector<std::string> results;
        int ordinal = 0;
        const size_t rows = sheet.rowStarts.size();
        for (size_t row = 1; row < rows;) {
            ++ordinal;
            double count = 0;
            if (!PlainCellNumber(sheet.cell(row, c.count), count) || count < 1 || count > 1e9 ||
                std::floor(count) != count) {
                results.push_back(PlainResultLine(ordinal, "明细行数错误！"));
                ++row;
                continue;
            }
            // A claim that runs past the sheet's end adds its items and is not saved.
            const size_t taken = std::min(size_t(count), rows - row);
            const char *failure = importClaim(sheet, row, taken, taken == size_t(count), c);
            results.push_back(PlainResultLine(ordinal, failure));
            row += taken;
        }
        return results;
    }

  private:
    struct Columns {
        uint16_t count, date, claimant, code, name, qty, price;
    };
    struct Line {
        std::string code, name, unit;
        double qty = 1, price = 0, amt = 0;
        QStringList digits;
    };

    // The claim of `count` rows from `first`; answers its failure, or null when saved.
    const char *importClaim(const BareSheet &sheet, size_t first, size_t count, bool complete,
                            const Columns &c)
    {
        std::vector<Line> lines;
        for (size_t row = first; row < first + count; ++row) {
            Line line;
            line.code = PlainTrimmed(sheet.cell(row, c.code));
            line.name = PlainTrimmed(sheet.cell(row, c.name));
            if (!PlainCellNumber(sheet.cell(row, c.qty), line.qty))
                line.qty = 1;
            if (!PlainCellNumber(sheet.cell(row, c.price), line.price))
                line.price = 0;
            if (line.code.empty() && line.name.empty())
                continue;
            if (!findItem(line) && !addItem(line))
                return "项目编号重复！";
            const double product = line.qty * line.price;
            if (!std::isfinite(product) || std::fabs(product) * 100 >= 9.0e18)
                return "明细金额超出范围！";
            line.amt = roundedAmount(product);
            line.digits = AmountDigits(line.amt);
            lines.push_back(std::move(line));
        }
        if (!complete)
            return "明细行数超出工作表末尾，单据不完整！";
        if (lines.empty())
            return "项目明细为空！";
        double totalQty = 0, totalAmt = 0;
        for (const Line &line : lines) {
            totalQty += line.qty;
            totalAmt += line.amt;
        }
        if (totalAmt < 0)
            return "总金额不能为负数！";
        saveClaim(billDate(PlainTrimmed(sheet.cell(first, c.date))),
                  PlainTrimmed(sheet.cell(first, c.claimant)), lines, totalQty, totalAmt);
        return nullptr;
    }

    // The stored item of the line's code or name (either left out where empty): its code, name
    // and unit replace the line's.
    bool findItem(Line &line)
    {
        sqlite3_stmt *st = line.code.empty()   ? findByName_
                           : line.name.empty() ? findByCode_
                                               : findItem_;
        bind(st, 1, line.code.empty() ? line.name : line.code);
        if (st == findItem_)
            bind(st, 2, line.name);
        const bool found = PlainStepRow(st);
        if (found) {
            line.code = columnText(st, 0);
            line.name = columnText(st, 1);
            line.unit = columnText(st, 2);
        }
        sqlite3_reset(st);
        return found;
    }

    // Adds the line's item under a new code of rule 1; false when that code is taken.
    bool addItem(Line &line)
    {
        const PlainNow now;
        const QByteArray initials = PinyinInitials(QString::fromUtf8(line.name)).toUtf8();
        transactions_.begin();
        char code[96];
        itemNumbering_.nextCode(1, code, sizeof code);
        sqlite3_bind_text(itemStored_, 1, code, -1, SQLITE_STATIC);
        const bool taken = PlainStepRow(itemStored_);
        sqlite3_reset(itemStored_);
        if (taken) {
            transactions_.rollback();
            return false;
        }
        const qint64 key = steps_.reserveKeys("aa_goods", 1);
        bind(addItem_, 1, line.name);
        PlainBindText(addItem_, 2, initials);
        bind(addItem_, 3, line.unit);
        sqlite3_bind_double(addItem_, 4, line.price);
        sqlite3_bind_text(addItem_, 5, now.date, -1, SQLITE_STATIC);
        sqlite3_bind_text(addItem_, 6, now.time, -1, SQLITE_STATIC);
        PlainBindText(addItem_, 7, operatorName_);
        sqlite3_bind_text(addItem_, 8, code, -1, SQLITE_STATIC);
        sqlite3_bind_int64(addItem_, 9, key);
        PlainStepDone(addItem_);
        transactions_.commit();
        line.code = code;
        return true;
    }

    void saveClaim(const std::string &date, const std::string &claimant,
                   const std::vector<Line> &lines, double totalQty, double totalAmt)
    {
        transactions_.begin();
        char code[96];
        steps_.nextClaimCode(code, sizeof code);
        const qint64 saleId = steps_.reserveKeys("ss_sale", 1);
        writeHeader(date, claimant, totalQty, totalAmt, code, saleId);
        steps_.checkHeader(saleId);
        const qint64 firstLine = steps_.reserveKeys("ss_saledetail", int(lines.size()));
        for (size_t l = 0; l < lines.size(); ++l)
            writeLine(lines[l], saleId, firstLine + qint64(l));
        steps_.checkLines(firstLine, firstLine + qint64(lines.size()) - 1);
        steps_.writeLog(operatorName_, code, saleId);
        transactions_.commit();
    }

    void writeHeader(const std::string &date, const std::string &claimant, double totalQty,
                     double totalAmt, const char *code, qint64 saleId)
    {
        bind(header_, 1, date);
        bind(header_, 2, claimant);
        sqlite3_bind_double(header_, 3, totalQty);
        sqlite3_bind_double(header_, 4, totalAmt);
        const QByteArray capitals = AmountInChineseCapitals(totalAmt).toUtf8();
        PlainBindText(header_, 5, capitals);
        const QStringList digits = AmountDigits(totalAmt);
        QByteArray texts[AmountDigitColumnCount];
        for (int d = 0; d < AmountDigitColumnCount; ++d) {
            texts[d] = digits[d].toUtf8();
            PlainBindText(header_, 6 + d, texts[d]);
        }
        sqlite3_bind_text(header_, 20, code, -1, SQLITE_STATIC);
        sqlite3_bind_int64(header_, 21, saleId);
        PlainStepDone(header_);
    }

    void writeLine(const Line &line, qint64 saleId, qint64 lineId)
    {
        bind(line_, 1, line.code);
        bind(line_, 2, line.name);
        sqlite3_bind_text(line_, 3, "", 0, SQLITE_STATIC); // the category
        bind(line_, 4, line.unit);
        sqlite3_bind_double(line_, 5, line.qty);
        sqlite3_bind_double(line_, 6, line.price);
        sqlite3_bind_double(line_, 7, line.amt);
        for (int empty = 8; empty <= 14; ++empty) // the remark and the six fields of one's own
            sqlite3_bind_text(line_, empty, "", 0, SQLITE_STATIC);
        QByteArray texts[AmountDigitColumnCount];
        for (int d = 0; d < AmountDigitColumnCount; ++d) {
            texts[d] = line.digits[d].toUtf8();
            PlainBindText(line_, 15 + d, texts[d]);
        }
        sqlite3_bind_int64(line_, 29, saleId);
        sqlite3_bind_int64(line_, 30, lineId);
        PlainStepDone(line_);
    }

    // The amount rounded half away from zero (with the claim entry's bias) to the decimals.
    double roundedAmount(double value) const
    {
        if (decimals_ == -1)
            return value;
        const long double scale = std::pow(10.0L, decimals_ >= 0 && decimals_ <= 6 ? decimals_ : 2);
        const long double scaled = static_cast<long double>(value) * scale;
        const long double shifted = value > 0 ? scaled + 0.500000001L : scaled - 0.500000001L;
        const double rounded =
            double(static_cast<long double>(static_cast<std::int64_t>(shifted)) / scale);
        return rounded == 0 ? 0.0 : rounded;
    }

    // A date cell "yyyy-mm-dd" (also with "/" or "." between) as "yyyy-mm-dd"; today otherwise.
    static std::string billDate(const std::string &cell)
    {
        int y = 0, m = 0, d = 0;
        char a = 0, b = 0, rest = 0;
        if (std::sscanf(cell.c_str(), "%4d%c%2d%c%2d%c", &y, &a, &m, &b, &d, &rest) == 5 &&
            a == b && (a == '-' || a == '/' || a == '.') && m >= 1 && m <= 12 && d >= 1 &&
            d <= 31) {
            char text[16];
            std::snprintf(text, sizeof text, "%04d-%02d-%02d", y, m, d);
            return text;
        }
        return PlainNow().date;
    }

    static void bind(sqlite3_stmt *st, int index, const std::string &text)
    {
        sqlite3_bind_text(st, index, text.data(), int(text.size()), SQLITE_STATIC);
    }
    static std::string columnText(sqlite3_stmt *st, int column)
    {
        const unsigned char *text = sqlite3_column_text(st, column);
        return text ? reinterpret_cast<const char *>(text) : "";
    }

    BareDb bare_;
    PlainTransactions transactions_;
    PlainBillSteps steps_;
    PlainNumbering itemNumbering_;
    QByteArray operatorName_;
    int decimals_;
    sqlite3_stmt *findItem_ = nullptr;
    sqlite3_stmt *findByCode_ = nullptr;
    sqlite3_stmt *findByName_ = nullptr;
    sqlite3_stmt *itemStored_ = nullptr;
    sqlite3_stmt *addItem_ = nullptr;
    sqlite3_stmt *header_ = nullptr;
    sqlite3_stmt *line_ = nullptr;
};
