// The pickers' logic without a screen: the conditions made from typed text, the category tree,
// the copying of items into lines, and the query runner that keeps only the newest load.
#include "PickerFixtures.h"
#include "ProgramFolder.h"

#include "common/Closures.h"
#include "common/Globals.h"
#include "common/GridPaint.h"
#include "data/Connections.h"
#include "grids/ItemCategories.h"
#include "grids/PickerLines.h"
#include "grids/PickerQuery.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{

// Checks the pickers' decisions through plain function results, then their loading through a
// running PickerQueryRunner. Typed text becomes a search condition, PickerQueryCondition adds the
// in-use filter and the caller's own condition, and a GridPageQuery carries a condition to the
// runner. CopyItemsTest copies item rows into bill lines held in memory, where the post step works
// out the amount or throws. PickerRunnerTest needs a database table, background threads and event
// processing, because a finished load reaches the test as a signal.
struct SearchCase {
    PickerListKind kind;
    QString typed;
    QString expected;
};

// Empty text gives " 1=1", which holds for every row, so further conditions can be joined on with
// "and". An apostrophe is doubled to stay inside the SQL literal: O'Neil becomes '%O''Neil%'.
// Spaces around the text are searched for as typed.
TEST(PickerConditions, SearchTextBecomesTheKindsLikeTermsQuotedAndUntrimmed)
{
    const SearchCase cases[] = {
        {PickerListKind::Other, "", " 1=1"},
        {PickerListKind::Staff, "", " 1=1"},
        {PickerListKind::Other, "O'Neil",
         " (a.name like '%O''Neil%' or a.namecode like '%O''Neil%')"},
        {PickerListKind::Other, " 财务 ",
         " (a.name like '% 财务 %' or a.namecode like '% 财务 %')"},
        {PickerListKind::Staff, "O'N",
         " ((a.name like '%O''N%' or a.namecode like '%O''N%') or a.tablecode like '%O''N%' or "
         "a.phone like '%O''N%' or a.adr like '%O''N%' or a.remark like '%O''N%')"},
        {PickerListKind::Items, "x'",
         " (a.tablecode like '%x''%' or  (a.name like '%x''%' or a.namecode like '%x''%') or "
         "(b.name like '%x''%' or b.namecode like '%x''%') or a.unit_name like '%x''%' or "
         "a.remark like '%x''%')"},
    };
    for (const SearchCase &c : cases)
        EXPECT_EQ(PickerSearchCondition(c.kind, c.typed), c.expected) << c.typed.toStdString();

    EXPECT_EQ(ItemBatchSearchCondition(""), " 1=1");
    EXPECT_EQ(ItemBatchSearchCondition("a'b"),
              " (a.tablecode like '%a''b%' or  (a.name like '%a''b%' or a.namecode like "
              "'%a''b%') or a.remark like '%a''b%')");
}

TEST(PickerConditions, InUseFilterAndCallerConditionAreAddedOnceAndTablesGetTheirAlias)
{
    const QTemporaryDir programFolder;
    SetStartupValues(programFolder.path()); // the item source
    EXPECT_EQ(PickerQueryCondition(" 1=1", ""), " 1=1 and a.useflag=0");
    EXPECT_EQ(PickerQueryCondition(" 1=1", "zg_flag=1"), " 1=1 and a.useflag=0 and zg_flag=1");
    EXPECT_EQ(ItemBatchCondition("1=1", ""), "1=1 and a.useflag=0");
    // The category is matched as a prefix of the level code, so 01 also takes in items of a
    // subcategory such as 0101.
    EXPECT_EQ(ItemBatchCondition("1=1", "01"), "1=1 and b.levelcode like '01%' and a.useflag=0");
    EXPECT_EQ(PickerTableExpression("aa_staff"), "aa_staff a");
    // The item source comes back unchanged, while a plain table name gets the alias a that the
    // conditions refer to.
    EXPECT_EQ(PickerTableExpression(ItemQuerySource), ItemQuerySource);
    EXPECT_EQ(PickerListKindOf("aa_goods"), PickerListKind::Items);
    EXPECT_EQ(PickerListKindOf(ItemQuerySource), PickerListKind::Items);
    EXPECT_EQ(PickerListKindOf("aa_staff"), PickerListKind::Staff);
    EXPECT_EQ(PickerListKindOf("aa_unit"), PickerListKind::Other);
}

TEST(PickerConditions, ZerosOfNumberColumnsAreGrey)
{
    EXPECT_TRUE(ShowsZeroInGrey("price", 0.0));
    EXPECT_TRUE(ShowsZeroInGrey("costprice", 0));
    EXPECT_TRUE(ShowsZeroInGrey("fuserdef3", 0));
    EXPECT_TRUE(ShowsZeroInGrey("profit", 0));
    EXPECT_FALSE(ShowsZeroInGrey("printqty", 0));
    EXPECT_FALSE(ShowsZeroInGrey("price", 0.5));
    // An empty QVariant converts to 0.0, so a null has to be told apart from a zero before the
    // number is compared.
    EXPECT_FALSE(ShowsZeroInGrey("price", QVariant()));
    EXPECT_FALSE(ShowsZeroInGrey("name", 0));
}

