/*
 * Checks how the texts of a bill become missing rows in the item, unit, payment method and advice
 * tables while the bill's own transaction is open. The tests seed rows, run the additions on the
 * connection that holds the transaction, commit, and then compare the tables, the codes on the
 * lines and the error log. A failed addition is logged and leaves the bill's save able to commit.
 * The exception is a transaction that SQLite has ended itself: that has to reach the caller,
 * because the bill's rows are gone with it.
 */
#include "ProgramFolder.h"

#include "common/AppException.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/Pinyin.h"
#include "data/AutoAdditions.h"
#include "data/Connections.h"
#include "data/LookupEntries.h"

#include <gtest/gtest.h>

namespace
{

// The mode decides what the key passed to AutoAddItems means: a saleid of ss_sale for 0, a
// saledetailid of ss_saledetail for 1. The same number can exist in both tables, so key and mode
// have to be passed as a matching pair.
constexpr int HeaderMode = 0;
constexpr int LineMode = 1;

// Gives each test its own program folder and a known time and operator, with helpers that seed and
// query the data outside the transaction under test.
class AutoAdditionsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The time goes into startdate, updatetime and the stamp of each log entry, so exact
        // comparisons need it to stand still.
        SetFixedNow(QDateTime(QDate(2026, 3, 7), QTime(10, 11, 12)));
        OperatorName = QStringLiteral("张三");
    }
    // OperatorName is a global that the additions write to updateop, so a value left here would
    // reach the tests that run later.
    void TearDown() override { OperatorName.clear(); }

    // A line of bill 1; null texts stay null.
    void addLine(int id, const QVariant &code, const QString &name, const QString &unit = "次",
                 const QVariant &remark = QVariant())
    {
        // The price is fixed at 12.5, which the item made from the line is expected to take over.
        // Everything else is bound, so names with apostrophes need no escaping.
        exec("insert into ss_saledetail(saledetailid,saleid,tablecode,name,unit_name,price,"
             "d_remark) values(?,1,?,?,?,12.5,?)",
             {id, code, name, unit, remark});
    }
    void exec(const QString &sql, const QVariantList &binds = {})
    {
        DbConnection conn(DataConnectionDefName);
        conn.exec(sql, binds);
    }
    int count(const QString &sql, const QVariantList &binds = {})
    {
        DbConnection conn(DataConnectionDefName);
        return conn.scalarInt(sql, binds);
    }
    // A null value and a missing row both come back as an empty string, so an expected "" does not
    // tell the two apart.
    QString text(const QString &sql, const QVariantList &binds = {})
    {
        DbConnection conn(DataConnectionDefName);
        return conn.scalar(sql, binds).value_or(QVariant()).toString();
    }
    // Runs the additions the way the save does: inside its transaction, then commits.
    void addInSave(std::initializer_list<std::pair<qint64, int>> calls)
    {
        DbConnection conn(DataConnectionDefName);
        Transaction tx(conn);
        for (const auto &[key, mode] : calls)
            AutoAddItems(key, mode, conn);
        // Checked before the commit: an addition must neither commit nor roll back the transaction
        // it was lent.
        EXPECT_TRUE(conn.transactionStillOpen());
        tx.commit();
    }
    void failInserts(const QString &table, const QString &how = "abort")
    {
        // A trigger makes the insert fail inside SQLite itself. With "abort" only the failing
        // statement is undone and the transaction lives on; with "rollback" the whole transaction
        // ends. The table name is joined into the text because SQL cannot bind identifiers.
        exec("create trigger fail_" + table + " before insert on " + table +
             " begin select raise(" + how + ",'写入失败'); end");
    }
    ProgramFolder folder;
};

