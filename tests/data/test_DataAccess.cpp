/*
 * Checks the query, paging and write functions of the data layer against a real SQLite file. The
 * fixture's folder supplies that file and SetUp adds the table t_rows; a test fills it, calls a
 * function, then looks at the memory table, the stored rows, the answer text or the error log.
 * QueryRecordCount and QueryPageCount are overwritten by each query on the same thread, so they
 * are read straight after the call they belong to.
 */
#include "ProgramFolder.h"

#include "common/Clock.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "data/DataAccess.h"

#include <QFile>

#include <gtest/gtest.h>

#include <thread>

namespace
{

class DataAccessTest : public ::testing::Test
{
  protected:
    // The create statement has no "if not exists", so the folder must come without t_rows. No
    // column is unique or "not null", which lets tests store nulls.
    void SetUp() override
    {
        folder.execData("create table t_rows(rowid2 integer, name text collate nocase, amt real)");
    }
    // Row i holds i, "n" and i, and i times 1.5, so addRows(5) ends with 5, "n5", 7.5. The rows
    // share one transaction, and without the commit they would be rolled back when tx goes out of
    // scope.
    void addRows(int n)
    {
        DbConnection conn(DataConnectionDefName);
        Transaction tx(conn);
        for (int i = 1; i <= n; ++i)
            conn.exec("insert into t_rows values(?,?,?)", {i, QString("n%1").arg(i), i * 1.5});
        tx.commit();
    }
    // Reads through a connection of its own and therefore sees committed counters only. Call it
    // after the transaction that raised the counter has ended.
    int tableKey(const QString &table)
    {
        DbConnection conn(DataConnectionDefName);
        return conn.scalarInt("select maxkey from xt_tablekey where tablename=?", {table});
    }
    ProgramFolder folder;
};

TEST_F(DataAccessTest, QuoteSqlTextDoublesEveryApostrophe)
{
    EXPECT_EQ(QuoteSqlText("plain"), "plain");
    EXPECT_EQ(QuoteSqlText("O'Brien"), "O''Brien");
    // Two apostrophes are doubled one by one into four. SqlTextLiteral below does the same and
    // adds the enclosing pair.
    EXPECT_EQ(QuoteSqlText("''"), "''''");
    EXPECT_EQ(SqlTextLiteral("a'b"), "'a''b'");
}

TEST_F(DataAccessTest, WholeResultSetsCounters)
{
    MemTable t;
    OpenQueryIntoTable(t, "t_rows", "*", "rowid2 asc", "rowid2", "");
    // An empty result still opens the table, which tells it apart from a failed query. It counts
    // as zero pages, not as one empty page.
    EXPECT_TRUE(t.isActive());
    EXPECT_EQ(t.rowCount(), 0);
    EXPECT_EQ(QueryRecordCount, 0);
    EXPECT_EQ(QueryPageCount, 0);

    addRows(5);
    OpenQueryIntoTable(t, 0, "t_rows", "*", "rowid2 asc", "rowid2", 1, "");
    EXPECT_EQ(t.rowCount(), 5);
    EXPECT_EQ(QueryRecordCount, 5);
    EXPECT_EQ(QueryPageCount, 1);
    // Rows count from zero, so row 4 is the fifth. The column was created as "name" and is found
    // as "NAME": field lookup ignores letter case.
    EXPECT_EQ(t.text(4, "NAME"), "n5");
    EXPECT_EQ(t.fields()[t.fieldIndex("amt")].type, FieldType::Float);
}

// SQL NULL stays a null through every way rows reach a memory table, whatever the column's type.
TEST_F(DataAccessTest, NullsStayNullOnEveryLoadPath)
{
    folder.execData("insert into t_rows values(null, null, null)");
    folder.execData("insert into t_rows values(0, '', 0)");
    // An ASSERT in here leaves only the lambda, and the test goes on with the next load path. The
    // trace text tells which path a failure belongs to.
    const auto expectNullsThenValues = [](const MemTable &t, const char *path) {
        SCOPED_TRACE(path);
        ASSERT_EQ(t.rowCount(), 2);
        for (const char *field : {"rowid2", "name", "amt"}) {
            EXPECT_TRUE(t.value(0, field).isNull()) << field;
            EXPECT_FALSE(t.value(1, field).isNull()) << field;
        }
        // A null copied into another row is still a null; its original stays one too.
        MemTable copy = t;
        copy.setValue(1, "amt", t.value(0, "amt"));
        EXPECT_TRUE(copy.value(1, "amt").isNull());
    };
    MemTable paged;
    // "rowid2 is not null" gives 0 for the null row and 1 for the other, which puts the null row
    // first, as the lambda expects.
    OpenQueryIntoTable(paged, 1, "t_rows", "*", "rowid2 is not null, rowid2", "rowid2", 1, "");
    expectNullsThenValues(paged, "paged query");
    MemTable whole;
    ASSERT_FALSE(
        QueryIntoTable(whole, DataConnectionDefName,
                       "select * from t_rows where ifnull(name, ?) = ? order by rowid2 is not null",
                       {"", ""})
            .failed());
    expectNullsThenValues(whole, "query with binds");

    const QString file = folder.dataFile();
    QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "nulls-fill");
    {
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec("select * from t_rows order by rowid2 is not null"));
        MemTable filled;
        FillMemTable(filled, query);
        expectNullsThenValues(filled, "rows of a Qt query");
    }
    // Qt wants no query or handle left on a connection that is removed. The block above has ended
    // the query, and this assignment gives up the handle.
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase("nulls-fill");
}