// Row values go in by position: id, parent id, name, level code, table code.
MemTable categoryRows(std::initializer_list<QVector<QVariant>> rows)
{
    MemTable t;
    t.open({{"goodstypeid", FieldType::Integer},
            {"parentid", FieldType::Integer},
            {"name", FieldType::Text},
            {"levelcode", FieldType::Text},
            {"tablecode", FieldType::Text}});
    for (const auto &r : rows)
        t.appendLoadedRow(r);
    return t;
}

TEST(ItemCategoryTree, CategoriesGoUnderTheirParentsOrphansStayOnTopAndCyclesAreBroken)
{
    const ItemCategoryTree tree = ArrangeItemCategories(categoryRows({
        {10, 20, "文具", "0101", "B1"}, // its parent comes later in the list
        {20, -1, "办公", "01", "B0"},
        {30, 99, "孤儿", "09", "C"}, // no such parent
        {40, 50, "甲", "07", "D"},   // 40 and 50 name each other
        {50, 40, "乙", "08", "E"},
    }));
    ASSERT_EQ(tree.nodes.size(), 6);
    EXPECT_EQ(tree.nodes[0].name, "全部");
    EXPECT_EQ(tree.nodes[0].levelCode, "-1");
    // Node 0 is the added 全部 and nodes 1 to 5 follow the input rows. Category 10 points to node 2,
    // its parent 20; 20 has parentid -1 and goes under node 0. The orphan 30 gets -1, so it stands
    // beside 全部, not under it. Of the pair, 40 stays under node 5 and 50 gets -1, which ends the
    // cycle.
    EXPECT_EQ(tree.parent, (QVector<int>{-1, 2, 0, -1, 5, -1}));
}

// Lines as the bill keeps them, with a post step that can be made to fail.
class CopyItemsTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        OpenBillLineFields(lineTable);
        lines.postStep = [this](int line) {
            // Throws before the amount is written and before posts is raised, so posts counts only
            // the posts that went through.
            if (lineTable.text(line, "tablecode") == failingCode)
                throw std::runtime_error("金额超出范围");
            lineTable.setValue(line, "amt",
                               lineTable.floatValue(line, "qty") *
                                   lineTable.floatValue(line, "price"));
            ++posts;
        };
        items.open({{"goodsid", FieldType::Integer},
                    {"tablecode", FieldType::Text},
                    {"name", FieldType::Text},
                    {"by_goodstype", FieldType::Text},
                    {"unit_name", FieldType::Text},
                    {"price", FieldType::Float},
                    {"suserdef1", FieldType::Text},
                    {"suserdef6", FieldType::Text}});
        items.appendLoadedRow({1, "A01", "打车", "交通", "次", 20.0, "u1", "u6"});
        items.appendLoadedRow({2, "B01", "午餐", "餐饮", "份", 30.0, "", ""});
        items.appendLoadedRow({3, "C01", "纸张", "办公", "包", 5.5, "", ""});
    }
    // Gives each line as code×quantity in table order; an unset quantity leaves nothing after the
    // sign, which keeps it distinct from 0.
    QStringList codes() const
    {
        QStringList c;
        for (int r = 0; r < lineTable.rowCount(); ++r)
            c << lineTable.text(r, "tablecode") + "×" + lineTable.text(r, "qty");
        return c;
    }

    // Declared before lines, which holds its address, so the table is built first and destroyed
    // last.
    MemTable lineTable;
    MemTableLines lines{&lineTable};
    MemTable items;
    QString failingCode;
    int posts = 0;
};

TEST_F(CopyItemsTest, NewItemsGoInFrontOfTheCurrentLineAndAKnownCodeRaisesItsQuantity)
{
    const int existing = lineTable.appendRow();
    lineTable.setValue(existing, "tablecode", "B01");
    lineTable.setValue(existing, "qty", 2.0);
    lineTable.setValue(existing, "price", 30.0);
    lines.setCurrentLine(0);

    QVector<int> copied;
    const QString failure =
        CopyItemsIntoLines(items, {2, 1, 0}, lines, [&](int row) { copied << row; });

    EXPECT_TRUE(failure.isEmpty());
    // C01 went in front of B01; finding B01 made it current, so A01 went in front of it.
    EXPECT_EQ(codes(), (QStringList{"C01×1", "A01×1", "B01×3"}));
    // The callback receives the row in items, not the line, and is also called for B01, which only
    // raised an existing line.
    EXPECT_EQ(copied, (QVector<int>{2, 1, 0}));
    EXPECT_EQ(posts, 3);
    EXPECT_EQ(lineTable.text(1, "name"), "打车");
    EXPECT_EQ(lineTable.text(1, "goodstype_name"), "交通");
    EXPECT_EQ(lineTable.text(1, "unit_name"), "次");
    EXPECT_EQ(lineTable.text(1, "suserdef6"), "u6");
    EXPECT_DOUBLE_EQ(lineTable.floatValue(1, "amt"), 20.0);
    // The post runs again on the raised line: quantity 2 + 1 = 3, times 30, gives 90.
    EXPECT_DOUBLE_EQ(lineTable.floatValue(2, "amt"), 90.0);
}