TEST_F(AutoAdditionsTest, NewItemGetsTheNextItemCodeAndTheLineTakesIt)
{
    addLine(1, QVariant(), "差旅费", "次", "出差北京");
    addLine(2, QVariant(), "办公用品", "件");
    // Both lines run in one transaction, so the second code and key must build on rows that are
    // not committed yet.
    addInSave({{1, LineMode}, {2, LineMode}});

    DbConnection conn(DataConnectionDefName);
    QSqlQuery q = conn.exec("select goodsid,tablecode,name,namecode,unit_name,price,remark,"
                            "startdate,updatetime,updateop from aa_goods order by goodsid");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    EXPECT_EQ(q.value(1).toString(), "XM0001");
    EXPECT_EQ(q.value(2).toString(), "差旅费");
    EXPECT_EQ(q.value(3).toString(), PinyinInitials("差旅费"));
    EXPECT_EQ(q.value(4).toString(), "次");
    EXPECT_EQ(q.value(5).toDouble(), 12.5);
    // The line's remark comes first and the marker is appended to it. The second line has a null
    // remark, so its item carries the marker alone.
    EXPECT_EQ(q.value(6).toString(), "出差北京[系统自动新增]");
    EXPECT_EQ(q.value(7).toString(), "2026-03-07");
    EXPECT_EQ(q.value(8).toString(), "2026-03-07 10:11:12");
    EXPECT_EQ(q.value(9).toString(), "张三");
    ASSERT_TRUE(q.next()); // the second line's item sees the first one in the same transaction
    EXPECT_EQ(q.value(1).toString(), "XM0002");
    EXPECT_EQ(q.value(6).toString(), "[系统自动新增]");
    EXPECT_FALSE(q.next());

    EXPECT_EQ(text("select tablecode from ss_saledetail where saledetailid=1"), "XM0001");
    EXPECT_EQ(text("select tablecode from ss_saledetail where saledetailid=2"), "XM0002");
    // The ordered inner select feeds group_concat, so the units come out by unitid: 次 with key 1,
    // then 件 with key 2.
    EXPECT_EQ(text("select group_concat(name||'/'||namecode||'/'||unitid,',') from "
                   "(select * from aa_unit order by unitid)"),
              "次/" + PinyinInitials("次") + "/1,件/" + PinyinInitials("件") + "/2");
    // The counter has to agree with the highest goodsid handed out, or the next item would collide
    // with an existing key.
    EXPECT_EQ(count("select maxkey from xt_tablekey where tablename='aa_goods'"), 2);
    EXPECT_EQ(folder.errorLogText(), "");
}

// A code on the line decides alone; the name counts only when the code is empty or null. So ZD-01
// with the known name 通讯费 still adds an item, while XM0007 with an unknown name adds none.
TEST_F(AutoAdditionsTest, LinesMatchTheirItemByCodeOrElseByName)
{
    struct Case {
        const char *label;
        QVariant code;
        QString name;
        QString unit;
        int itemsAdded;
        QString lineCodeAfter;
        int unitsAdded;
    } cases[] = {
        {"code of an item", "XM0007", "别的名字", "箱", 0, "XM0007", 1},
        {"no code, name of an item", "", "通讯费", "", 0, "", 0},
        {"null code, name of an item", QVariant(), "通讯费", "", 0, "", 0},
        {"code no item has", "ZD-01", "通讯费", "", 1, "ZD-01", 0},
        {"apostrophes", "O'1", "D'Arcy's", "l'unité", 1, "O'1", 1},
        {"blank unit is no empty unit", "XM0007", "通讯费", " ", 0, "XM0007", 1},
    };
    int line = 0;
    for (const Case &c : cases) {
        // Each case starts from the one seeded item and no units, so the counts below belong to
        // that case alone.
        folder.execData("delete from aa_goods; delete from aa_unit; delete from ss_saledetail");
        exec("insert into aa_goods(goodsid,tablecode,name) values(100,'XM0007','通讯费')");
        addLine(++line, c.code, c.name, c.unit);
        addInSave({{line, LineMode}});
        // One is taken off for the seeded item XM0007.
        EXPECT_EQ(count("select count(*) from aa_goods") - 1, c.itemsAdded) << c.label;
        EXPECT_EQ(text("select tablecode from ss_saledetail where saledetailid=?", {line}),
                  c.lineCodeAfter)
            << c.label;
        EXPECT_EQ(count("select count(*) from aa_unit"), c.unitsAdded) << c.label;
        // An item added for a line that has a code takes over that code, such as ZD-01, instead of
        // a newly numbered one.
        if (c.itemsAdded)
            EXPECT_EQ(count("select count(*) from aa_goods where tablecode=? and name=?",
                            {c.code, c.name}),
                      1)
                << c.label;
    }
    EXPECT_EQ(folder.errorLogText(), "");
}

TEST_F(AutoAdditionsTest, LinesOfOneBillAddEachMissingNameOnce)
{
    // 40 lines name what exists (a code in another letter case still matches); then one line
    // names something missing, once, and a last line names it again.
    struct Case {
        const char *label;
        QVariant code;
        QString name;
        QString unit;
        int itemsAdded;
        int unitsAdded;
    } cases[] = {
        {"all there", "XM0007", "通讯费", "次", 0, 0},
        {"a code no item has", "ZD-01", "打车费", "次", 1, 0},
        {"a name without a code", "", "停车费", "次", 1, 0},
        {"a name with a null code", QVariant(), "停车费", "次", 1, 0},
        {"only the unit", "xm0007", "通讯费", "趟", 0, 1},
    };
    for (const Case &c : cases) {
        folder.execData("delete from aa_goods; delete from aa_unit; delete from ss_saledetail");
        exec("insert into aa_goods(goodsid,tablecode,name) values(100,'XM0007','通讯费')");
        exec("insert into aa_unit(unitid,name) values(100,'次')");
        // Odd ids get XM0007 and even ids xm0007. If letter case mattered here, the even lines
        // would add an item and the expected counts would be off.
        for (int id = 1; id <= 40; ++id)
            addLine(id, id % 2 ? "XM0007" : "xm0007", "通讯费");
        addLine(41, c.code, c.name, c.unit);
        addLine(42, c.code, c.name, c.unit);
        {
            DbConnection conn(DataConnectionDefName);
            Transaction tx(conn);
            // One call handles the lines of the bill together, unlike AutoAddItems, which takes
            // one line at a time.
            AutoAddItemsForLines(1, 42, conn);
            tx.commit();
        }
        EXPECT_EQ(count("select count(*) from aa_goods") - 1, c.itemsAdded) << c.label;
        EXPECT_EQ(count("select count(*) from aa_unit") - 1, c.unitsAdded) << c.label;
        EXPECT_FALSE(text("select tablecode from ss_saledetail where saledetailid=41").isEmpty())
            << c.label; // a line without a code gets the code of the item it added
    }
    EXPECT_EQ(folder.errorLogText(), "");
}

