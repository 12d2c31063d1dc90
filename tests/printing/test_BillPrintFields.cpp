/*
 * Checks the two select lists that BuildBillPrintFields leaves in BillHeaderPrintFields and
 * BillLinePrintFields, first as text, then by running them against a bill in the database. The
 * lists are global, so each test builds them before reading them.
 */
#include "ProgramFolder.h"

#include "common/Globals.h"
#include "data/DataAccess.h"
#include "printing/BillPrintFields.h"

#include <gtest/gtest.h>

namespace
{

// The entries of a select list: commas inside parentheses belong to their entry.
QStringList entries(const QString &list)
{
    QStringList out;
    QString current;
    int depth = 0;
    for (QChar c : list) {
        if (c == '(')
            ++depth;
        else if (c == ')')
            --depth;
        // A comma parts entries only at depth 0: the one in format(billdate,'yyyy') is met at
        // depth 1 and stays. Quotes are not tracked, so a bracket inside a literal counts too.
        if (c == ',' && depth == 0) {
            out << current;
            current.clear();
        } else {
            current += c;
        }
    }
    // No comma follows the last entry, so it is added here; an empty list gives one empty entry.
    out << current;
    return out;
}

TEST(BillPrintFieldsTest, ListsHaveTheirEntriesInOrder)
{
    BuildBillPrintFields();
    const QStringList header = entries(BillHeaderPrintFields);
    const QStringList lines = entries(BillLinePrintFields);
    ASSERT_EQ(header.size(), 37);
    ASSERT_EQ(lines.size(), 29);
    EXPECT_FALSE(BillHeaderPrintFields.endsWith(','));
    EXPECT_FALSE(BillLinePrintFields.endsWith(','));
    EXPECT_EQ(header.first(), "billdate as 报销日期");
    EXPECT_EQ(header[13], "cnamt as 大写人民币");
    EXPECT_EQ(header[19], "format(billdate,'yyyy') as 年");
    EXPECT_EQ(header.last(), "f1 as 分");
    EXPECT_EQ(lines[8], "orderdate as 日期");
    EXPECT_EQ(lines[14], "suserdef6 as 自定义6");
    // Both lists end in the same 14 entries: 29 - 15 = 37 - 23 = 14.
    EXPECT_EQ(lines.mid(15), header.mid(23));
    for (const QString &entry : header + lines)
        EXPECT_EQ(entry.count(" as "), 1) << entry.toStdString();
    // A second build has to replace the lists; appending would give more than 37 entries.
    BuildBillPrintFields();
    EXPECT_EQ(entries(BillHeaderPrintFields).size(), 37);
}

TEST(BillPrintFieldsTest, SelectsABillUnderThePrintNames)
{
    ProgramFolder folder;
    BuildBillPrintFields();
    folder.execData("insert into ss_sale(saleid,billcode,billdate,totalamt,y1,j1) values "
                    "(7,'BX001','2026-03-05',12.5,'2','5')");
    folder.execData("insert into ss_saledetail(saledetailid,saleid,name,amt,qty) values "
                    "(1,7,'车费',12.5,1)");
    MemTable header;
    OpenQueryIntoTable(header, "ss_sale", BillHeaderPrintFields, "saleid asc", "saleid",
                       "saleid=7");
    ASSERT_EQ(header.rowCount(), 1);
    EXPECT_EQ(header.text(0, "单据编号"), "BX001");
    EXPECT_EQ(header.text(0, "年"), "2026");
    EXPECT_EQ(header.text(0, "月"), "03");
    EXPECT_EQ(header.text(0, "日"), "05");
    EXPECT_EQ(header.text(0, "元"), "2");
    MemTable lines;
    OpenQueryIntoTable(lines, "ss_saledetail", BillLinePrintFields, "saledetailid asc",
                       "saledetailid", "saleid=7");
    ASSERT_EQ(lines.rowCount(), 1);
    EXPECT_EQ(lines.text(0, "名称"), "车费");
    // Each of the 29 entries becomes a field, though the insert filled only five columns.
    EXPECT_EQ(lines.fieldCount(), 29);
}

} // namespace
