// What a read of a data file answers when it fails, by kind: damage in the words the start says
// it, naming the file and what restores it, from every query routine; any other failure naming
// the file and the reason; and a save into a damaged table saying the damage.
#include "DamagedTablePage.h"
#include "ProgramFolder.h"

#include "common/Globals.h"
#include "data/Connections.h"
#include "data/DataAccess.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{

const QString DataFileDamage =
    QStringLiteral("数据文件已损坏：TP_datacfg16.1.db\n请用最近的备份恢复（数据恢复）：将备份文件"
                   "中的.bak文件改名为TP_datacfg16.1.db，替换程序文件夹中损坏的文件。");

class ReadFailureTest : public ::testing::Test
{
  protected:
    // Items enough for several pages, the page of the last ones damaged: the first ones read
    // well.
    void damageTheLastItems()
    {
        {
            DbConnection conn(DataConnectionDefName);
            Transaction tx(conn);
            for (int id = 1; id <= 300; ++id)
                conn.exec(
                    "insert into aa_goods(goodsid,tablecode,name,useflag,remark) "
                    "values(?,?,?,0,'差旅报销的常用项目')",
                    {id, QString("XM%1").arg(id, 4, 10, QChar('0')), QString("项目%1").arg(id)});
            conn.exec(
                "insert or replace into xt_tablekey(tablename,maxkey) values('aa_goods',300)");
            tx.commit();
        }
        CloseThreadConnections();
        DamageLastRowsPage(folder.dataFile(), "aa_goods");
    }
    ProgramFolder folder;
};

TEST_F(ReadFailureTest, EveryReadThatReachesADamagedPageAnswersTheDamage)
{
    damageTheLastItems();
    MemTable table;
    const struct {
        const char *name;
        std::function<ReadFailure()> read;
    } cases[] = {
        {"every row",
         [&] { return OpenQueryIntoTable(table, "aa_goods", "*", "goodsid asc", "goodsid", ""); }},
        // The count reads an index and passes: the rows' failure leaves nothing counted.
        {"a page with its count",
         [&] {
             return OpenQueryIntoTable(table, 1, "aa_goods", "*", "goodsid desc", "goodsid", 1, "");
         }},
        {"a page counted apart",
         [&] {
             return OpenQueryIntoTable(table, 2, "aa_goods", "*", "goodsid desc", "goodsid", 1, "");
         }},
        {"the count", [&] { return CountQueryRecords("aa_goods a", "a.remark like '%差旅%'"); }},
        {"a select on a definition",
         [&] {
             return QueryIntoTable(table, DataConnectionDefName,
                                   "select * from aa_goods where goodsid>? order by goodsid desc",
                                   {0});
         }},
        {"rows handed over one by one",
         [&] {
             int rows = 0;
             return ReadDataRows("select name from aa_goods where goodsid>? order by goodsid", {0},
                                 [&](sqlite3_stmt *) { ++rows; });
         }},
    };
    for (const auto &c : cases) {
        table.close();
        const ReadFailure failure = c.read();
        EXPECT_EQ(failure.kind, ReadFailureKind::Damaged) << c.name;
        EXPECT_EQ(failure.text, DataFileDamage) << c.name;
        EXPECT_FALSE(table.isActive()) << c.name;
        EXPECT_EQ(QueryRecordCount, 0) << c.name;
        EXPECT_EQ(QueryPageCount, 0) << c.name;
    }
    // The rows before the damage still read.
    const ReadFailure first =
        OpenQueryIntoTable(table, "aa_goods", "name", "goodsid asc", "goodsid", "goodsid<=3");
    EXPECT_FALSE(first.failed());
    EXPECT_EQ(table.rowCount(), 3);
}

// Each of the three files is named with its own remedy, as the start names it.
TEST_F(ReadFailureTest, TheGridConfigurationFileIsNamedAsTheStartNamesIt)
{
    CloseThreadConnections();
    DamageLastRowsPage(folder.file("TP_gridcfg16.1.db"), "xt_gridcfg");
    MemTable table;
    const ReadFailure failure = QueryIntoTable(table, GridConfigConnectionDefName,
                                               "select * from xt_gridcfg order by rowid desc");
    EXPECT_EQ(failure.kind, ReadFailureKind::Damaged);
    EXPECT_EQ(failure.text,
              "表格文件已损坏：TP_gridcfg16.1.db\n请从本程序的安装文件中复制该文件，替换程序文件夹"
              "中损坏的文件。");
}

TEST_F(ReadFailureTest, AnyOtherFailureNamesTheFileAndTheReason)
{
    MemTable table;
    const ReadFailure failure = OpenQueryIntoTable(table, "no_such_table", "*", "x", "x", "");
    EXPECT_EQ(failure.kind, ReadFailureKind::Other);
    EXPECT_EQ(failure.text,
              "无法读写文件：" + folder.dataFile() + "（no such table: no_such_table）");
}

TEST_F(ReadFailureTest, ASaveIntoADamagedTableSaysTheDamage)
{
    damageTheLastItems();
    EXPECT_EQ(InsertWithDuplicateCheck("aa_goods", "tablecode,name", "'XM0301','新项目'",
                                       "tablecode='XM0301'", "项目编号", "goodsid"),
              "保存失败！\n" + DataFileDamage);
    EXPECT_EQ(UpdateWithDuplicateCheck("aa_goods", "name='改名'", "goodsid=300", "goodsid<0",
                                       "goodsid=300", "goodsid"),
              "保存失败！\n" + DataFileDamage);
}

} // namespace
