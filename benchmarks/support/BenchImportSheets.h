#pragma once
// The sheets of the import benchmarks (10,000 items of five categories; 2,000 claims of 10
// lines), their xlsx files, the categories the items name, and the reset of the imported data
// between runs.

#include <QString>
#include <QStringList>

#include <xlsxwriter.h>

#include "data/Connections.h"
#include "import/WorkbookReader.h"
#include "support/StoredRows.h"

constexpr int BenchItemCount = 10000;
constexpr int BenchClaimCount = 2000;
constexpr int BenchLinesPerClaim = 10;

inline const QStringList BenchCategories = {"交通费", "住宿费", "餐费", "办公用品", "通讯费"};

inline SheetTable BenchItemSheet(int count = BenchItemCount)
{
    SheetTable t;
    t.columns = {"项目编号", "项目名称", "单位", "单价", "类别"};
    for (int i = 0; i < count; ++i)
        t.appendRow({QStringLiteral("I%1").arg(i, 5, 10, QChar('0')),
                     QStringLiteral("费用项目%1").arg(i), QStringLiteral("次"),
                     QString::number(10 + i % 90), BenchCategories[i % BenchCategories.size()]});
    return t;
}

// Stores the categories the item sheet names, as an office sets them up before an import.
inline void AddBenchCategories()
{
    DbConnection conn(DataConnectionDefName);
    for (int c = 0; c < BenchCategories.size(); ++c)
        conn.run(QStringLiteral("insert or replace into aa_goodstype(goodstypeid,name,tablecode,"
                                "levelcode)values(?,?,?,?)"),
                 {c + 1, BenchCategories[c], QStringLiteral("%1").arg(c + 1, 2, 10, QChar('0')),
                  QStringLiteral("%1").arg(c + 1, 2, 10, QChar('0'))});
    CloseThreadConnections();
}

inline SheetTable BenchClaimSheet()
{
    SheetTable t;
    t.columns = {"明细行数", "开单日期", "报销人", "项目编号", "项目名称", "数量", "单价"};
    for (int c = 0; c < BenchClaimCount; ++c)
        for (int l = 0; l < BenchLinesPerClaim; ++l)
            t.appendRow({l == 0 ? QString::number(BenchLinesPerClaim) : QString(), "2026-03-15",
                         QStringLiteral("员工%1").arg(c % 40), QStringLiteral("K%1").arg(l % 50),
                         QStringLiteral("费用%1").arg(l % 50), "1", "12.5"});
    return t;
}

// The sheet as an xlsx of one worksheet: the column names in the first row, every cell a text.
inline void WriteBenchXlsx(const QString &path, const QString &sheetName, const SheetTable &sheet)
{
    lxw_workbook *wb = workbook_new(path.toUtf8().constData());
    lxw_worksheet *ws = workbook_add_worksheet(wb, sheetName.toUtf8().constData());
    for (int c = 0; c < sheet.columns.size(); ++c)
        worksheet_write_string(ws, 0, lxw_col_t(c), sheet.columns[c].toUtf8().constData(), nullptr);
    for (int r = 0; r < sheet.rowCount(); ++r)
        for (int c = 0; c < sheet.columns.size(); ++c)
            if (!sheet.cell(r, c).isEmpty())
                worksheet_write_string(ws, lxw_row_t(r + 1), lxw_col_t(c),
                                       sheet.cell(r, c).toUtf8().constData(), nullptr);
    workbook_close(wb);
}

// Empties what an import writes (items, claims, the log, their key counters), so that every
// run stores the same rows under the same keys.
inline void ResetImportedData()
{
    CloseThreadConnections();
    DbConnection conn(DataConnectionDefName);
    for (const char *sql :
         {"delete from ss_saledetail", "delete from ss_sale", "delete from aa_goods",
          "delete from xt_tablekey where tablename in "
          "('aa_goods','ss_sale','ss_saledetail','xt_log')",
          "insert into xt_tablekey(tablename,maxkey) "
          "values('aa_goods',0),('ss_sale',0),('ss_saledetail',0),('xt_log',0)",
          "delete from xt_log"})
        try {
            conn.exec(QString::fromUtf8(sql));
        } catch (...) {
        }
    CloseThreadConnections();
}

// Every row an import writes, in key order, less the times of day it stamps: what two sides of
// an import benchmark must both have stored.
inline QStringList StoredImportRows()
{
    CloseThreadConnections();
    BareDb db(ConnectionDefFile(DataConnectionDefName));
    return StoredRows(db, "select * from aa_goods order by goodsid", {"updatetime"}) +
           StoredRows(db, "select * from ss_sale order by saleid", {}) +
           StoredRows(db, "select * from ss_saledetail order by saledetailid", {}) +
           StoredRows(db, "select * from xt_log order by logid", {"opdate"}) +
           StoredRows(db, "select * from xt_tablekey order by tablename", {});
}
