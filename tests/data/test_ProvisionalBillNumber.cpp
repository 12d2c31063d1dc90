/*
 * Checks the bill number proposed from the numbering rule in row 4 of xt_billconfig and the codes
 * already in ss_sale. Tests change the rule with setRule and the stored codes with addBills, then
 * compare what FetchNextBillNumber answers. The clock is fixed at 2026-10-30, since the date is
 * part of most numbers.
 */
#include "ProgramFolder.h"

#include "common/Clock.h"
#include "common/Globals.h"
#include "data/BillNumbering.h"
#include "data/Connections.h"
#include "data/ProvisionalBillNumber.h"

#include <QFile>

#include <gtest/gtest.h>

namespace
{

class ProvisionalBillNumberTest : public ::testing::Test
{
  protected:
    void SetUp() override { SetFixedNow(QDateTime(QDate(2026, 10, 30), QTime(9, 0))); }
    void addBills(const QStringList &codes)
    {
        DbConnection conn(DataConnectionDefName);
        for (const QString &code : codes)
            conn.exec("insert into ss_sale(billcode,billdate) values(?,'2026-10-30')", {code});
    }
    void setRule(const QString &assignments)
    {
        folder.execData("update xt_billconfig set " + assignments + " where billconfigid=4");
    }
    ProgramFolder folder;
};

TEST_F(ProvisionalBillNumberTest, NextNumberOfTheExpenseClaimRule)
{
    EXPECT_EQ(FetchNextBillNumber(), "BX-20261030-0001");
    // The highest serial of the day counts, not the last one inserted or the first gap: 0007 gives
    // 0008. The 0153 belongs to the day before and is ignored.
    addBills({"BX-20261029-0153", "BX-20261030-0001", "BX-20261030-0007", "BX-20261030-0003"});
    EXPECT_EQ(FetchNextBillNumber(), "BX-20261030-0008");
    EXPECT_EQ(FetchNextBillNumber(), "BX-20261030-0008"); // nothing is reserved
    DbConnection conn(DataConnectionDefName);
    EXPECT_EQ(conn.scalarInt("select count(*) from ss_sale"), 4);
}

TEST_F(ProvisionalBillNumberTest, RuleLayouts)
{
    // Each code serves one layout: 0153 is continued as 0154 once notype is 0, and 0009 is matched
    // only when the date is written with dashes, giving 0010.
    addBills({"BX-20261029-0153", "BX-2026-10-30-0009"});
    struct Case {
        const char *assignments;
        const char *number;
    } cases[] = {
        // the serial runs on over the whole table
        {"notype=0", "BX-20261030-0154"},
        {"dateseparator=-1", "BX-2026-10-30-0010"},
        {"codetype='年月', separator=''", "BX2026100001"},
        {"codetype='月日年', separator='.', dateseparator=0", "BX.10302026.0001"},
        {"codetype='自定义', separator='', billmark='B''X'", "B'X0001"},
    };
    for (const Case &c : cases) {
        // Puts the rule back first, so that no case inherits the settings of the one before it.
        folder.execData("update xt_billconfig set billmark='BX', codetype='年月日', separator='-',"
                        " dateseparator=0, notype=-1 where billconfigid=4");
        setRule(c.assignments);
        EXPECT_EQ(FetchNextBillNumber(), c.number) << c.assignments;
    }
}

TEST_F(ProvisionalBillNumberTest, SerialsOutgrowTheirWidthAndHandTypedCodesArePassedOver)
{
    // A two-digit startno gives two-digit serials; 99 is followed by 100, and the ABCD code has no
    // serial to count.
    setRule("startno='01'");
    addBills({"BX-20261030-99", "BX-20261030-ABCD"});
    EXPECT_EQ(FetchNextBillNumber(), "BX-20261030-100");
    addBills({"BX-20261030-100"});
    EXPECT_EQ(FetchNextBillNumber(), "BX-20261030-101");
}

TEST_F(ProvisionalBillNumberTest, FailuresGiveAnEmptyNumberSilently)
{
    folder.execData("delete from xt_billconfig where billconfigid=4");
    EXPECT_EQ(FetchNextBillNumber(), "");

    DbConnection conn(DataConnectionDefName);
    EXPECT_EQ(BillNumberGenerator(conn, 4, "BX-20261030-0001"), ""); // never the caller's code

    // With the data file gone the answer is still just an empty text, and nothing is written to
    // the error log.
    ASSERT_TRUE(QFile::remove(folder.dataFile()));
    EXPECT_EQ(FetchNextBillNumber(), "");
    EXPECT_EQ(folder.errorLogText(), "");
}

} // namespace
