/*
 * Runs sheets of claims built in memory through the import and compares the messages it answers
 * and the rows it leaves in ss_sale, ss_saledetail and aa_goods. Most tests go through run() with
 * one fixed column list, so a sheet row is read by its position in that list. Two tests skip the
 * claim level and hand one line at a time to ImportItemRow on a table opened without rows. The
 * last one writes a real xls first, so that its empty cells come from the workbook reader. Items
 * put in by hand come with their highest key in xt_tablekey.
 */
#include "ImportFixture.h"
#include "WorkbookFiles.h"

#include "common/MemTable.h"
#include "data/DataAccess.h"
#include "import/ClaimImport.h"

#include <thread>

namespace
{

using ClaimImport = ImportTest;

// The order matters: the sheets below are positional, and tests that fill single cells use 0 for
// the count, 6 for the item name, 8 for the quantity and 9 for the price.
const QStringList ClaimColumns = {"明细行数", "单据编号", "开单日期", "开单人",
                                  "报销人",   "项目编号", "项目名称", "单位",
                                  "数量",     "单价",     "金额",     "日期"};

FieldMapping ClaimMapping()
{
    return BuildMapping(ImportKind::Claims, ClaimColumns);
}

TEST_F(ClaimImport, RowsAreGroupedIntoSavedClaimsWithTheirLines)
{
    // The sheet names this item with an unknown number (ZZZ) and another unit (份), so K05 and 顿 in
    // the saved line can only come from this row.
    folder_.execData(
        "insert into aa_goods(goodsid,tablecode,name,unit_name) values(5,'K05','餐费','顿')");
    // The key counter must agree with the row put in by hand: the item the import adds is looked
    // for below with goodsid>5.
    folder_.execData("insert into xt_tablekey(tablename,maxkey) values('aa_goods',5)");
    // The count in the first row of a claim says how many rows belong to it. "2" takes the first
    // two rows, so the 9 and the other claim cells of the second row are passed over; " 1 " counts
    // in spite of its spaces and starts the second claim.
    const SheetTable sheet = Sheet(
        ClaimColumns,
        {
            // count, code, date, issuer, claimant, item code, item name, unit, qty, price, amount,
            // line date
            {"2", "", "2026.3.9", "", "李四", "ZZZ", "餐费", "份", "2", "15.5", "", "2026-03-08"},
            {"9", "忽略", "x", "x", "x", "", "出租车", "次", "", "", "80", "not a date"},
            {" 1 ", "BX-1", "", "王五", "", "", "出租车", "", "2", "", "80", ""},
        });
    const Run r = run(ImportKind::Claims, ClaimMapping(), sheet);
    // The number in a message counts claims, not sheet rows: three rows give two messages.
    EXPECT_EQ(r.lines, (QStringList{"导入成功！行(1)", "导入成功！行(2)"}));
    EXPECT_EQ(r.steps, 3);
    // The first claim totals 2 x 15.5 + 80 = 111 over 2 + 1 pieces. f1, j1, y1, s1 and b1 hold its
    // digits from the last decimal upwards, 111.00 giving 0, 0, 1, 1, 1; places above the leading
    // digit stay empty, as the zero total shows. The generated code carries 2026-04-01, not the
    // claim's own date 2026-03-09.
    EXPECT_EQ(rows("select "
                   "billcode,billdate,op_name,skr_name,ywy_name,totalqty,totalamt,cnamt,billsource,"
                   "billtype,"
                   "f1,j1,y1,s1,b1 from ss_sale order by saleid"),
              (QVector<QStringList>{{"BX-20260401-0001", "2026-03-09", "张三", "", "李四", "3",
                                     "111", "壹佰壹拾壹元整", "0", "0", "0", "0", "1", "1", "1"},
                                    {"BX-1", "2026-04-01", "王五", "", "", "2", "0", "零元整", "0",
                                     "0", "0", "0", "0", "", ""}}));
    // The first line takes the stored item found by name; the second adds the missing item
    // with a rule-1 code and is priced by its amount (one piece, no price).
    EXPECT_EQ(rows("select d.tablecode,d.name,d.unit_name,d.qty,d.price,d.amt,d.orderdate from "
                   "ss_saledetail d "
                   "order by d.saledetailid"),
              (QVector<QStringList>{{"K05", "餐费", "顿", "2", "15.5", "31", "2026-03-08"},
                                    {"XM0001", "出租车", "次", "1", "80", "80", ""},
                                    {"XM0001", "出租车", "次", "2", "0", "0", ""}}));
    EXPECT_EQ(rows("select tablecode,name,unit_name,price,updateop from aa_goods where goodsid>5"),
              (QVector<QStringList>{{"XM0001", "出租车", "次", "80", "张三"}}));
}

// The lines of a claim look their items up one after the other on the thread's one connection:
// an item a line adds is the item of the later lines that name it, and the run leaves no other
// connection open beside it.
TEST_F(ClaimImport, LinesFindTheItemsOfEarlierLinesOnTheThreadsOneConnection)
{
    folder_.execData(
        "insert into aa_goods(goodsid,tablecode,name,unit_name) values(5,'K05','餐费','顿')");
    folder_.execData("insert into xt_tablekey(tablename,maxkey) values('aa_goods',5)");
    // The last row belongs to a second claim, so it shows that an added item is found across
    // claims as well as within one.
    const SheetTable sheet =
        Sheet(ClaimColumns, {
                                {"3", "", "", "", "李四", "K05", "", "", "1", "10", "", ""},
                                {"", "", "", "", "", "", "出租车", "次", "1", "20", "", ""},
                                {"", "", "", "", "", "", "出租车", "", "2", "30", "", ""},
                                {"1", "", "", "", "王五", "", "出租车", "", "1", "5", "", ""},
                            });
    const int before = KeptConnectionCount();
    Run r;
    int keptByTheRun = 0;
    // A new thread starts without a connection of its own, so the difference counts what the run
    // opened. It is taken inside the thread, while the connection is still in use there, and the
    // join comes before the results are read.
    std::thread([&] {
        r = run(ImportKind::Claims, ClaimMapping(), sheet);
        keptByTheRun = KeptConnectionCount() - before;
    }).join();
    EXPECT_EQ(r.lines, (QStringList{"导入成功！行(1)", "导入成功！行(2)"}));
    EXPECT_EQ(keptByTheRun, 1);
    // Rows that leave the unit empty get 次 from the item the second row added; amounts are
    // quantity times price, such as 2 x 30 = 60.
    EXPECT_EQ(rows("select tablecode,unit_name,amt from ss_saledetail order by saledetailid"),
              (QVector<QStringList>{{"K05", "顿", "10"},
                                    {"XM0001", "次", "20"},
                                    {"XM0001", "次", "60"},
                                    {"XM0001", "次", "5"}}));
    EXPECT_EQ(count("select count(*) from aa_goods"), 2);
}

// Each refusal has its own message, and claims that are in order are still saved beside a refused
// one.
TEST_F(ClaimImport, RefusedClaimsAreListedAndWriteNothing)
{
    struct Case {
        const char *name;
        QVector<QStringList> rows;
        bool allowNegative;
        QStringList lines;
        int savedClaims;
    };
    const QStringList blank(12);
    // Fills a row of twelve empty cells at the positions of count, item name, quantity and price.
    auto row = [](const QString &count, const QString &name, const QString &qty,
                  const QString &price) {
        QStringList r(12);
        r[0] = count;
        r[6] = name;
        r[8] = qty;
        r[9] = price;
        return r;
    };
    // A count that cannot be used costs only its own row: after "2.5" the next row starts claim 2.
    // A count of 3 with two rows left refuses the whole claim instead of saving a short one. The
    // last case multiplies to 1e20.
    const QVector<Case> cases = {
        {"no lines",
         {row("2", "", "", ""), row("", "", "", "")},
         false,
         {"导入失败！行(1)项目明细为空！"},
         0},
        {"negative total",
         {row("1", "退款", "-1", "5")},
         false,
         {"导入失败！行(1)总金额不能为负数！"},
         0},
        {"negative allowed", {row("1", "退款", "-1", "5")}, true, {"导入成功！行(1)"}, 1},
        {"count no whole number, next row starts a claim",
         {row("2.5", "甲", "1", "1"), row("1", "乙", "1", "1")},
         false,
         {"导入失败！行(1)明细行数错误！", "导入成功！行(2)"},
         1},
        {"count empty or below 1",
         {row("", "甲", "1", "1"), row("0", "乙", "1", "1")},
         false,
         {"导入失败！行(1)明细行数错误！", "导入失败！行(2)明细行数错误！"},
         0},
        {"cut off by the sheet's end",
         {row("1", "甲", "1", "1"), row("3", "乙", "1", "1"), row("", "丙", "1", "1")},
         false,
         {"导入成功！行(1)", "导入失败！行(2)明细行数超出工作表末尾，单据不完整！"},
         1},
        {"line amount out of range",
         {row("1", "甲", "1e17", "1000")},
         false,
         {"导入失败！行(1)明细金额超出范围！"},
         0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Claims and lines are cleared so that the count below is of this case alone. Items are
        // not cleared, so a case that counts them would have to delete them too.
        folder_.execData("delete from ss_saledetail");
        folder_.execData("delete from ss_sale");
        ImportContext context;
        context.allowNegativeTotal = c.allowNegative;
        const Run r = run(ImportKind::Claims, ClaimMapping(), Sheet(ClaimColumns, c.rows), context);
        EXPECT_EQ(r.lines, c.lines);
        EXPECT_EQ(count("select count(*) from ss_sale"), c.savedClaims);
    }
}

TEST_F(ClaimImport, AFailedItemInsertFailsTheClaim)
{
    // The trigger stops every new item, so a line naming an unknown one cannot be completed. The
    // message is the general one for a failed save, without the trigger's own text.
    execRaw(
        "create trigger refuse before insert on aa_goods begin select raise(abort,'拒绝'); end");
    QStringList r(12);
    r[0] = "1";
    r[6] = "新项目";
    const Run run1 = run(ImportKind::Claims, ClaimMapping(), Sheet(ClaimColumns, {r}));
    EXPECT_EQ(run1.lines, QStringList{"导入失败！行(1)保存失败！"});
    EXPECT_EQ(count("select count(*) from ss_sale"), 0);
}

// The line arithmetic of the claim entry: amount rounded to the amount decimals with the bias
// 0.500000001, digit columns always from the two-decimal form.
TEST_F(ClaimImport, LineAmountsFollowTheAmountDecimals)
{
    struct Case {
        double qty, price;
        int decimals;
        double amt;
        QString f1, j1, y1, s1;
    };
    // Halves go away from zero: 2.5 becomes 3 and -2.5 becomes -3 at no decimals. Decimals of -1
    // and 7 act as 2. The digits come from the rounded amount, not the raw product: 1.2345 at
    // three decimals is 1.235, whose two-decimal form 1.24 gives 4, 2, 1. A minus stands in the
    // place above the leading digit.
    const QVector<Case> cases = {
        {3, 1.005, 2, 3.02, "2", "0", "3", ""},    {1, 2.675, 2, 2.68, "8", "6", "2", ""},
        {-1, 0.125, 2, -0.13, "3", "1", "0", "-"}, {1, -2.5, 0, -3, "0", "0", "3", "-"},
        {1, 2.5, 0, 3, "0", "0", "3", ""},         {1, 1.2345, 3, 1.235, "4", "2", "1", ""},
        {3, 0.1, -1, 0.3, "0", "3", "0", ""},      {1, 1.2345, 7, 1.23, "3", "2", "1", ""},
        {0, 9, 2, 0, "0", "0", "0", ""},           {1, -5, 2, -5, "0", "0", "5", "-"},
    };
    for (const Case &c : cases) {
        MemTable lines;
        // No line has saleid 0 here, so the table has its columns but no rows, and the imported
        // line becomes row 0.
        OpenQueryIntoTable(lines, "ss_saledetail a", "*", "a.saledetailid", "saledetailid",
                           "a.saleid=0");
        ImportedLine line;
        line.itemName = "甲";
        line.qty = c.qty;
        line.price = c.price;
        ImportContext context{"张三", false, c.decimals};
        // An empty answer means the line was taken; the checks below need its row, so anything
        // else ends the test.
        ASSERT_EQ(ImportItemRow(lines, line, context), QString());
        SCOPED_TRACE(
            QStringLiteral("%1 x %2 @%3").arg(c.qty).arg(c.price).arg(c.decimals).toStdString());
        EXPECT_DOUBLE_EQ(lines.floatValue(0, "amt"), c.amt);
        EXPECT_EQ(lines.text(0, "f1"), c.f1);
        EXPECT_EQ(lines.text(0, "j1"), c.j1);
        EXPECT_EQ(lines.text(0, "y1"), c.y1);
        EXPECT_EQ(lines.text(0, "s1"), c.s1);
    }
}

TEST_F(ClaimImport, ItemLookupUsesTheSmallerKeyAndLeavesEmptyTermsOut)
{
    // Item 1 has an empty number and item 4 a quote in both number and name, so the lookup must
    // neither match on an empty term nor break on a quote.
    folder_.execData(
        "insert into aa_goods(goodsid,tablecode,name,unit_name) values(1,'','无编号','个'),"
        "(2,'N2','名二','件'),(3,'N3','名三','箱'),(4,'O''K','带''号','盒')");
    folder_.execData("insert into xt_tablekey(tablename,maxkey) values('aa_goods',4)");
    struct Case {
        QString code, name, expectCode, expectName, expectUnit;
    };
    const QVector<Case> cases = {
        {"N3", "名二", "N2", "名二", "件"}, // number and name of two items: the smaller key
        {"", "名三", "N3", "名三", "箱"},   // an empty number does not match the item without one
        {"N2", "", "N2", "名二", "件"},      {"O'K", "", "O'K", "带'号", "盒"},
        {"", "带'号", "O'K", "带'号", "盒"},
    };
    for (const Case &c : cases) {
        MemTable lines;
        OpenQueryIntoTable(lines, "ss_saledetail a", "*", "a.saledetailid", "saledetailid",
                           "a.saleid=0");
        ImportedLine line;
        line.itemCode = c.code;
        line.itemName = c.name;
        // A unit no item has: if it showed up in the line, the sheet's unit would have won over
        // the stored one.
        line.unit = "表格单位";
        ASSERT_EQ(ImportItemRow(lines, line, {"张三", false, 2}), QString());
        EXPECT_EQ(lines.text(0, "tablecode"), c.expectCode);
        EXPECT_EQ(lines.text(0, "name"), c.expectName);
        EXPECT_EQ(lines.text(0, "unit_name"), c.expectUnit);
    }
    // Still the four items put in above, so every lookup found one and none was added.
    EXPECT_EQ(count("select count(*) from aa_goods"), 4);
}

// Every text column the claim import fills gets an empty text from an empty cell, never NULL,
// on the claim, its line and the item the line adds; the keys whose empty cell means something
// else keep their meaning (issuer and cashier the operator, the line date not set).
TEST_F(ClaimImport, EmptyImportedTextsAreStoredEmptyNotNull)
{
    // Taking all the mapping keys as the header puts each column in the sheet, so its cells are
    // empty rather than its columns absent.
    const QStringList keys = MappingKeys(ImportKind::Claims);
    QVector<QVariant> header, row(keys.size());
    for (const QString &key : keys)
        header << key;
    // The first key is the line count; without it the claim would be refused. It is written as a
    // number, the other cells stay empty except the item number.
    row[0] = 1.0;
    row[keys.indexOf("*项目编号")] = "Z9"; // no such item: the line adds one, without a name
    const QString workbook = folder_.file("claims-empty.xls");
    WriteXls(workbook, "S", {header, row});
    const SheetTable sheet = ReadWorkbookSheet(workbook, "S");
    ASSERT_EQ(run(ImportKind::Claims, BuildMapping(ImportKind::Claims, sheet.columns), sheet).lines,
              QStringList{"导入成功！行(1)"});
    const QVector<QPair<const char *, QStringList>> tables = {
        {"ss_sale", {"zg_name", "kj_name", "ywy_name", "department_name", "skfs_name", "m_remark"}},
        {"ss_saledetail",
         {"name", "goodstype_name", "unit_name", "d_remark", "suserdef1", "suserdef2", "suserdef3",
          "suserdef4", "suserdef5", "suserdef6"}},
        {"aa_goods", {"name", "namecode", "unit_name"}},
    };
    for (const auto &[table, columns] : tables)
        for (const QString &column : columns) {
            SCOPED_TRACE(QStringLiteral("%1.%2").arg(table, column).toStdString());
            // In SQL a NULL is not equal to '', so a column left NULL would count 0 here.
            EXPECT_EQ(
                count(QStringLiteral("select count(*) from %1 where %2 = ''").arg(table, column)),
                1);
        }
    // The cashier is the operator because the column is there with an empty cell; in the first
    // test the sheet has no such column and skr_name stays empty.
    EXPECT_EQ(rows("select op_name,skr_name,billdate from ss_sale"),
              (QVector<QStringList>{{"张三", "张三", "2026-04-01"}}));
    EXPECT_EQ(count("select count(*) from ss_saledetail where orderdate is null"), 1);
}

} // namespace