TEST_F(CopyItemsTest, CodesCompareExactlyAndAnEmptyQuantityCountsAsZero)
{
    const int line = lineTable.appendRow();
    lineTable.setValue(line, "tablecode", "a01"); // another case: another item
    const int noQty = lineTable.appendRow();
    lineTable.setValue(noQty, "tablecode", "C01");
    lines.setCurrentLine(1);

    EXPECT_TRUE(CopyItemsIntoLines(items, {2, 0}, lines).isEmpty());
    EXPECT_EQ(codes(), (QStringList{"a01×", "A01×1", "C01×1"}));
}

// Items are posted one at a time, so C01 is already kept when B01 throws. The exception's text
// comes back inside the returned message instead of leaving CopyItemsIntoLines.
TEST_F(CopyItemsTest, AFailingPostCancelsItsLineStopsAndSaysWhatFailed)
{
    failingCode = "B01";
    QVector<int> copied;
    const QString failure =
        CopyItemsIntoLines(items, {2, 1, 0}, lines, [&](int row) { copied << row; });

    EXPECT_EQ(failure, "操作失败：金额超出范围！");
    EXPECT_EQ(codes(), (QStringList{"C01×1"})); // the failed line is gone, A01 never came
    EXPECT_EQ(copied, (QVector<int>{2}));
    EXPECT_FALSE(lines.isPending(0));
    EXPECT_EQ(lines.currentLine(), 0);
}

// The line was there before the copy, so cancelling must undo the raise from 2 to 3 and keep the
// line, unlike a newly inserted line, which is removed.
TEST_F(CopyItemsTest, AFailingPostOfAKnownLineGivesBackItsQuantity)
{
    const int existing = lineTable.appendRow();
    lineTable.setValue(existing, "tablecode", "B01");
    lineTable.setValue(existing, "qty", 2.0);
    failingCode = "B01";
    EXPECT_FALSE(CopyItemsIntoLines(items, {1}, lines).isEmpty());
    EXPECT_EQ(codes(), (QStringList{"B01×2"}));
}

class PickerRunnerTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // PageSize is a global, so it is set before each test; with 40 rows, an unfiltered query
        // does not fit on one page.
        PageSize = 30;
        folder.execData("delete from aa_department");
        for (int i = 1; i <= 40; ++i)
            folder.execData(QString("insert into aa_department(departmentid,name,namecode,useflag) "
                                    "values(%1,'部门%1','bm%1',0)")
                                .arg(i));
    }
    // Asks for page 1 in id order. The alias a in the table expression is what lets the conditions
    // say a.name.
    GridPageQuery query(const QString &condition) const
    {
        return {"aa_department a", "*", "departmentid asc", "departmentid", condition, 1};
    }
    ProgramFolder folder;
};

TEST_F(PickerRunnerTest, OnlyTheNewestLoadIsDeliveredAndBusyEndsWithIt)
{
    PickerQueryRunner runner;
    QSignalSpy loaded(&runner, &PickerQueryRunner::loaded);
    QSignalSpy busy(&runner, &PickerQueryRunner::busyChanged);
    // Nothing processes events between the three starts, so the first two loads are replaced
    // before the test could receive their results.
    runner.start(query(" 1=1"));
    runner.start(query(" a.name like '%部门1%'"));
    runner.start(query(" a.name like '%部门2%'"));
    EXPECT_TRUE(runner.isLoading());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !runner.isLoading(); }, 10000));
    // The replaced loads may still be running when isLoading turns false, so their threads are
    // waited for before the signals are counted.
    ASSERT_TRUE(WaitForBackgroundThreads(20000));

    ASSERT_EQ(loaded.count(), 1);
    const auto page = loaded.first().first().value<GridPageResult>();
    EXPECT_EQ(page.recordCount, 11); // 部门2, 部门20 to 部门29
    // One true at the first start and one false at the end; replacing a running load sends no
    // signal in between.
    EXPECT_EQ(busy.count(), 2);
    EXPECT_TRUE(busy.at(0).at(0).toBool());
    EXPECT_FALSE(busy.at(1).at(0).toBool());
}

TEST_F(PickerRunnerTest, ACancelledLoadDeliversNothing)
{
    PickerQueryRunner runner;
    QSignalSpy loaded(&runner, &PickerQueryRunner::loaded);
    runner.start(query(" 1=1"));
    runner.cancel();
    EXPECT_FALSE(runner.isLoading());
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    // Lets any answer queued by the finished thread arrive; without this, a count of 0 could just
    // mean that it had not been delivered yet.
    QCoreApplication::processEvents();
    EXPECT_EQ(loaded.count(), 0);
}

} // namespace