TEST_F(AutoAdditionsTest, HeaderNamesPaymentMethodAndApprovalAdvice)
{
    exec("insert into aa_chargetype(chargetypeid,name) values(1,'现金')");
    // The counter stands at 5 although the highest key in the table is 1. The new payment method
    // gets 6, which shows that keys come from xt_tablekey and not from the largest id in use.
    exec("insert into xt_tablekey(tablename,maxkey) values('aa_chargetype',5)");
    exec(
        "insert into ss_sale(saleid,billcode,skfs_name,spyj_name) values"
        "(1,'B1','银行转账','同意'),(2,'B2','现金',''),(3,'B3','',null),(4,'B4','XIANJIN','同意')");
    // Only bill 1 brings new names. 现金 on bill 2 exists already, and the empty and null texts of
    // bills 2 and 3 must not become entries.
    addInSave({{1, HeaderMode}, {2, HeaderMode}, {3, HeaderMode}});

    EXPECT_EQ(text("select group_concat(chargetypeid||name||namecode,',') from "
                   "(select * from aa_chargetype order by chargetypeid)"),
              "1现金,6银行转账" + PinyinInitials("银行转账"));
    EXPECT_EQ(text("select adviceid||name||namecode from aa_advice"),
              "1同意" + PinyinInitials("同意"));

    // Nothing is added twice, and the dictionaries compare names without letter case.
    exec("insert into aa_chargetype(chargetypeid,name) values(9,'xianjin')");
    // Bill 1 now finds its own earlier entries, and XIANJIN on bill 4 matches the row xianjin.
    // That leaves three payment methods, with keys 1, 6 and 9.
    addInSave({{1, HeaderMode}, {4, HeaderMode}});
    EXPECT_EQ(count("select count(*) from aa_chargetype"), 3);
    EXPECT_EQ(count("select count(*) from aa_advice"), 1);
    EXPECT_EQ(folder.errorLogText(), "");
}

TEST_F(AutoAdditionsTest, SameLineTwiceAddsNothingTheSecondTime)
{
    addLine(1, QVariant(), "差旅费");
    addInSave({{1, LineMode}});
    // The first run wrote the new code into the line, so this run finds the item by that code.
    addInSave({{1, LineMode}});
    addLine(2, QVariant(), "差旅费"); // a later line of the same name finds the item by name
    addInSave({{2, LineMode}});
    EXPECT_EQ(count("select count(*) from aa_goods"), 1);
    EXPECT_EQ(count("select count(*) from aa_unit"), 1);
    // A match by name leaves the line as it was: only a line whose item was added receives a code.
    EXPECT_EQ(text("select tablecode from ss_saledetail where saledetailid=2"), "");
}

// The item, its key counter and the line's code stand or fall together. The unit is missing
// afterwards as well, although its own insert was not made to fail.
TEST_F(AutoAdditionsTest, FailingItemAdditionLeavesNoneOfItsRowsAndIsLogged)
{
    exec("insert into ss_sale(saleid,billcode) values(1,'B1')");
    addLine(1, QVariant(), "差旅费");
    failInserts("aa_goods");
    {
        DbConnection conn(DataConnectionDefName);
        Transaction tx(conn);
        // Stands for the bill's own change, made before the addition in the same transaction, to
        // show that the failure does not undo it.
        conn.exec("update ss_sale set m_remark='saved' where saleid=1");
        AutoAddItems(1, LineMode, conn);
        EXPECT_TRUE(conn.transactionStillOpen());
        tx.commit();
    }
    EXPECT_EQ(text("select m_remark from ss_sale where saleid=1"), "saved"); // the bill is saved
    EXPECT_EQ(count("select count(*) from aa_goods"), 0);
    EXPECT_EQ(count("select count(*) from aa_unit"), 0);
    EXPECT_EQ(text("select tablecode from ss_saledetail where saledetailid=1"), "");
    // The counter row is taken back too, so the failed attempt uses up no key.
    EXPECT_EQ(count("select count(*) from xt_tablekey where tablename='aa_goods'"), 0);
    EXPECT_EQ(folder.errorLogText(), "[2026-03-07 10:11:12] [B_10007] [0_-1_0] 写入失败\r\n");
}

