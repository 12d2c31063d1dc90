/*
 * Checks the import of item rows from a sheet, from matching columns to the stored records. The
 * first tests need no database: they pin how a field finds its column, which lines a kind of
 * import has and which texts count as numbers. The ItemImport tests go the whole way: a sheet's
 * columns are turned into a mapping, run() imports the rows with it, and the result lines, the
 * aa_goods rows and the error log are compared. Records and the key counter in xt_tablekey are
 * seeded before run(), since codes and keys depend on what is already stored.
 */
#include "ImportFixture.h"

#include "WorkbookFiles.h"
#include "import/ImportMapping.h"

#include <cmath>
#include <optional>

namespace
{

// A key's leading "*" is ignored when it meets a plain name, and a column also matches by the text
// in its brackets, whether （）, () , [] or 【】. With several candidates the leftmost one in these
// cases wins. Without a match the result is empty: "价格" is not taken for "单价", nor "单 位" with its
// space for "单位".
TEST(ImportMapping, ColumnsArePreMatchedByNameAndBrackets)
{
    struct Case {
        QStringList columns;
        QString key;
        QString expected;
    };
    const QVector<Case> cases = {
        {{"项目编号", "名称(项目名称)", "单位", "价格"}, "*项目编号", "项目编号"},
        {{"项目编号", "名称(项目名称)", "单位", "价格"}, "*项目名称", "名称(项目名称)"},
        {{"项目编号", "名称(项目名称)", "单位", "价格"}, "单位", "单位"},
        {{"项目编号", "名称(项目名称)", "单位", "价格"}, "单价", ""},
        {{"明细行数", "行数【*明细行数】"}, "*明细行数", "明细行数"},
        {{"行数", "行数【*明细行数】"}, "*明细行数", "行数【*明细行数】"},
        {{"a（类别）", "b[类别]"}, "类别", "a（类别）"},
        {{"x[*项目编号]"}, "*项目编号", "x[*项目编号]"},
        {{"单 位", "UNIT"}, "单位", ""},
        {{}, "*项目编号", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MatchColumn(c.key, c.columns), c.expected) << c.key.toStdString();
}

// A mapping has a line for every field of its kind, matched or not, so two columns still give 12
// item lines. Those two satisfy the required check for items; for claims it fails, as the given
// column leaves "*明细行数" without one.
TEST(ImportMapping, LinesOfEachKindAndTheRequiredCheck)
{
    const FieldMapping items = BuildMapping(ImportKind::Items, {"*项目编号", "项目名称"});
    ASSERT_EQ(items.size(), 12);
    EXPECT_EQ(items[0].column, "*项目编号");
    EXPECT_EQ(items[1].column, "项目名称");
    EXPECT_TRUE(RequiredLinesFilled(items));
    const FieldMapping claims = BuildMapping(ImportKind::Claims, {"项目名称"});
    ASSERT_EQ(claims.size(), 26);
    EXPECT_EQ(claims[0].key, "*明细行数");
    EXPECT_FALSE(RequiredLinesFilled(claims));
}

// The shipped templates carry every field's label as a column, so each line finds its column.
TEST(ImportMapping, ShippedTemplatesMatchEveryLine)
{
    const QString folder = QStringLiteral(QV_SOURCE_DIR "/resources/Template/");
    for (const auto &[kind, file] :
         {std::pair{ImportKind::Items, QStringLiteral("项目资料导入模板.xls")},
          std::pair{ImportKind::Claims, QStringLiteral("报销单资料导入模板.xls")}}) {
        const SheetTable sheet = ReadWorkbookSheet(folder + file, QStringLiteral("Sheet1"));
        EXPECT_EQ(sheet.columns.value(0), MappingKeys(kind).value(0));
        for (const MappingLine &line : BuildMapping(kind, sheet.columns))
            EXPECT_EQ(line.column, line.key) << file.toStdString();
    }
}

// A cell is read as the general text-to-number reading of Qt reads it, its plain decimals too.
TEST(CellNumber, ReadsACellAsQtReadsTheNumber)
{
    // Besides plain decimals these cover signs, exponents, surrounding spaces (the no-break space
    // too), non-ASCII digits, overflow and more digits than a double holds: 9007199254740993 is
    // 2^53 + 1 and has to round the same way in both readings.
    const QStringList cells = {"12",
                               "-12.50",
                               "007",
                               "0",
                               "-0",
                               "1.",
                               ".5",
                               "-.5",
                               "+5",
                               "+-5",
                               "--5",
                               "5-",
                               "1e3",
                               "1E-2",
                               "1e",
                               "1.2.3",
                               "12a",
                               "1,5",
                               " 7 ",
                               "\u00a08",
                               "٣",
                               "",
                               "-",
                               ".",
                               "inf",
                               "nan",
                               "1e999",
                               "0.1",
                               "2.675",
                               "123456789012345678",
                               "9007199254740993",
                               "12345678901234567890123",
                               "0000000000000000001.5"};
    for (const QString &cell : cells) {
        bool ok = false;
        const double qt = cell.trimmed().toDouble(&ok);
        const std::optional<double> expected =
            ok && std::isfinite(qt) ? std::optional<double>(qt) : std::nullopt;
        const std::optional<double> read = CellNumber(cell);
        ASSERT_EQ(read.has_value(), expected.has_value()) << cell.toStdString();
        if (read) {
            // Compared exactly, without a tolerance: a reading that is off in the last bit, say
            // for 2.675, fails.
            EXPECT_EQ(*read, *expected) << cell.toStdString();
            // -0 equals 0 in the comparison above, so the sign of "-0" needs its own check.
            EXPECT_EQ(std::signbit(*read), std::signbit(*expected)) << cell.toStdString();
        }
    }
}

using ItemImport = ImportTest;

FieldMapping ItemMapping(const SheetTable &sheet)
{
    return BuildMapping(ImportKind::Items, sheet.columns);
}

// Result lines count sheet rows with the header as row 1, so the first data row is reported as
// 行(2).
TEST_F(ItemImport, RowsBecomeItemsWithTheirFieldsAndResultLines)
{
    folder_.execData(
        "insert into aa_goodstype(goodstypeid,parentid,name,levelcode) values(7,-1,'差旅','01')");
    folder_.execData("insert into aa_goods(goodsid,tablecode,name) values(1,'A01','旧项目')");
    // With the counter at 1 new items get keys from 2 on, which lets the query below pick them by
    // goodsid>1.
    folder_.execData("insert into xt_tablekey(tablename,maxkey) values('aa_goods',1)");
    // The rows in turn: a full one whose quote must survive the SQL, a code already stored, an
    // unknown category with a price that is no number, and an empty code with a price too large
    // for a double.
    const SheetTable sheet = Sheet({"项目编号", "项目名称", "类别", "单位", "单价", "备注"},
                                   {{"B01", "交通费", "差旅", "次", "12.5", "O'Neil"},
                                    {"A01", "重复的", "", "", "", ""},
                                    {"B02", "餐费", "无此类别", "", "abc", ""},
                                    {"", "住宿费", "", "", "1e400", ""}});
    const Run r = run(ImportKind::Items, ItemMapping(sheet), sheet);
    EXPECT_EQ(r.lines, (QStringList{"导入成功！行(2)", "导入失败！行(3)项目编号重复！",
                                    "导入成功！行(4)", "导入成功！行(5)"}));
    // The refused row counts as a step too, so progress reaches its maximum.
    EXPECT_EQ(r.steps, 4);
    EXPECT_EQ(r.maximum, 4);
    // Only the repeated code refuses a row. An unknown category is stored as 0, as are the prices
    // "abc" and "1e400", and the empty code becomes XM0001.
    EXPECT_EQ(rows("select "
                   "tablecode,name,namecode,goodstypeid,unit_name,price,remark,startdate,"
                   "updatetime,updateop "
                   "from aa_goods where goodsid>1 order by goodsid"),
              (QVector<QStringList>{{"B01", "交通费", "JTF", "7", "次", "12.5", "O'Neil",
                                     "2026-04-01", "2026-04-01 09:08:07", "张三"},
                                    {"B02", "餐费", "CF", "0", "", "0", "", "2026-04-01",
                                     "2026-04-01 09:08:07", "张三"},
                                    {"XM0001", "住宿费", "ZSF", "0", "", "0", "", "2026-04-01",
                                     "2026-04-01 09:08:07", "张三"}}));
    EXPECT_EQ(rowValues("select name from aa_goods where goodsid=1").value(0).toString(), "旧项目");
}

TEST_F(ItemImport, EmptyCodesAreNumberedEvenBesideAStoredEmptyCodeAndRepeatedCodesAreRefused)
{
    folder_.execData("insert into aa_goods(goodsid,tablecode,name) values(1,'','无编号')");
    folder_.execData("insert into xt_tablekey(tablename,maxkey) values('aa_goods',1)");
    // "C9" is not stored beforehand: its second row is refused because of the first, imported in
    // the same run.
    const SheetTable sheet =
        Sheet({"项目编号", "项目名称"}, {{"", "甲"}, {"", "乙"}, {"C9", "丙"}, {"C9", "丁"}});
    const Run r = run(ImportKind::Items, ItemMapping(sheet), sheet);
    EXPECT_EQ(r.lines, (QStringList{"导入成功！行(2)", "导入成功！行(3)", "导入成功！行(4)",
                                    "导入失败！行(5)项目编号重复！"}));
    EXPECT_EQ(rows("select tablecode from aa_goods where goodsid>1 order by goodsid"),
              (QVector<QStringList>{{"XM0001"}, {"XM0002"}, {"C9"}}));
    // Started at 1 and raised by the three imported rows; the refused one takes no key.
    EXPECT_EQ(count("select maxkey from xt_tablekey where tablename='aa_goods'"), 4);
    EXPECT_TRUE(folder_.errorLogText().contains("C_10000"));
    EXPECT_TRUE(folder_.errorLogText().contains("导入失败！行(5)项目编号重复！"));
}

TEST_F(ItemImport, AFailedInsertIsListedLoggedAndTakesNoKey)
{
    // The trigger makes the database itself refuse one row by its name, so the failure comes at
    // the insert.
    execRaw("create trigger refuse before insert on aa_goods when new.name='坏' "
            "begin select raise(abort,'拒绝写入'); end");
    const SheetTable sheet = Sheet({"项目编号", "项目名称"}, {{"D1", "坏"}, {"D2", "好"}});
    const Run r = run(ImportKind::Items, ItemMapping(sheet), sheet);
    EXPECT_EQ(r.lines, (QStringList{"导入失败！行(2)保存失败！", "导入成功！行(3)"}));
    // The row after the failed one gets key 1.
    EXPECT_EQ(rows("select goodsid,tablecode from aa_goods"), (QVector<QStringList>{{"1", "D2"}}));
    EXPECT_TRUE(folder_.errorLogText().contains("A_10001"));
    // The database's own message goes to the log, while the result line says only 保存失败.
    EXPECT_TRUE(folder_.errorLogText().contains("拒绝写入"));
}

TEST_F(ItemImport, AnUnexpectedErrorEndsTheRunWithAFailureLine)
{
    const SheetTable sheet = Sheet({"项目编号", "项目名称"}, {{"E1", "甲"}, {"E2", "乙"}});
    FieldMapping mapping = ItemMapping(sheet);
    // Points a line at a column the sheet lacks, which the run meets at its first row.
    mapping[3].column = "不存在的列";
    const Run r = run(ImportKind::Items, mapping, sheet);
    // One line for two rows: the run stops there, and E2 is neither tried nor listed.
    ASSERT_EQ(r.lines.size(), 1);
    EXPECT_TRUE(r.lines[0].startsWith("导入失败！行(2)导入中断：")) << r.lines[0].toStdString();
    EXPECT_FALSE(r.outcome.unexpectedError.isEmpty());
    EXPECT_EQ(count("select count(*) from aa_goods"), 0);
    EXPECT_TRUE(folder_.errorLogText().contains("导入中断"));
}

// Every text column the item import fills gets an empty text from an empty cell, never NULL:
// the columns' default is '', and lists and searches compare with ''.
TEST_F(ItemImport, EmptyImportedTextsAreStoredEmptyNotNull)
{
    // Using the keys as headers gives every field a column, so the texts are empty because of
    // their cells and not for want of a mapping.
    const QStringList keys = MappingKeys(ImportKind::Items);
    QVector<QVariant> header, row(keys.size());
    for (const QString &key : keys)
        header << key;
    row[0] = "A1"; // only the code is filled
    const QString workbook = folder_.file("items-empty.xlsx");
    WriteXlsx(workbook, "S", {header, row});
    const SheetTable sheet = ReadWorkbookSheet(workbook, "S");
    ASSERT_EQ(run(ImportKind::Items, ItemMapping(sheet), sheet).lines,
              QStringList{"导入成功！行(2)"});
    for (const char *column : {"name", "namecode", "unit_name", "suserdef1", "suserdef2",
                               "suserdef3", "suserdef4", "suserdef5", "suserdef6", "remark"}) {
        SCOPED_TRACE(column);
        // In SQL a comparison of NULL with '' is not true, so a NULL in the column would give a
        // count of 0.
        EXPECT_EQ(count(QStringLiteral("select count(*) from aa_goods where %1 = '' and "
                                       "tablecode='A1'")
                            .arg(column)),
                  1);
    }
}

} // namespace
