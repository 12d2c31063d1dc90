/*
 * Checks that WriteOperationLog stores its row under the next key of xt_log, and that a failing
 * insert undoes the bill change made with it. Both tests go through voidBill, which joins the
 * state change and the log row in one transaction on one connection. The results are read back
 * through another DbConnection, so they show what was committed.
 */
#include "ProgramFolder.h"

#include "common/AppException.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "data/OperationLog.h"

#include <gtest/gtest.h>

namespace
{

class OperationLogTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The fixed clock supplies the opdate that the rows are compared with.
        SetFixedNow(QDateTime(QDate(2026, 3, 7), QTime(10, 11, 12)));
        OperatorName = QStringLiteral("O'Neil");
        // The doubled quote stores the code as BX'7, so quotes in both the code and the operator
        // name are exercised.
        folder.execData("insert into ss_sale(saleid,billcode,billstate) values(7,'BX''7',0)");
    }
    void TearDown() override { OperatorName.clear(); }
    // Voids bill 7 the way the bill state change does: the state and its log row in one
    // transaction.
    void voidBill()
    {
        DbConnection conn(DataConnectionDefName);
        Transaction tx(conn);
        conn.exec("update ss_sale set billstate=1 where saleid=7");
        WriteOperationLog(conn, QStringLiteral("【作废】单据"), QStringLiteral("BX'7"), 7);
        tx.commit();
    }
    ProgramFolder folder;
};

TEST_F(OperationLogTest, WritesOneRowWithTheNextKey)
{
    // With maxkey at 41 the two calls must take 42 and 43, and leave the counter at 43.
    folder.execData("insert into xt_tablekey(tablename,maxkey) values('xt_log',41)");
    voidBill();
    voidBill();
    DbConnection conn(DataConnectionDefName);
    QSqlQuery q = conn.exec("select logid,billid,billcode,op_name,opdate,opcontent,logflag "
                            "from xt_log order by logid");
    for (int logId : {42, 43}) {
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), logId);
        EXPECT_EQ(q.value(1).toInt(), 7);
        EXPECT_EQ(q.value(2).toString(), "BX'7");
        EXPECT_EQ(q.value(3).toString(), "O'Neil");
        EXPECT_EQ(q.value(4).toString(), "2026-03-07 10:11:12"); // same second, told apart by key
        EXPECT_EQ(q.value(5).toString(), "【作废】单据");
        EXPECT_EQ(q.value(6).toInt(), 0);
    }
    EXPECT_FALSE(q.next());
    EXPECT_EQ(conn.scalarInt("select maxkey from xt_tablekey where tablename='xt_log'"), 43);
}

TEST_F(OperationLogTest, FailingInsertReachesTheCallerAndNothingIsStored)
{
    // The trigger makes SQLite refuse the insert with this text, which must arrive unchanged as
    // the exception's message.
    DbConnection(DataConnectionDefName)
        .exec("create trigger no_log before insert on xt_log begin "
              "select raise(abort,'disk full'); end");
    try {
        voidBill();
        FAIL() << "the failure must reach the caller";
    } catch (const AppException &e) {
        EXPECT_EQ(e.message(), "disk full");
    }
    DbConnection conn(DataConnectionDefName);
    EXPECT_EQ(conn.scalarInt("select billstate from ss_sale where saleid=7"), 0);
    EXPECT_EQ(conn.scalarInt("select count(*) from xt_log"), 0);
    // No counter row is left either: taking the key belongs to the same transaction as the insert.
    EXPECT_EQ(conn.scalarInt("select count(*) from xt_tablekey where tablename='xt_log'"), 0);
}

} // namespace