TEST_F(DataAccessTest, PagesOfSixtyOneRows)
{
    addRows(61);
    // At thirty rows a page, 61 rows make three pages: page 1 starts at id 1 and page 3 holds id
    // 61 alone. Page 4 lies past the end, yet it opens empty and the counters stay at 61 and 3.
    struct Case {
        int page;
        int rows;
        int firstId;
    } cases[] = {{1, 30, 1}, {3, 1, 61}, {4, 0, 0}};
    for (const auto &c : cases) {
        MemTable t;
        OpenQueryIntoTable(t, 1, "t_rows", "*", "rowid2 asc", "rowid2", c.page, "");
        EXPECT_TRUE(t.isActive()) << c.page;
        EXPECT_EQ(t.rowCount(), c.rows) << c.page;
        EXPECT_EQ(QueryRecordCount, 61);
        EXPECT_EQ(QueryPageCount, 3);
        if (c.rows)
            EXPECT_EQ(t.intValue(0, "rowid2"), c.firstId);
    }
}

TEST_F(DataAccessTest, PageSizeBelowOneCountsAsThirty)
{
    addRows(60);
    // Sixty rows are an exact multiple of thirty, so the count must be two pages without an empty
    // third.
    PageSize = 0;
    MemTable t;
    OpenQueryIntoTable(t, 1, "t_rows", "*", "rowid2 asc", "rowid2", 1, "rowid2>0");
    EXPECT_EQ(t.rowCount(), 30);
    EXPECT_EQ(QueryPageCount, 2);
}

TEST_F(DataAccessTest, FailingQueryLeavesTableClosedAndLogsTheSelectWithoutPaging)
{
    for (const int mode : {0, 1}) {
        // Each mode starts without today's log, so the entry checked below comes from this pass.
        QFile::remove(folder.file("ErrorLog/" + Today().toString("yyyy-MM-dd") + ".txt"));
        MemTable t;
        OpenQueryIntoTable(t, mode, "no_such_table", "*", "x", "", 3, "");
        EXPECT_FALSE(t.isActive());
        EXPECT_EQ(QueryRecordCount, 0);
        const QString log = folder.errorLogText();
        EXPECT_TRUE(log.contains("] [A_10000] [0_-1_0] ")) << log.toStdString();
        // An empty condition is logged as "1=1", and page 3 leaves no trace in the logged
        // statement.
        EXPECT_TRUE(log.endsWith("(select * from no_such_table where 1=1 order by x)\r\n"))
            << "mode " << mode << ": " << log.toStdString();
    }
}

