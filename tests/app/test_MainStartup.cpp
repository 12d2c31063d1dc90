// The main window's start-up values: settings conversions, company name, bill defaults and the
// status-bar texts, against a real data file.

#include "ProgramFolder.h"

#include "app/IntegerText.h"
#include "app/MainStartup.h"
#include "common/Globals.h"
#include "data/DataModule.h"

#include <gtest/gtest.h>

namespace
{

// Runs the loaders against a program folder with its own data file. The set-up clears the settings
// rows of typeflag 0, so a test sees just the rows it adds.
class MainStartupTest : public ::testing::Test
{
  protected:
    void SetUp() override { folder.execData("delete from xt_accountset where typeflag=0"); }
    // A null QString is stored as SQL NULL and an empty one as '', two different cases for the
    // reader. The id matters too, as the rows are read from the highest id down.
    void setting(int id, const QString &key, const QString &value)
    {
        folder.execData(QString("insert into xt_accountset(accountsetid,typeflag,cfgkey,cfgvalues) "
                                "values(%1,0,'%2',%3)")
                            .arg(id)
                            .arg(key)
                            .arg(value.isNull() ? QString("NULL") : "'" + value + "'"));
    }
    ProgramFolder folder;
};

TEST(IntegerText, ReadsAsStoredSettingsAreRead)
{
    // Blanks may lead but not follow; a sign and the hexadecimal prefixes $, 0x and x are taken,
    // so "$1F" is 16 + 15 = 31. Full-width digits and fractions are refused. 2147483648 is one
    // above the largest int, while -2147483648 is just the smallest.
    struct Case {
        const char *text;
        bool ok;
        int value;
    } cases[] = {{"30", true, 30},   {"  7", true, 7},         {"-1", true, -1},
                 {"+5", true, 5},    {"$1F", true, 31},        {"0x10", true, 16},
                 {"x0A", true, 10},  {"", false, 0},           {"1 ", false, 0},
                 {"abc", false, 0},  {"2147483648", false, 0}, {"-2147483648", true, INT_MIN},
                 {"１２", false, 0}, {"3.5", false, 0}};
    for (const Case &c : cases) {
        int value = 0;
        EXPECT_EQ(TextToInt(QString::fromUtf8(c.text), value), c.ok) << c.text;
        // The value is compared after a success alone; what a failed conversion leaves in it is
        // not fixed here.
        if (c.ok)
            EXPECT_EQ(value, c.value) << c.text;
    }
}

TEST_F(MainStartupTest, EachFormOfValueIsStored)
{
    setting(1, "pagesize", "50");
    // The blanks at both ends belong to the name and have to survive loading.
    setting(2, "softname", "  我的报销  ");
    setting(3, "amtminus", " -1");
    setting(4, "amtunit", "万元");
    // A flag is on for a value other than 0, so 7 counts as on, like the " -1" of amtminus above.
    setting(5, "printfixed", "7");
    setting(6, "repeatprint", "0");
    setting(7, "editbillcode", "1");
    setting(8, "editbilldate", "1");
    setting(9, "point_qty", "3");
    setting(10, "point_price", "4");
    setting(11, "point_amt", "1");
    setting(12, "comma_qty", "2");
    setting(13, "comma_price", "0");
    setting(14, "comma_amt", "1");
    setting(15, "autosave_billboxdata", "1");
    setting(16, "twoyear", "1");
    setting(17, "desk_grid_title_fontsize", "11");
    setting(18, "desk_grid_data_fontsize", "12");
    const FunctionSettingsT s = LoadFunctionSettings(FunctionSettingsT{});
    EXPECT_EQ(s.pageSize, 50);
    EXPECT_EQ(s.softwareName, "  我的报销  ");
    EXPECT_TRUE(s.allowNegativeTotal);
    EXPECT_EQ(s.amountUnit, "万元");
    EXPECT_TRUE(s.printAsOneReport);
    EXPECT_FALSE(s.repeatPrint);
    EXPECT_TRUE(s.billCodeEditable && s.billDateEditable && s.keepUnmatchedPickerText &&
                s.shortYearInCodes);
    EXPECT_EQ(s.numbers.point_qty, 3);
    EXPECT_EQ(s.numbers.point_price, 4);
    EXPECT_EQ(s.numbers.point_amt, 1);
    EXPECT_EQ(s.numbers.comma_qty, 2);
    EXPECT_EQ(s.numbers.comma_price, 0);
    EXPECT_EQ(s.numbers.comma_amt, 1);
    EXPECT_EQ(s.gridHeaderFontSize, 11);
    EXPECT_EQ(s.gridContentFontSize, 12);
}

TEST_F(MainStartupTest, ValueThatDoesNotConvertKeepsPreviousAndIsLogged)
{
    FunctionSettingsT previous;
    previous.pageSize = 40;
    previous.allowNegativeTotal = true;
    previous.numbers.point_qty = 4;
    previous.gridContentFontSize = 14;
    // The ids fall from 9 to 5 so that the four bad values are read first and the good point_amt
    // last, which shows that a failure does not end the reading.
    setting(9, "pagesize", "abc");
    setting(8, "amtminus", "1 ");
    setting(7, "point_qty", "x");
    setting(6, "desk_grid_data_fontsize", "");
    setting(5, "point_amt", "3"); // read after the failures: still loaded
    const FunctionSettingsT s = LoadFunctionSettings(previous);
    // The page size and the flag keep their previous values, whereas the decimals and font size
    // below drop theirs, 4 and 14, for fixed fallbacks.
    EXPECT_EQ(s.pageSize, 40);
    EXPECT_TRUE(s.allowNegativeTotal);
    EXPECT_EQ(s.numbers.point_qty, 2);   // decimals fall back to 2
    EXPECT_EQ(s.gridContentFontSize, 9); // font sizes fall back to 9
    EXPECT_EQ(s.numbers.point_amt, 3);
    const QString log = folder.errorLogText();
    EXPECT_TRUE(log.contains("[Main_10001] [0_-1_0] 功能设置的值无法转换：pagesize=abc"));
    // The value is logged as stored: the blank before the line end is the one that made it fail.
    EXPECT_TRUE(log.contains("amtminus=1 \r\n"));
    EXPECT_EQ(log.count("[Main_10001]"), 4);
}

TEST_F(MainStartupTest, PageSizeBelowOneCountsAsThirty)
{
    for (const char *value : {"0", "-5"}) {
        // Id 1 is used again on each pass, so the row of the pass before has to go first.
        folder.execData("delete from xt_accountset where typeflag=0");
        setting(1, "pagesize", value);
        FunctionSettingsT previous;
        previous.pageSize = 45;
        // "0" and "-5" do convert, so this is not the failure case that would keep the previous
        // 45; the number is replaced by 30.
        EXPECT_EQ(LoadFunctionSettings(previous).pageSize, 30) << value;
    }
}

TEST_F(MainStartupTest, SmallestIdDecidesAndOtherKeysAreIgnored)
{
    // Each row read overwrites the one before, from the highest id down: point_amt becomes 3 from
    // id 5, then 4 from id 2. A bad last row overwrites as well, so point_qty goes from 3 to the
    // fallback 2.
    setting(5, "point_amt", "3");
    setting(2, "point_amt", "4");
    setting(7, "point_qty", "3");
    setting(4, "point_qty", "n"); // read last: the fallback stays
    // Keys must match exactly; another case or a trailing blank makes them unknown, and the page
    // size stays at its default of 30.
    setting(3, "PageSize", "99");
    setting(1, "pagesize ", "98");
    const FunctionSettingsT s = LoadFunctionSettings(FunctionSettingsT{});
    EXPECT_EQ(s.numbers.point_amt, 4);
    EXPECT_EQ(s.numbers.point_qty, 2);
    EXPECT_EQ(s.pageSize, 30);
}

TEST_F(MainStartupTest, MissingRowsAndFailedQueryKeepValues)
{
    FunctionSettingsT previous;
    previous.shortYearInCodes = true;
    previous.softwareName = "旧名称";
    // No row is no failure: without settings the previous values come back unchanged.
    EXPECT_EQ(LoadFunctionSettings(previous), previous);
    folder.execData("drop table xt_accountset");
    EXPECT_EQ(LoadFunctionSettings(previous), previous);
    EXPECT_TRUE(folder.errorLogText().contains("[A_10000]"));
}

TEST_F(MainStartupTest, ApplyPublishesSettingsAndFontSizes)
{
    FunctionSettingsT s;
    // Applying has its own lower limit, so a size of 0 that did not pass through loading is
    // published as 30 too.
    s.pageSize = 0;
    s.softwareName = "X";
    s.gridHeaderFontSize = 12;
    ApplyFunctionSettings(s);
    EXPECT_EQ(PageSize, 30);
    EXPECT_EQ(SoftwareName, "X");
    EXPECT_EQ(TheDataModule->GridHeaderFontSize, 12);
    EXPECT_EQ(CurrentFunctionSettings().softwareName, "X");
    // The published settings are globals that outlive the test, so the defaults are put back.
    ApplyFunctionSettings(FunctionSettingsT{});
}

TEST_F(MainStartupTest, CompanyNameOfTheHighestRow)
{
    // The "-" stands for no value, which keeps a failed query apart from a company name that is
    // empty.
    EXPECT_EQ(LoadCompanyName().value_or("-"), "Quorvane费用报销管理软件");
    // Id 5 is inserted before id 3 and still wins, so the id decides and not the order of
    // insertion.
    folder.execData("insert into xt_userinfo(userinfoid,username) values(5,' 新公司 ')");
    folder.execData("insert into xt_userinfo(userinfoid,username) values(3,'旧公司')");
    EXPECT_EQ(LoadCompanyName().value_or("-"), " 新公司 ");
    folder.execData("update xt_userinfo set username=NULL where userinfoid=5");
    EXPECT_EQ(LoadCompanyName().value_or("-"), "");
    folder.execData("delete from xt_userinfo");
    // An empty table still yields a value, the empty name; a failed query, as after the drop
    // below, yields none.
    EXPECT_EQ(LoadCompanyName().value_or("-"), "");
    folder.execData("drop table xt_userinfo");
    EXPECT_FALSE(LoadCompanyName().has_value());
}

TEST_F(MainStartupTest, FailedStepDoesNotStopTheRun)
{
    folder.execData("drop table xt_userinfo");
    // Gives the global a known name, to show below that applying values without a company name
    // leaves it alone.
    SetCompanyName("之前");
    MainStartupInputs inputs;
    inputs.operatorName = "张三";
    const MainStartupValues values = LoadMainStartupValues(inputs);
    ASSERT_TRUE(values.billDefaults.has_value());
    // Loaded although the company name failed before it; the operator's name from the inputs is
    // not used as cashier here.
    EXPECT_EQ(values.billDefaults->cashier, "管理员");
    ApplyMainStartupValues(values);
    EXPECT_EQ(CompanyNameCopy(), "之前");
    inputs.firstRun = false;
    // With firstRun false the bill defaults are left out altogether, not loaded as empty texts.
    EXPECT_FALSE(LoadMainStartupValues(inputs).billDefaults.has_value());
}

TEST_F(MainStartupTest, BillDefaultsFollowTheirRules)
{
    folder.execData("delete from aa_staff");
    // Rows with useflag 1 are passed over, and of several default payment methods the highest id
    // wins: Alipay (3) is out of use and Card (4) is no default, which leaves Bank (2) before 现金
    // (1).
    folder.execData("insert into aa_chargetype(chargetypeid,name,defaultflag,useflag) values"
                    "(1,'现金',1,0),(2,'Bank',1,0),(3,'Alipay',1,1),(4,'Card',0,0)");
    folder.execData("insert into aa_staff(staffid,name,zg_flag,kj_flag,sk_flag,useflag) values"
                    "(1,'王主管',1,1,0,0),(2,'离职主管',1,0,0,1),(3,'出纳甲',0,0,1,0),"
                    "(4,'出纳乙',0,0,1,0)");
    BillDefaultsT d = LoadBillDefaults(BillDefaultsT{}, "操作员");
    EXPECT_EQ(d.paymentMethod, "Bank");
    EXPECT_EQ(d.supervisor, "王主管");
    EXPECT_EQ(d.accountant, "王主管");
    // A role goes to a staff member if exactly one in use holds it. With two cashiers the operator
    // takes the place.
    EXPECT_EQ(d.cashier, "操作员"); // two cashiers

    // Staff 1 and 3 are now both supervisors, so that field becomes empty, having no operator to
    // fall back on; with staff 4 out of use, 出纳甲 is the one cashier left.
    folder.execData("update aa_staff set zg_flag=1 where staffid=3");
    folder.execData("update aa_staff set useflag=1 where staffid=4");
    folder.execData("update aa_chargetype set defaultflag=0");
    d = LoadBillDefaults(d, "操作员");
    // Empty although the defaults passed in held Bank: a query that succeeds and finds nothing
    // clears the old value.
    EXPECT_EQ(d.paymentMethod, "");
    EXPECT_EQ(d.supervisor, "");
    EXPECT_EQ(d.cashier, "出纳甲");

    const BillDefaultsT previous{"p", "s", "a", "c"};
    folder.execData("drop table aa_chargetype");
    // One failed query keeps all the previous values, even those that the intact staff table could
    // have supplied.
    EXPECT_EQ(LoadBillDefaults(previous, "操作员"), previous);
}

TEST_F(MainStartupTest, StatusBarTextsAsValues)
{
    OperatorName = "张三";
    OperatorRightsKind = "管理员权限";
    // An empty name makes the caption fall back to the product name with its version.
    SoftwareName.clear();
    const StatusBarTexts t = MakeStatusBarTexts(QDate(2024, 2, 10));
    EXPECT_EQ(t.caption, "Quorvane费用报销管理软件16.1");
    EXPECT_EQ(t.folder, "安装目录：" + AppFolder);
    EXPECT_EQ(t.today, "今天是：2024-02-10 星期六 甲辰年(龙) 正月初一");
    EXPECT_EQ(t.operatorText, "张三[管理员权限]");
    EXPECT_EQ(t.website, "官方网站：" + MakerSiteAddress);
    // The prefix takes 4 characters, the date 10 and the blank 1, so the weekday starts at 15.
    EXPECT_EQ(TodayPanelText(QDate(2024, 2, 11)).mid(15, 3), "星期天");
    // This day lies past the lunar tables, so the lunar text is empty and the blank before it
    // stays at the end.
    EXPECT_EQ(TodayPanelText(QDate(2100, 1, 4)), "今天是：2100-01-04 星期一 ");
    // A name of blanks is not empty and is shown as it is; a name that was set gets no version
    // added.
    EXPECT_EQ(MainCaption("  "), "  ");
    EXPECT_EQ(MainCaption("某某公司报销系统"), "某某公司报销系统");
    OperatorRightsKind = "其他权限";
    EXPECT_EQ(MakeStatusBarTexts(QDate(2024, 2, 10)).operatorText, "张三[其他权限]");
}

} // namespace