TEST_F(AutoAdditionsTest, FailingDictionaryEntryIsLoggedAndTheItemStays)
{
    addLine(1, QVariant(), "差旅费", "次");
    exec("insert into ss_sale(saleid,billcode,skfs_name,spyj_name) values(1,'B1','支票','同意')");
    failInserts("aa_unit");
    failInserts("aa_chargetype");
    // Two separate inserts fail here, the unit of the line and the payment method of the header,
    // and each one leaves its own log entry.
    addInSave({{1, LineMode}, {1, HeaderMode}});

    EXPECT_EQ(count("select count(*) from aa_goods"), 1);
    EXPECT_EQ(text("select tablecode from ss_saledetail where saledetailid=1"), "XM0001");
    EXPECT_EQ(count("select count(*) from aa_unit"), 0);
    EXPECT_EQ(count("select count(*) from aa_chargetype"), 0);
    EXPECT_EQ(count("select count(*) from aa_advice"), 1); // the next addition still runs
    // A failed entry must not leave a raised counter behind, just as with items.
    EXPECT_EQ(count("select count(*) from xt_tablekey where tablename in "
                    "('aa_unit','aa_chargetype')"),
              0);
    const QString entry = "[2026-03-07 10:11:12] [B_10009] [0_-1_0] 写入失败\r\n";
    EXPECT_EQ(folder.errorLogText(), entry + entry);
}

TEST_F(AutoAdditionsTest, ItemWhoseCodeCannotBeNumberedIsNotAdded)
{
    // With an empty start number no item code can be formed. The item is then left out rather than
    // stored with an empty code.
    folder.execData("update xt_billconfig set startno='' where billconfigid=1");
    addLine(1, QVariant(), "差旅费", "次");
    addInSave({{1, LineMode}});
    EXPECT_EQ(count("select count(*) from aa_goods"), 0);
    EXPECT_EQ(count("select count(*) from aa_goods where tablecode=''"), 0);
    EXPECT_EQ(text("select tablecode from ss_saledetail where saledetailid=1"), "");
    // The unit is still added, unlike in the case where the insert of the item itself fails.
    EXPECT_EQ(count("select count(*) from aa_unit"), 1);
    EXPECT_TRUE(folder.errorLogText().startsWith("[2026-03-07 10:11:12] [B_10007] [0_-1_0] "));
}

TEST_F(AutoAdditionsTest, TransactionEndedBySqliteFailsTheCaller)
{
    addLine(1, QVariant(), "差旅费");
    // Here the failing insert ends the caller's transaction, so the row of bill 5 disappears with
    // it. Logging alone would let the caller believe the bill was saved, hence the expected
    // exception.
    failInserts("aa_goods", "rollback");
    DbConnection conn(DataConnectionDefName);
    Transaction tx(conn);
    conn.exec("insert into ss_sale(saleid,billcode) values(5,'B5')");
    EXPECT_THROW(AutoAddItems(1, LineMode, conn), AppException);
    EXPECT_FALSE(conn.transactionStillOpen());
    EXPECT_EQ(count("select count(*) from ss_sale"), 0);
    EXPECT_TRUE(folder.errorLogText().contains("[B_10007] [0_-1_0] 写入失败"));
}

TEST_F(AutoAdditionsTest, LookupEntryOnItsOwn)
{
    DbConnection conn(DataConnectionDefName);
    {
        // The scope ends without a commit, so the destructor of the transaction rolls back what
        // both calls did.
        Transaction tx(conn);
        EnsureLookupEntry("O'Brien's", conn, "aa_unit", "unitid");
        EnsureLookupEntry("O'BRIEN'S", conn, "aa_unit", "unitid");
        EXPECT_EQ(conn.scalarInt("select count(*) from aa_unit where name='O''Brien''s'"), 1);
        // rolled back with the caller's transaction: row and counter
    }
    EXPECT_EQ(conn.scalarInt("select count(*) from aa_unit"), 0);
    EXPECT_EQ(conn.scalarInt("select count(*) from xt_tablekey where tablename='aa_unit'"), 0);

    // A table that does not exist makes the statement fail, and this call runs outside a
    // transaction. The failure must end up in the log and not as an exception.
    EnsureLookupEntry("公斤", conn, "aa_remark_missing", "remarkid");
    EXPECT_TRUE(folder.errorLogText().startsWith("[2026-03-07 10:11:12] [B_10009] [0_-1_0] "));
}

} // namespace