TEST_F(DataAccessTest, CountersArePerThread)
{
    addRows(5);
    MemTable t;
    OpenQueryIntoTable(t, "t_rows", "*", "rowid2", "", "");
    int otherCount = -1;
    // The filter leaves ids 1 and 2 for the second thread. With shared counters its 2 would
    // replace the 5 checked at the end. join comes before otherCount is read, so the two threads
    // never touch it at once.
    std::thread([&] {
        MemTable other;
        OpenQueryIntoTable(other, "t_rows", "*", "rowid2", "", "rowid2<3");
        otherCount = QueryRecordCount;
    }).join();
    EXPECT_EQ(otherCount, 2);
    EXPECT_EQ(QueryRecordCount, 5);
}

TEST_F(DataAccessTest, TableKeysRiseAndRollBack)
{
    {
        DbConnection conn(DataConnectionDefName);
        Transaction tx(conn);
        EXPECT_EQ(TableKeyGenerator(conn, "xt_log"), 1);
        EXPECT_EQ(TableKeyGenerator(conn, "xt_log"), 2);
        tx.commit();
    }
    EXPECT_EQ(tableKey("xt_log"), 2);
    {
        DbConnection conn(DataConnectionDefName);
        Transaction tx(conn);
        EXPECT_EQ(TableKeyGenerator(conn, "xt_log"), 3);
    } // rolled back
    EXPECT_EQ(tableKey("xt_log"), 2);
    // The next key comes from the stored counter, not from the rows of xt_log: 41 leads to 42.
    folder.execData("update xt_tablekey set maxkey=41 where tablename='xt_log'");
    DbConnection conn(DataConnectionDefName);
    Transaction tx(conn);
    EXPECT_EQ(TableKeyGenerator(conn, "xt_log"), 42);
}

TEST_F(DataAccessTest, InsertWithDuplicateCheck)
{
    folder.execData("create table t_log(baklogid integer, name text)");
    EXPECT_EQ(
        InsertWithDuplicateCheck("t_log", "name", "'a'", "baklogid=0", "备份日志", "baklogid"), "");
    // The refused row takes no key, so the counter stays at 1.
    EXPECT_EQ(InsertWithDuplicateCheck("t_log", "name", "'b'", "name='a'", "图文", "baklogid"),
              "图文重复！");
    EXPECT_EQ(tableKey("t_log"), 1);
    // An empty duplicate condition only lets the first row in.
    EXPECT_EQ(InsertWithDuplicateCheck("t_log", "name", "'c'", "", "图文", "baklogid"),
              "图文重复！");
    // A failing insert rolls the raised counter back and logs.
    EXPECT_EQ(InsertWithDuplicateCheck("t_log", "nosuch", "'c'", "baklogid=0", "x", "baklogid"),
              "保存失败！");
    EXPECT_EQ(tableKey("t_log"), 1);
    EXPECT_TRUE(folder.errorLogText().contains("[A_10001] [0_-1_0] "));
    EXPECT_EQ(InsertWithDuplicateCheck("t_log", "name", "'d'", "baklogid=0", "x", "baklogid"), "");
    DbConnection conn(DataConnectionDefName);
    // The failed insert left no gap: after key 1 this row gets 2.
    EXPECT_EQ(conn.scalarInt("select baklogid from t_log where name='d'"), 2);
}

