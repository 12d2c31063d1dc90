// The lines a copied bill (复制单据) takes, read from the data file without a window: by column
// name as they are stored, each amount and its digits as a post of the line works them out, and
// nothing from a read that fails on its way.

#include "ProgramFolder.h"

#include "bills/BillCopy.h"
#include "data/BillAmounts.h"
#include "data/DataAccess.h"

#include <gtest/gtest.h>

namespace
{

class BillCopyTest : public ::testing::Test
{
  protected:
    // The lines of a new bill as the bill frame reads them: no rows, every stored column.
    static MemTable newBillLines()
    {
        MemTable lines;
        OpenQueryIntoTable(lines, QStringLiteral("ss_saledetail a"), QStringLiteral("*"),
                           QStringLiteral("saledetailid asc"), QString(),
                           QStringLiteral("saleid=0"));
        return lines;
    }

    ProgramFolder folder;
};

// However the quantity and the price are stored, the copied line's amount and digit columns are
// those a post of the same line gives, and the amount is the one expected.
TEST_F(BillCopyTest, EachLineTakesTheAmountAndDigitsItsPostWorksOut)
{
    struct Case {
        const char *qty, *price; // as SQL literals
        double amount;
    };
    const Case cases[] = {
        {"2", "5.25", 10.5},
        {"char(160)||'3'", "4", 12}, // stored as a text, a no-break space before it
        {"null", "9", 0},            // no quantity
        {"'abc'", "9", 0},           // a text that is no number
        {"1", "1234567890123.456", 1234567890123.46}, // the top place takes "12"
        {"-1", "7.5", -7.5},                          // the minus sign takes a place of its own
        {"3", "0.333", 1},                            // rounded to the amount's decimals
    };
    for (int i = 0; i < int(std::size(cases)); ++i)
        folder.execData(QString("insert into ss_saledetail(saledetailid,saleid,qty,price,amt,f1) "
                                "values(%1,5,%2,%3,999,'9')")
                            .arg(100 - i) // stored in the reverse order of their keys
                            .arg(cases[i].qty, cases[i].price));

    MemTable lines = newBillLines();
    ReadCopiedLines(lines, 5, 2);
    ASSERT_EQ(lines.rowCount(), int(std::size(cases)));
    MemTable posted = lines;
    for (int r = 0; r < posted.rowCount(); ++r)
        ComputeLineAmount(posted, r, 2);
    const LineAmountColumns columns = LineAmountColumnsOf(lines);
    for (int r = 0; r < lines.rowCount(); ++r) {
        const Case &c = cases[std::size(cases) - 1 - size_t(r)]; // by key: the last stored first
        SCOPED_TRACE(QString("qty %1, price %2").arg(c.qty, c.price).toStdString());
        EXPECT_DOUBLE_EQ(lines.floatValue(r, "amt"), c.amount);
        for (int column : columns.digits) {
            SCOPED_TRACE(lines.fields()[column].name.toStdString());
            const QVariant copied = lines.value(r, column), post = posted.value(r, column);
            EXPECT_EQ(copied, post);
            EXPECT_EQ(copied.isNull(), post.isNull());
        }
    }
}

// Columns are matched by name whatever their case or place; the keys, the columns the stored
// lines lack and empty dates stay empty, every other value is copied as it is stored.
TEST_F(BillCopyTest, ValuesAreTakenByNameAsStoredAndTheLinesAreNew)
{
    folder.execData("insert into ss_saledetail(saledetailid,saleid,tablecode,name,qty,price,"
                    "orderdate,suserdef1) values(12,5,'XM2','住宿费','两',15,'','x'),"
                    "(11,5,'XM1','打车费',2,5,'2026-03-01',null),"
                    "(13,6,'XM3','别的单据',1,1,null,'')");
    MemTable lines;
    lines.open({{"NAME", FieldType::Text},
                {"saledetailid", FieldType::Integer},
                {"SaleId", FieldType::Integer},
                {"notstored", FieldType::Text},
                {"orderdate", FieldType::DateTime},
                {"suserdef1", FieldType::Text},
                {"qty", FieldType::Float},
                {"amt", FieldType::Float}});
    lines.appendLoadedRow({"已有", 1, 5, "x", QVariant(), QVariant(), 1.0, 1.0});

    ReadCopiedLines(lines, 5, 2);
    ASSERT_EQ(lines.rowCount(), 3);
    EXPECT_EQ(lines.rowState(0), MemTable::RowState::Unchanged); // the line it had stays
    EXPECT_EQ(lines.rowValues(1), (QVector<QVariant>{"打车费", QVariant(), QVariant(), QVariant(),
                                                     "2026-03-01", QVariant(), 2.0, 10.0}));
    // A quantity stored as a text that is no number stays that text, and counts as 0.
    EXPECT_EQ(lines.rowValues(2), (QVector<QVariant>{"住宿费", QVariant(), QVariant(), QVariant(),
                                                     QVariant(), "x", "两", 0.0}));
    for (int r : {1, 2})
        EXPECT_EQ(lines.rowState(r), MemTable::RowState::Inserted);
}

// A read that fails after some stored lines came copies none of them, and says so in the log.
TEST_F(BillCopyTest, AReadThatFailsOnItsWayCopiesNoLine)
{
    folder.execData("insert into ss_saledetail(saledetailid,saleid,name,qty,price) values"
                    "(11,5,'一',1,1),(12,5,'二',1,2),(13,5,'三',1,3)");
    // The third line's value cannot be read: the stored lines are read through a view that
    // fails on it.
    folder.execData("alter table ss_saledetail rename to stored_lines");
    folder.execData("create view ss_saledetail as select saledetailid,saleid,name,qty,price,"
                    "case when saledetailid=13 then json('no json') else '' end as d_remark "
                    "from stored_lines");
    MemTable lines = newBillLines();
    lines.appendLoadedRow({});

    ReadCopiedLines(lines, 5, 2);
    EXPECT_EQ(lines.rowCount(), 1);
    EXPECT_TRUE(folder.errorLogText().contains("A_10000")) << folder.errorLogText().toStdString();
    EXPECT_TRUE(folder.errorLogText().contains("malformed JSON"));
}

} // namespace
