/*
 * Runs RunDataMaintenance in each of its modes on a seeded data file and judges it by the answer
 * and by the rows left behind. Key renewal, mnemonic renewal and repair answer with a text for
 * success or failure, while the two initialisations answer with an empty text on success and with
 * the details on failure. A run that fails must leave the data as it was, so the failure tests
 * compare rows and counters with their earlier values. Table names, down to their case, decide
 * what a mode touches, which is why many tests add tables with near-miss names.
 */
#include "AdminFixtures.h"

#include "admin/DataMaintenance.h"
#include "data/DataAccess.h"

#include <gtest/gtest.h>

namespace
{

using namespace admintest;

// Fills a few tables of the shipped data file with rows to treat.
void seed(ProgramFolder &folder)
{
    // The shipped rows go first, so that the tests can expect exact counts and largest keys.
    // aa_unit stays empty on purpose: its renewed counter has to be 0.
    folder.execData("delete from aa_goods; delete from aa_unit; delete from aa_staff;"
                    "delete from ss_sale; delete from xt_log; delete from aa_picfile");
    for (int id = 1; id <= 57; ++id)
        folder.execData(QString("insert into aa_goods(goodsid,name,namecode) "
                                "values(%1,'差旅费%1','typed')")
                            .arg(id));
    // The keys differ from the row counts: aa_staff has one row with key 3, so a counter made by
    // counting rows would show 1 and be noticed.
    folder.execData("insert into aa_staff(staffid,name,department_name) values(3,'张三','财务部');"
                    "insert into ss_sale(saleid,billcode) values(9,'BX-1');"
                    "insert into xt_log(logid) values(4);"
                    "insert into aa_picfile(picfileid) values(2)");
}

// Answers -1 when the table has no counter, which keeps that case apart from the 0 of an empty
// table.
int maxKeyOf(const QString &table)
{
    const QVariant v = scalar("select maxkey from xt_tablekey where tablename='" + table + "'");
    return v.isValid() ? v.toInt() : -1;
}

TEST(DataMaintenance, KeyRenewalRebuildsCountersFromLargestKeys)
{
    ProgramFolder folder;
    seed(folder);
    // One counter belongs to no table and has to vanish, and one is far below the largest key:
    // aa_goods stands at 3 while its keys reach 57. The new table ab must not be given a counter.
    folder.execData("insert into xt_tablekey(tablename,maxkey) values('aa_gone',8);"
                    "update xt_tablekey set maxkey=3 where tablename='aa_goods';"
                    "create table ab(abid integer)");
    EXPECT_EQ(RunDataMaintenance(RenewTableKeys), "刷新成功！");
    EXPECT_EQ(maxKeyOf("aa_goods"), 57);
    EXPECT_EQ(maxKeyOf("aa_unit"), 0);
    EXPECT_EQ(maxKeyOf("aa_staff"), 3);
    for (const char *absent : {"aa_gone", "aa_stafflvcfg", "xt_tablekey", "ab", "sqlite_sequence"})
        EXPECT_EQ(maxKeyOf(absent), -1) << absent;
    // The next key handed out follows the renewed counter, 57 + 1 = 58. The rollback gives the
    // drawn key back.
    DbConnection conn(DataConnectionDefName);
    conn.begin();
    EXPECT_EQ(TableKeyGenerator(conn, "aa_goods"), 58);
    conn.rollback();
}

TEST(DataMaintenance, FailedKeyRenewalLeavesCountersAsTheyWere)
{
    ProgramFolder folder;
    // The key column is named after the table without its prefix, as goodsid is for aa_goods. This
    // table has no brokenid, so the renewal fails and must undo whatever it had already changed.
    folder.execData("create table zz_broken(other integer)");
    const int before = rows("xt_tablekey");
    const int goods = maxKeyOf("aa_goods");
    EXPECT_EQ(RunDataMaintenance(RenewTableKeys), "刷新失败！");
    EXPECT_EQ(rows("xt_tablekey"), before);
    EXPECT_EQ(maxKeyOf("aa_goods"), goods);
}

TEST(DataMaintenance, MnemonicRenewalRewritesQualifyingTablesOnly)
{
    ProgramFolder folder;
    seed(folder);
    // AA_upper and bb_other show that only the lower-case prefix aa_ qualifies, and aa_nocode that
    // a table without a namecode column is passed over without an error.
    folder.execData("insert into aa_unit(unitid,name,namecode) values(1,'O''Neil 公斤','x');"
                    "insert into aa_unit(unitid,name,namecode) values(2,null,'y');"
                    "create table AA_upper(upperid integer, name text, namecode text);"
                    "insert into AA_upper values(1,'张三','keep');"
                    "create table bb_other(otherid integer, name text, namecode text);"
                    "insert into bb_other values(1,'张三','keep');"
                    "create table aa_nocode(nocodeid integer, name text);"
                    "insert into aa_nocode values(1,'张三')");
    EXPECT_EQ(RunDataMaintenance(RenewMnemonicCodes), "刷新成功！");
    // Each Chinese character gives the first letter of its pinyin and other characters stay as
    // they are: 差旅费1 becomes CLF1, and O'Neil 公斤 becomes O'Neil GJ.
    EXPECT_EQ(scalar("select namecode from aa_goods where goodsid=1").toString(), "CLF1");
    EXPECT_EQ(scalar("select namecode from aa_unit where unitid=1").toString(), "O'Neil GJ");
    // A null and an empty text both read as "" here, so this asks only that the typed 'y' is gone.
    EXPECT_EQ(scalar("select namecode from aa_unit where unitid=2").toString(), "");
    EXPECT_EQ(scalar("select namecode from AA_upper").toString(), "keep");
    EXPECT_EQ(scalar("select namecode from bb_other").toString(), "keep");
}

TEST(DataMaintenance, RepairKeepsRowsAndStructureAndLeavesNoCopies)
{
    ProgramFolder folder;
    seed(folder);
    // Repair copies a table under its name with tmp_ in front. A table already named that way and
    // one marked 粘贴错误 are no candidates, so no tmp_tmp_ or tmp_表 name may remain.
    folder.execData("create table \"tmp_aa_x\"(a integer); insert into tmp_aa_x values(7);"
                    "create table \"表粘贴错误1\"(a integer)");
    // sqlite_master lists indexes, triggers and views as well as tables, so an equal count
    // afterwards means that none was lost and no copy stayed.
    const int schemaRows = rows("sqlite_master");
    EXPECT_EQ(RunDataMaintenance(RepairTables), "修复成功！");
    EXPECT_EQ(rows("aa_goods"), 57);
    EXPECT_EQ(rows("tmp_aa_x"), 1);
    EXPECT_EQ(rows("sqlite_master", "name like 'tmp_tmp_%' or name like 'tmp_表%'"), 0);
    EXPECT_EQ(rows("sqlite_master", "name='tmp_aa_goods'"), 0);
    EXPECT_EQ(rows("sqlite_master"), schemaRows);
    // SQLite drops a table's triggers together with the table, so repair has to create them again.
    EXPECT_EQ(rows("sqlite_master", "type='trigger' and tbl_name='aa_picfile'"), 4);
}

TEST(DataMaintenance, RepairFailsWholeWhenACopyNameIsTaken)
{
    ProgramFolder folder;
    seed(folder);
    // This is the name repair needs for its copy of aa_unit. The clash must also undo the copies
    // of other tables, hence the check for tmp_aa_goods.
    folder.execData("create table tmp_aa_unit(a integer)");
    EXPECT_EQ(RunDataMaintenance(RepairTables), "修复失败！");
    EXPECT_EQ(rows("aa_goods"), 57);
    EXPECT_FALSE(tableExists("tmp_aa_goods"));
}

struct InitialiseCase {
    const char *table;
    int basicRows;    // rows left after mode 3
    int businessRows; // rows left after mode 4
};

// Both modes over the same seeded tables: which tables each empties.
TEST(DataMaintenance, InitialisationEmptiesTheTablesOfItsKind)
{
    // Case matters: AA_caps and XT_caps escape the basic mode but are emptied by the business
    // mode, which spares xt_keep. aa_staff keeps its row in both modes; the basic one only blanks
    // the department.
    const InitialiseCase cases[] = {
        {"aa_goods", 0, 57}, {"aa_staff", 1, 1}, {"aa_picfile", 1, 0}, {"ss_sale", 1, 0},
        {"xt_log", 1, 0},    {"AA_caps", 1, 0},  {"XT_caps", 1, 0},    {"xt_keep", 1, 1},
        {"ab", 1, 0},        {"sm_sms", 1, 0},   {"sm_other", 1, 1},   {"pr_style", 1, 1},
    };
    for (const int mode : {InitialiseBasicData, InitialiseBusinessData}) {
        // A new folder for each mode, so that the second does not start from tables the first has
        // emptied.
        ProgramFolder folder;
        seed(folder);
        for (const char *extra :
             {"AA_caps", "XT_caps", "xt_keep", "ab", "sm_sms", "sm_other", "pr_style"})
            folder.execData(
                QString("create table %1(v integer); insert into %1 values(1)").arg(extra));
        EXPECT_EQ(RunDataMaintenance(mode), "");
        for (const InitialiseCase &c : cases) {
            const int expected = mode == InitialiseBasicData ? c.basicRows : c.businessRows;
            EXPECT_EQ(rows(c.table), expected) << "mode " << mode << " " << c.table;
        }
        if (mode == InitialiseBasicData)
            EXPECT_EQ(scalar("select department_name from aa_staff").toString(), "");
    }
}

TEST(DataMaintenance, BusinessInitialisationProbesOnlyExistingBalanceColumns)
{
    ProgramFolder folder;
    seed(folder);
    // The table has qkamt but not every balance column the mode knows; the absent ones must not
    // make it fail. qkamt goes from 5 to 0, the unrelated column keeps its 6 and the date becomes
    // null.
    folder.execData("create table aa_company(companyid integer, qkamt real, other real,"
                    " newchargedate text);"
                    "insert into aa_company values(1, 5, 6, '2026-01-01')");
    EXPECT_EQ(RunDataMaintenance(InitialiseBusinessData), "");
    EXPECT_EQ(scalar("select qkamt from aa_company").toDouble(), 0.0);
    EXPECT_EQ(scalar("select other from aa_company").toDouble(), 6.0);
    EXPECT_TRUE(scalar("select newchargedate from aa_company").isNull());
}

TEST(DataMaintenance, FailureRollsBackEarlierStatementsAndNamesTheError)
{
    ProgramFolder folder;
    seed(folder);
    // Without department_name the statement that blanks it fails. The 57 goods must then still be
    // there, although this mode empties aa_goods.
    folder.execData("create table aa_staff2 as select * from aa_staff;"
                    "drop table aa_staff;"
                    "create table aa_staff(staffid integer, name text)");
    const QString answer = RunDataMaintenance(InitialiseBasicData);
    EXPECT_TRUE(answer.startsWith("初始化基础失败！详情：")) << answer.toStdString();
    EXPECT_TRUE(answer.contains("department_name"));
    EXPECT_TRUE(answer.endsWith("\r\n！"));
    EXPECT_EQ(rows("aa_goods"), 57);
}

TEST(DataMaintenance, UnknownModeCommitsNothingAndAnswersEmpty)
{
    ProgramFolder folder;
    seed(folder);
    // A finished initialisation answers with the same empty text, so only the row count below
    // shows that nothing was done.
    for (const int mode : {-1, 5, 99})
        EXPECT_EQ(RunDataMaintenance(mode), "");
    EXPECT_EQ(rows("aa_goods"), 57);
}

TEST(DataMaintenance, MissingDataFileAnswersEachModesFailure)
{
    ProgramFolder folder;
    const QString saved = DataConnectionDefName;
    // SQLite can create a missing file but not a missing folder, so opening this path fails
    // instead of producing an empty data file.
    AddPooledConnectionDef("SQLite", "missing/none.db", QString(), "missing_def");
    DataConnectionDefName = "missing_def";
    EXPECT_EQ(RunDataMaintenance(RenewTableKeys), "刷新失败！");
    EXPECT_EQ(RunDataMaintenance(RepairTables), "修复失败！");
    EXPECT_TRUE(RunDataMaintenance(InitialiseBusinessData).startsWith("初始化业务失败！详情："));
    // The name is shared by the whole process; left changed, it would send the following tests to
    // the missing file.
    DataConnectionDefName = saved;
}

} // namespace
