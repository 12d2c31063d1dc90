#pragma once
// The reference of the item import: a plain program that writes the rows of the item sheet (as
// the bare xlsx reader read it) into aa_goods as the import writes them, on a connection opened
// as the program's are (WAL, synchronous=FULL) and statements prepared once. Each row: its
// category's key looked up by name, then in a BEGIN IMMEDIATE transaction of its own the
// duplicate check of its code (an empty code numbered by rule 1 instead), the key raised in
// xt_tablekey and the insert; a result line per row. The pinyin initials of the name come from
// the program's own routine: a computation of the domain, not the path being measured.

#include "common/Pinyin.h"
#include "support/BareSqlite.h"
#include "support/BareXlsxSheet.h"
#include "support/PlainBillSteps.h"
#include "support/PlainImportRows.h"
#include "support/PlainNumbering.h"

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

#include <string>
#include <vector>

class PlainItemImport
{
  public:
    PlainItemImport(const QString &dataFile, const QByteArray &operatorName)
        : bare_(dataFile), transactions_(bare_), steps_(bare_),
          itemNumbering_(bare_, "aa_goods", "tablecode"), operatorName_(operatorName)
    {
        category_ = bare_.prepare(
            "select goodstypeid from aa_goodstype where name=? order by name limit 1");
        duplicate_ = bare_.prepare("select 1 from aa_goods where tablecode=? limit 1");
        insert_ = bare_.prepare(
            "insert into aa_goods(tablecode,name,namecode,goodstypeid,unit_name,price,startdate,"
            "updatetime,updateop,goodsid)values(?,?,?,?,?,?,?,?,?,?)");
    }
    ~PlainItemImport()
    {
        for (sqlite3_stmt *st : {category_, duplicate_, insert_})
            sqlite3_finalize(st);
    }
    PlainItemImport(const PlainItemImport &) = delete;
    PlainItemImport &operator=(const PlainItemImport &) = delete;

    // Imports every row below the column names; answers the result lines.
    std::vector<std::string> run(const BareSheet &sheet)
    {
        const Columns columns{
            PlainRequiredColumn(sheet, "项目编号"), PlainRequiredColumn(sheet, "项目名称"),
            PlainRequiredColumn(sheet, "类别"), PlainRequiredColumn(sheet, "单位"),
            PlainRequiredColumn(sheet, "单价")};
        std::vector<std::string> results;
        results.reserve(sheet.rowStarts.size());
        for (size_t row = 1; row < sheet.rowStarts.size(); ++row) {
            const int number = int(row) + 1;
            results.push_back(importRow(sheet, row, columns)
                                  ? PlainResultLine(number)
                                  : PlainResultLine(number, "项目编号重复！"));
        }
        return results;
    }

  private:
    struct Columns {
        uint16_t code, name, category, unit, price;
    };

    // One row; false for a duplicate code.
    bool importRow(const BareSheet &sheet, size_t row, const Columns &c)
    {
        std::string code = sheet.cell(row, c.code);
        const std::string name = sheet.cell(row, c.name);
        const QByteArray initials = PinyinInitials(QString::fromUtf8(name)).toUtf8();
        const int category = categoryKey(sheet.cell(row, c.category));
        const std::string unit = sheet.cell(row, c.unit);
        double price = 0;
        if (!PlainCellNumber(sheet.cell(row, c.price), price))
            price = 0;
        const PlainNow now;
        transactions_.begin();
        if (code.empty()) {
            char numbered[96];
            itemNumbering_.nextCode(1, numbered, sizeof numbered);
            code = numbered;
        }
        if (isStored(code)) {
            transactions_.rollback();
            return false;
        }
        const qint64 key = steps_.reserveKeys("aa_goods", 1);
        bind(1, code);
        bind(2, name);
        PlainBindText(insert_, 3, initials);
        sqlite3_bind_int(insert_, 4, category);
        bind(5, unit);
        sqlite3_bind_double(insert_, 6, price);
        sqlite3_bind_text(insert_, 7, now.date, -1, SQLITE_STATIC);
        sqlite3_bind_text(insert_, 8, now.time, -1, SQLITE_STATIC);
        PlainBindText(insert_, 9, operatorName_);
        sqlite3_bind_int64(insert_, 10, key);
        PlainStepDone(insert_);
        transactions_.commit();
        return true;
    }

    void bind(int index, const std::string &text)
    {
        sqlite3_bind_text(insert_, index, text.data(), int(text.size()), SQLITE_STATIC);
    }

    int categoryKey(const std::string &name)
    {
        sqlite3_bind_text(category_, 1, name.data(), int(name.size()), SQLITE_STATIC);
        const int key = PlainStepRow(category_) ? sqlite3_column_int(category_, 0) : 0;
        sqlite3_reset(category_);
        return key;
    }

    bool isStored(const std::string &code)
    {
        sqlite3_bind_text(duplicate_, 1, code.data(), int(code.size()), SQLITE_STATIC);
        const bool stored = PlainStepRow(duplicate_);
        sqlite3_reset(duplicate_);
        return stored;
    }

    BareDb bare_;
    PlainTransactions transactions_;
    PlainBillSteps steps_;
    PlainNumbering itemNumbering_;
    QByteArray operatorName_;
    sqlite3_stmt *category_ = nullptr;
    sqlite3_stmt *duplicate_ = nullptr;
    sqlite3_stmt *insert_ = nullptr;
};
