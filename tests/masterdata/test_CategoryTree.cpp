// The category tree: nesting of the rows, level codes, and adding and changing a category.
#include "MasterDataFixture.h"

#include "masterdata/CategoryTree.h"

namespace
{

class CategoryTreeTest : public MasterDataTest
{
};

// "name(parent name)" for every node in node order.
QStringList shape(const CategoryForest &f)
{
    // f.parent holds positions in f.nodes, not category keys; a negative position marks a node on
    // the top level.
    QStringList out;
    for (int i = 0; i < f.nodes.size(); ++i)
        out << f.nodes[i].name + "(" + (f.parent[i] < 0 ? "" : f.nodes[f.parent[i]].name) + ")";
    return out;
}

TEST_F(CategoryTreeTest, RowsNestUnderTheirParentsWhateverTheirOrder)
{
    addCategory(1, -1, "A", "01");
    addCategory(3, 2, "C", "0201", "02a"); // sorts after B by code
    addCategory(2, -1, "B", "02");
    // Parent 9 has no row and category 5 names itself. Both stay on the top level, even outside
    // the root, which takes only the categories whose parent is -1.
    addCategory(4, 9, "Orphan", "05");
    addCategory(5, 5, "Self", "06");
    addCategory(6, 3, "D", "020101", "00"); // sorts before its parent C
    CategoryForest withRoot = BuildCategoryForest(LoadCategoryRows(), true);
    // Nodes follow the root in tablecode order: 00 D, 01 A, 02 B, 02a C, 05 Orphan, 06 Self. D
    // therefore stands ahead of its parent C, and a parent's position may be higher than its
    // child's.
    EXPECT_EQ(shape(withRoot),
              QStringList({"全部()", "D(C)", "A(全部)", "B(全部)", "C(B)", "Orphan()", "Self()"}));
    // Positions again, not keys: the root is 0 and D is 1, so A and B are 2 and 3.
    EXPECT_EQ(withRoot.childrenOf(0), QVector<int>({2, 3}));
    EXPECT_EQ(withRoot.nodes[0].id, -1);
    CategoryForest plain = BuildCategoryForest(LoadCategoryRows(), false);
    // Without the root node, -1 asks for the top level itself, where A and B now join the two
    // strays.
    EXPECT_EQ(plain.childrenOf(-1).size(), 4) << "A, B, Orphan and Self on the top level";
}

TEST_F(CategoryTreeTest, MutualParentsPutTheFirstUnderTheSecond)
{
    // Each names the other as parent, a loop that would leave neither reachable from the top. One
    // link is dropped: First hangs under Second, and Second becomes a top-level node.
    addCategory(1, 2, "First", "01");
    addCategory(2, 1, "Second", "02");
    EXPECT_EQ(shape(BuildCategoryForest(LoadCategoryRows(), false)),
              QStringList({"First(Second)", "Second()"}));
}

TEST_F(CategoryTreeTest, EmptyTableGivesTheRootAlone)
{
    EXPECT_EQ(shape(BuildCategoryForest(LoadCategoryRows(), true)), QStringList({"全部()"}));
}

TEST(LevelCodes, StepThroughDigitsThenLetters)
{
    // Each level adds two characters that count 0 to 9 and then a to z, so 09 is followed by 0a,
    // and 0z carries to 10. The parent's code stays in front: under 0a, the child after 0a0z is
    // 0a10. With no child yet, counting starts at 01.
    const struct {
        const char *parent, *highest, *next;
    } cases[] = {{"", "", "01"},   {"", "09", "0a"},   {"", "0z", "10"},       {"", "1z", "20"},
                 {"", "zy", "zz"}, {"0a", "", "0a01"}, {"0a", "0a0z", "0a10"}, {"", "03", "04"}};
    for (const auto &c : cases)
        EXPECT_EQ(NextLevelCode(c.parent, c.highest).value_or("none"), QString(c.next))
            << c.highest;
    // zz is the last code of a level, so there is no next one and the result is empty.
    EXPECT_FALSE(NextLevelCode("", "zz"));
    EXPECT_FALSE(NextLevelCode("", "0A")) << "not one of our codes";
}

TEST_F(CategoryTreeTest, AutomaticCodesFollowTheHighestChild)
{
    EXPECT_EQ(AddCategory("交通", "JT", -1, ""), "");
    EXPECT_EQ(AddCategory("餐饮", "CY", -1, ""), "");
    // The key was assigned by AddCategory, so it is looked up by name before it can serve as a
    // parent.
    const int first = scalar("select goodstypeid from aa_goodstype where name='交通'").toInt();
    EXPECT_EQ(AddCategory("市内", "SN", first, ""), "");
    EXPECT_EQ(scalar("select levelcode||'/'||tablecode from aa_goodstype where name='餐饮'"),
              "02/02");
    EXPECT_EQ(scalar("select levelcode||'/'||tablecode||'/'||parentid from aa_goodstype where "
                     "name='市内'"),
              QString("0101/0101/%1").arg(first));
    // A deleted highest child gives its code again.
    folder.execData("delete from aa_goodstype where name='餐饮'");
    // Only 01 is left on the top level, so the next code is 02 once more.
    EXPECT_EQ(AddCategory("住宿", "ZS", -1, ""), "");
    EXPECT_EQ(scalar("select levelcode from aa_goodstype where name='住宿'"), "02");
}

TEST_F(CategoryTreeTest, RefusalsWriteNothing)
{
    addCategory(1, -1, "A", "zz");
    // The top level already holds zz, which leaves no code for a sibling; children of that
    // category still have their own range.
    EXPECT_EQ(AddCategory("B", "B", -1, ""), "节点溢出！");
    addCategory(2, 1, "Child", "zz01", "T1");
    EXPECT_EQ(AddCategory("C", "C", 1, "t1"), "编号重复，请重新输入！") << "codes ignore case";
    EXPECT_EQ(AddCategory("C", "C", 77, "new"),
              "您所选择的隶属于(父项)已被其他用户删除，请重新选择！");
    // An automatic code that an operator typed earlier is refused, not stored twice.
    EXPECT_EQ(AddCategory("D", "D", 1, ""), "");
    // D took zz02 as the code after zz01. This row raises the highest level code to zz99, and its
    // tablecode zz03 is not what the next add produces.
    addCategory(9, 1, "Typed", "zz99", "zz03");
    EXPECT_EQ(AddCategory("E", "E", 1, ""), "") << "the highest child is zz99: next is zz9a";
    // A, Child, D, Typed and E: the three refused adds left no row.
    EXPECT_EQ(count("select count(*) from aa_goodstype"), 5);
}

TEST_F(CategoryTreeTest, TypedAutomaticClashIsRefusedAndNoSentinelBlocks)
{
    addCategory(1, -1, "Typed", "01", "02");
    addCategory(2, 1, "Odd", "0101", "zqtop2021");
    // The highest level code is 01, so the automatic code would be 02, which the first row already
    // has as its tablecode.
    EXPECT_EQ(AddCategory("Auto", "A", -1, ""), "编号重复，请重新输入！");
    EXPECT_EQ(AddCategory("Auto", "A", -1, "x'1"), "") << "a typed code takes level code 02";
    EXPECT_EQ(scalar("select levelcode from aa_goodstype where tablecode='x''1'"), "02");
    // The level code moved on to 02 with the typed code above, so this add gets 03 for both codes
    // and meets no clash.
    EXPECT_EQ(AddCategory("Next", "N", -1, ""), "");
    EXPECT_EQ(scalar("select tablecode from aa_goodstype where name='Next'"), "03");
}

TEST_F(CategoryTreeTest, ChangeWritesNameAndCodeAndChecksClashes)
{
    addCategory(1, -1, "A", "01", "c1");
    addCategory(2, -1, "B", "02", "c2");
    // The quote in the name must reach the table unchanged, and the level code stays 01, since a
    // change does not move the category in the tree.
    EXPECT_EQ(ChangeCategory(1, "A'x", "AX", "c1", true, false), "");
    EXPECT_EQ(scalar("select name||'/'||namecode||'/'||levelcode from aa_goodstype where "
                     "goodstypeid=1"),
              "A'x/AX/01");
    // C2 differs from the second category's c2 only in letter case, which still counts as a
    // duplicate.
    EXPECT_EQ(ChangeCategory(1, "A'x", "AX", "C2", false, true), "保存失败！编号重复！");
    EXPECT_EQ(ChangeCategory(1, "A'x", "AX", "C1", false, true), "")
        << "a change of letter case is no clash with itself";
    EXPECT_EQ(ChangeCategory(5, "Z", "Z", "z", true, true), "保存失败！该资料不存在！");
}

} // namespace