TEST_F(DataAccessTest, UpdateAnswersByFirstRuleThatHolds)
{
    folder.execData(
        "create table aa_goods2(goodsid integer, tablecode text, name text, remark text);"
        "insert into aa_goods2 values(7,'A01','Taxi','x');"
        "insert into aa_goods2 values(8,'A02','Bus','x');"
        "insert into pr_printcfg(printcfgid,stylename) values(5,'s')");
    // A row that does not exist is answered before any clash. The clash text then depends on the
    // columns in the condition: tablecode goes before name when both occur, and other columns get
    // the general text. An empty clash condition is a clash too.
    struct Case {
        const char *table, *exists, *clash, *answer;
    } cases[] = {
        {"pr_printcfg", "printcfgid=9", "printcfgid=0", "保存失败！该样式不存在！"},
        {"aa_goods2", "goodsid=9", "goodsid=0", "保存失败！该资料不存在！"},
        {"pr_printcfg", "printcfgid=5", "stylename='s'", "保存失败！样式名称重复！"},
        {"aa_goods2", "goodsid=8", "tablecode='A01' and name='Taxi' and goodsid<>8",
         "保存失败！编号重复！"},
        {"aa_goods2", "goodsid=8", "name='Taxi' and goodsid<>8", "保存失败！名称重复！"},
        {"aa_goods2", "goodsid=8", "remark='x' and goodsid<>8", "保存失败！该资料已存在！"},
        {"aa_goods2", "goodsid=8", "", "保存失败！该资料已存在！"},
        {"aa_goods2", "goodsid=8", "goodsid=0", ""},
    };
    for (const auto &c : cases) {
        const QString key = QString(c.table) == "pr_printcfg" ? "printcfgid" : "goodsid";
        EXPECT_EQ(
            UpdateWithDuplicateCheck(c.table, "remark='y'", c.exists, c.clash, key + "=-1", key),
            QString::fromUtf8(c.answer))
            << c.clash;
    }
    // With the existence condition and the fifth argument empty, the update reaches both rows,
    // hence the count of 2.
    EXPECT_EQ(UpdateWithDuplicateCheck("aa_goods2", "remark='z'", "", "goodsid=0", "", "goodsid"),
              "");
    DbConnection conn(DataConnectionDefName);
    EXPECT_EQ(conn.scalarInt("select count(*) from aa_goods2 where remark='z'"), 2);
}

TEST_F(DataAccessTest, DeleteRows)
{
    addRows(3);
    EXPECT_EQ(DeleteRows("t_rows", "rowid2=2"), "");
    // Matching no row is a success; only a statement that fails gives the error text. An empty
    // condition, further down, deletes all rows.
    EXPECT_EQ(DeleteRows("t_rows", "rowid2=99"), "");
    EXPECT_EQ(DeleteRows("t_rows", "rowid2=="), "删除失败！");
    EXPECT_TRUE(folder.errorLogText().contains("[A_10003] [0_-1_0] "));
    DbConnection conn(DataConnectionDefName);
    EXPECT_EQ(conn.scalarInt("select count(*) from t_rows"), 2);
    EXPECT_EQ(DeleteRows("t_rows", ""), "");
    EXPECT_EQ(conn.scalarInt("select count(*) from t_rows"), 0);
}

TEST_F(DataAccessTest, MissingDataFileFailsEveryWrite)
{
    QFile::remove(folder.dataFile());
    EXPECT_EQ(DeleteRows("t_rows", ""), "删除失败！");
    EXPECT_EQ(InsertWithDuplicateCheck("t_rows", "name", "'a'", "", "x", "rowid2"), "保存失败！");
    // SQLite by default creates a missing file on opening. The failed writes must not leave a new,
    // empty data file behind.
    EXPECT_FALSE(QFile::exists(folder.dataFile()));
}

} // namespace

namespace
{

TEST(DataAccessFunctions, AccessFunctionsWorkThroughTheQueryRoutine)
{
    ProgramFolder folder;
    folder.execData("create table t_codes(code text)");
    folder.execData("insert into t_codes values('BX-20261216-0042')");
    MemTable t;
    // SQLite has no left, right or len of its own, so the connection has to supply them. The code
    // has 2+1+8+1+4 = 16 characters, and the computed column must still arrive as an integer.
    OpenQueryIntoTable(t, "t_codes", "right(code,4) as tail, left(code,2) as head, len(code) as n",
                       "code", "", "");
    ASSERT_TRUE(t.isActive());
    EXPECT_EQ(t.text(0, "tail"), "0042");
    EXPECT_EQ(t.text(0, "head"), "BX");
    EXPECT_EQ(t.intValue(0, "n"), 16);
    EXPECT_EQ(t.fields()[t.fieldIndex("n")].type, FieldType::Integer);
}

} // namespace
