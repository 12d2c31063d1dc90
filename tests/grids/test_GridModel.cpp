/*
 * Drives the grid's item model with five small sale records and checks what a view would read from
 * it: cells, row numbers, totals, group rows, ticks and edits. The usual path is columns, then
 * table, then group fields, after which results are read by model index. Column 0 is the row
 * indicator, so a field's column is its place in the field list plus one. Indexes count rows as
 * shown, after sorting and grouping, while ticks and record writes use the row number in the
 * table.
 */
#include "GridFixtures.h"
#include "QtPrinters.h"

#include "grids/GridModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{

using Kind = GridModel::RowKind;

// The order matters: saleRows fills its values by position, and saleColumns lists the same fields
// in the same order, which gives qty column 4, amt column 5 and billstate column 6.
const QVector<MemField> saleFields = {{"saleid", FieldType::Integer},
                                      {"ywy_name", FieldType::Text},
                                      {"department_name", FieldType::Text},
                                      {"qty", FieldType::Float},
                                      {"amt", FieldType::Float},
                                      {"billstate", FieldType::Integer}};

// The expected totals come from these rows: qty 2 + 1 - 1 + 4 + 3 = 9 and amt 10.5 + 20 + 5 + 0 +
// 7.25 = 42.75. Changing a value here changes the numbers in many tests.
MemTable saleRows()
{
    return DataTable(saleFields, {
                                     {1, "张三", "财务部", 2.0, 10.5, 0},
                                     {2, "李四", "销售部", 1.0, 20.0, 2},
                                     {3, "张三", "销售部", -1.0, 5.0, 1},
                                     {4, "王五", "财务部", 4.0, 0.0, 0},
                                     {5, "李四", "财务部", 3.0, 7.25, 0},
                                 });
}

// The group fields only travel through the options into the returned set; the model groups by them
// once setGroupFields is called.
GridColumnSet saleColumns(QStringList groups = {})
{
    GridBuildOptions options;
    options.keyFields = "saleid";
    options.summaries = true;
    options.imageComboItems = true;
    options.groupFields = groups;
    return BuildGridColumns(LayoutTable({
                                {"saleid", "编号"},
                                {"ywy_name", "报销人"},
                                {"department_name", "部门"},
                                {"qty", "数量", 4, 60, "", 5, 5, 2},
                                {"amt", "金额", 4, 60, "", 5, 5, 1},
                                {"billstate", "状态", 3},
                            }),
                            options);
}

class GridModelTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // Attached before any rows are loaded, so it follows the model through each change. In
        // Warning mode an inconsistency is written as a warning and does not fail the test.
        tester = std::make_unique<QAbstractItemModelTester>(
            &model, QAbstractItemModelTester::FailureReportingMode::Warning);
    }
    // May be called again on the same model: without groups it passes an empty list, which takes
    // an earlier grouping away.
    void load(QStringList groups = {})
    {
        const GridColumnSet set = saleColumns(groups);
        model.setColumns(set.columns);
        model.setTable(saleRows());
        model.setGroupFields(set.groupFields);
    }
    QString text(const QModelIndex &parent, int row, int column)
    {
        return model.index(row, column, parent).data().toString();
    }
    GridModel model;
    // Declared after the model, so it is destroyed first and never watches a model that is gone.
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(GridModelTest, FlatRowsNumbersAndCells)
{
    load();
    EXPECT_EQ(model.rowCount(), 5);
    EXPECT_EQ(model.columnCount(), 7);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal).toString(), "序号");
    EXPECT_EQ(model.headerData(2, Qt::Horizontal).toString(), "报销人");
    EXPECT_EQ(text({}, 0, 0), "1");
    EXPECT_EQ(text({}, 4, 0), "5");
    EXPECT_EQ(text({}, 1, 2), "李四");
    // Image combo: 2 shows "已作废", other states stay empty.
    EXPECT_EQ(text({}, 1, 6), "已作废");
    EXPECT_EQ(text({}, 0, 6), "");
    EXPECT_EQ(text({}, 2, 6), "");
    EXPECT_EQ(model.index(1, 6).data(GridModel::ImageIndexRole).toInt(), 2);
    // Colour kinds: zero values keep the grid's colour, the bill state always has its kind.
    EXPECT_EQ(model.index(0, 4).data(GridModel::ColorKindRole).toInt(), 0);
    // An amt of 0.0 gives no value at all, while the qty above gives kind 0. toInt() returns 0 for
    // both, so only isValid() tells them apart.
    EXPECT_FALSE(model.index(3, 5).data(GridModel::ColorKindRole).isValid());
    EXPECT_EQ(model.index(0, 6).data(GridModel::ColorKindRole).toInt(), 6);
    EXPECT_EQ(model.rowKind(model.index(0, 1)), Kind::Data);
}

TEST_F(GridModelTest, SortingRenumbersRows)
{
    load();
    // By amt descending the ids run 2, 1, 5, 3, 4 (20, 10.5, 7.25, 5, 0). The indicator still
    // counts 1 to 5, since it numbers positions and not records.
    model.sort(5, Qt::DescendingOrder);
    EXPECT_EQ(text({}, 0, 1), "2");
    EXPECT_EQ(text({}, 0, 0), "1");
    EXPECT_EQ(text({}, 4, 1), "4");
    model.sort(2, Qt::AscendingOrder);
    // 张三 and 李四 occur twice each; records with equal sort values must all stay in the order.
    EXPECT_EQ(model.recordOrder().size(), 5);
}

TEST_F(GridModelTest, FooterTotalsAndLabel)
{
    load();
    EXPECT_TRUE(model.hasFooter());
    EXPECT_EQ(model.footerText(1), "合计");
    EXPECT_DOUBLE_EQ(model.footerValue(4).toDouble(), 9.0);
    EXPECT_DOUBLE_EQ(model.footerValue(5).toDouble(), 42.75);
    EXPECT_EQ(model.footerText(2), "");

    QSignalSpy footer(&model, &GridModel::footerChanged);
    model.setEditable(true);
    EXPECT_TRUE(model.setData(model.index(0, 5), 100.5));
    // 42.75 - 10.5 + 100.5 = 132.75.
    EXPECT_DOUBLE_EQ(model.footerValue(5).toDouble(), 132.75);
    EXPECT_GE(footer.count(), 1);
}

// The grid's totals are kept while the same rows are grouped and sorted anew, and made anew for
// an edit, other rows or other columns; each one read afterwards is the sum of what is shown.
TEST_F(GridModelTest, FooterTotalsFollowTheRowsNotTheirGrouping)
{
    load();
    model.setEditable(true);
    EXPECT_DOUBLE_EQ(model.footerValue(5).toDouble(), 42.75);
    model.setGroupFields({"ywy_name"});
    EXPECT_DOUBLE_EQ(model.footerValue(5).toDouble(), 42.75);
    model.sort(5, Qt::DescendingOrder);
    EXPECT_DOUBLE_EQ(model.footerValue(5).toDouble(), 42.75);

    // Ungrouping keeps the sort by amt, so shown row 0 is record 1, 李四 with 20.0. The total
    // becomes 42.75 - 20 + 100 = 122.75.
    model.setGroupFields({});
    EXPECT_TRUE(model.setData(model.index(0, 5), 100.0)); // 20.0 sorts first: now 100.0
    EXPECT_DOUBLE_EQ(model.footerValue(5).toDouble(), 122.75);
    // Here 0 is the table's row, 张三 with 10.5, and not the first row shown: 122.75 - 10.5 + 1 =
    // 113.25. Grouping straight after the edit checks that the total from before it is not kept.
    model.setCellValue(0, "amt", 1.0);
    model.setGroupFields({"department_name"});
    EXPECT_DOUBLE_EQ(model.footerValue(5).toDouble(), 113.25);

    // Built from fresh rows, so the edits above are gone: 42.75 - 10.5 = 32.25.
    MemTable fewer = saleRows();
    fewer.deleteRow(0);
    model.setTable(fewer);
    EXPECT_DOUBLE_EQ(model.footerValue(5).toDouble(), 32.25);
    // Other columns: the amount stands where the quantity stood.
    QVector<GridColumnDef> swapped = saleColumns().columns;
    // The column list has no entry for the indicator, so places 3 and 4 are the model's columns 4
    // and 5. Without the first record the quantities add up to 9 - 2 = 7.
    std::swap(swapped[3], swapped[4]);
    model.setColumns(swapped);
    EXPECT_DOUBLE_EQ(model.footerValue(4).toDouble(), 32.25);
    EXPECT_DOUBLE_EQ(model.footerValue(5).toDouble(), 7.0);
}

TEST_F(GridModelTest, OneGroupLevel)
{
    load({"ywy_name"});
    // By character code 张 (U+5F20) comes before 李 (U+674E) and 王 (U+738B); an order by pinyin
    // would put 李 first.
    ASSERT_EQ(model.rowCount(), 3); // 张三, 李四, 王五 in the order of their texts
    const QModelIndex first = model.index(0, 0);
    EXPECT_EQ(model.rowKind(first), Kind::Group);
    EXPECT_EQ(first.data().toString(), "(1+)");
    EXPECT_EQ(model.index(2, 0).data().toString(), "(3+)");
    // Group row: caption, value and the group-row summary of 金额.
    const QString groupText = model.index(0, 1).data().toString();
    EXPECT_TRUE(groupText.startsWith("报销人：")) << groupText.toStdString();
    EXPECT_TRUE(groupText.contains("金额：")) << groupText.toStdString();
    // Children: the data rows counted from 1, then the group footer.
    const int children = model.rowCount(first);
    // Two records of 张三 and one footer row. Code that counts the records of a group must leave the
    // footer out.
    ASSERT_EQ(children, 3);
    EXPECT_EQ(text(first, 0, 0), "1");
    EXPECT_EQ(text(first, 1, 0), "2");
    EXPECT_EQ(model.rowKind(model.index(2, 0, first)), Kind::GroupFooter);
    EXPECT_EQ(text(first, 2, 1), "小计");
    // 张三 has the quantities 2 and -1.
    EXPECT_EQ(text(first, 2, 4).toDouble(), 1.0);
    EXPECT_EQ(text(first, 2, 5), "") << "amt's group summary stands in the group row";
    // The parent of a cell in any column is the group's index in column 0, as Qt expects of tree
    // models.
    EXPECT_EQ(model.index(0, 1, first).parent(), first);
}

TEST_F(GridModelTest, TwoGroupLevelsMarkTheOuterGroups)
{
    load({"department_name", "ywy_name"});
    ASSERT_EQ(model.rowCount(), 2);
    // 财务部, with the records of 张三, 王五 and 李四; 销售部 follows with two.
    const QModelIndex outer = model.index(0, 0);
    EXPECT_EQ(outer.data().toString(), "[+]");
    EXPECT_EQ(model.index(1, 0).data().toString(), "[+]");
    // Inner groups count from (1+) under each outer group.
    const QModelIndex inner = model.index(0, 0, outer);
    EXPECT_EQ(inner.data().toString(), "(1+)");
    EXPECT_EQ(model.index(1, 0, outer).data().toString(), "(2+)");
    const QModelIndex secondOuter = model.index(1, 0);
    // The inner count starts again here and does not go on from the first outer group.
    EXPECT_EQ(model.index(0, 0, secondOuter).data().toString(), "(1+)");
    EXPECT_EQ(model.index(0, 0, inner).data().toString(), "1");
}

TEST_F(GridModelTest, ThreeLevelsNumberGroupsInOneSequence)
{
    // With three levels the outer group has a number instead of the [+] seen with two, and the
    // count goes on downwards: 1, 2, 3.
    load({"department_name", "ywy_name", "billstate"});
    const QModelIndex outer = model.index(0, 0);
    EXPECT_EQ(outer.data().toString(), "(1+)");
    EXPECT_EQ(model.index(0, 0, outer).data().toString(), "(2+)");
    EXPECT_EQ(model.index(0, 0, model.index(0, 0, outer)).data().toString(), "(3+)");
}

TEST_F(GridModelTest, TicksAndTheHeaderTick)
{
    load();
    EXPECT_FALSE(model.index(0, 0).data(Qt::CheckStateRole).isValid());
    model.setRowChecksVisible(true);
    EXPECT_EQ(model.index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    EXPECT_TRUE(model.flags(model.index(0, 0)) & Qt::ItemIsUserCheckable);
    // Ticking works although setEditable was not called; that switch holds back cell edits only.
    // One tick among five rows leaves the header partly checked.
    EXPECT_TRUE(model.setData(model.index(1, 0), Qt::Checked, Qt::CheckStateRole));
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::CheckStateRole).toInt(),
              Qt::PartiallyChecked);
    EXPECT_EQ(model.checkedRows(), QVector<int>{1});
    model.setAllChecked(true);
    EXPECT_EQ(model.headerCheckState(), Qt::Checked);
    EXPECT_EQ(model.checkedRows().size(), 5);
    model.setAllChecked(false);
    EXPECT_EQ(model.headerCheckState(), Qt::Unchecked);
    // New rows clear the ticks.
    model.setChecked(2, true);
    // The new table has the same five records, yet the tick goes: a tick is kept by row number,
    // which may stand for another record in a new table.
    model.setTable(saleRows());
    EXPECT_TRUE(model.checkedRows().isEmpty());
}

TEST_F(GridModelTest, WalkExpandsEveryGroup)
{
    load({"ywy_name"});
    const auto rows = model.walkRows();
    // 3 groups, 5 records, 3 group footers.
    EXPECT_EQ(rows.size(), 11);
    EXPECT_EQ(rows[0].kind, Kind::Group);
    EXPECT_EQ(rows[1].kind, Kind::Data);
    // Limits the walk to table row 0. What remains is its group row, the record and the group
    // footer; groups without a listed record are left out.
    const QVector<int> only = {0};
    const auto ticked = model.walkRows(&only);
    ASSERT_EQ(ticked.size(), 3);
    EXPECT_EQ(ticked[1].sourceRow, 0);
}

TEST_F(GridModelTest, ReadOnlyUnlessEditable)
{
    load();
    EXPECT_FALSE(model.flags(model.index(0, 2)) & Qt::ItemIsEditable);
    EXPECT_FALSE(model.setData(model.index(0, 2), "x"));
    model.setEditable(true);
    EXPECT_TRUE(model.flags(model.index(0, 2)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model.setData(model.index(0, 2), "赵六"));
    // The edit goes through to the table behind the model, not just to what is shown.
    EXPECT_EQ(model.table().text(0, "ywy_name"), "赵六");
}

// A view asks a drawn cell for many roles at once: the answers are those of each role asked
// alone, for records, group rows, group footers and the indicator alike.
TEST_F(GridModelTest, RolesAskedTogetherAnswerAsEachAlone)
{
    const QVector<int> roles = {Qt::DisplayRole,
                                Qt::EditRole,
                                Qt::CheckStateRole,
                                Qt::TextAlignmentRole,
                                Qt::DecorationRole,
                                Qt::FontRole,
                                Qt::ForegroundRole,
                                Qt::BackgroundRole,
                                Qt::ToolTipRole,
                                GridModel::RowKindRole,
                                GridModel::SourceRowRole,
                                GridModel::GroupLevelRole,
                                GridModel::IndicatorTextRole,
                                GridModel::ImageIndexRole,
                                GridModel::ColorKindRole};
    // The flat pass covers records and the indicator; the grouped pass adds group rows and
    // footers.
    for (const QStringList &groups : {QStringList(), QStringList{"ywy_name"}}) {
        load(groups);
        model.setRowChecksVisible(true);
        // Set after load, because a new table clears the ticks.
        model.setChecked(1, true);
        int cells = 0;
        // A std::function, since the lambda calls itself by name for the child rows.
        std::function<void(const QModelIndex &)> walk = [&](const QModelIndex &parent) {
            for (int row = 0; row < model.rowCount(parent); ++row) {
                for (int column = 0; column < model.columnCount(parent); ++column) {
                    const QModelIndex at = model.index(row, column, parent);
                    std::vector<QModelRoleData> asked;
                    for (int role : roles)
                        asked.emplace_back(role);
                    // Each entry starts with its role and no data, and the call fills the answers
                    // in place.
                    model.multiData(at, asked);
                    for (const QModelRoleData &answer : asked)
                        EXPECT_EQ(answer.data(), model.data(at, answer.role()))
                            << "row " << row << " column " << column << " role " << answer.role();
                    ++cells;
                }
                // Children hang under column 0 only. A row without children ends the descent,
                // because its row count is 0.
                walk(model.index(row, 0, parent));
            }
        };
        walk({});
        // Guards against a walk that compares nothing: five records with seven columns make 35
        // cells.
        EXPECT_GE(cells, 5 * 7); // every record's cells at least
    }
}

// A fresh read of a record goes into its row at once: one write that keeps the originals and one
// repaint of the row, with the totals following.
TEST_F(GridModelTest, ARecordsValuesChangeAtOnce)
{
    load();
    QVector<QVariant> values = model.table().rowValues(1);
    values[model.table().fieldIndex("amt")] = 99.5;
    values[model.table().fieldIndex("billstate")] = 0;
    // The spies start after the load, so they count only the signals of the one write below.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QSignalSpy footer(&model, &GridModel::footerChanged);
    // Takes a value for each field in table order, so the copied row supplies those that do not
    // change. It works without setEditable, unlike setData.
    model.setRecordValues(1, values);
    ASSERT_EQ(changed.size(), 1);
    const QModelIndex from = changed.at(0).at(0).value<QModelIndex>();
    const QModelIndex to = changed.at(0).at(1).value<QModelIndex>();
    EXPECT_EQ(from.row(), 1);
    EXPECT_EQ(to.row(), 1);
    // The repaint starts after the indicator, whose number does not depend on the values.
    EXPECT_EQ(from.column(), 1);
    EXPECT_EQ(to.column(), model.columnCount() - 1);
    // Two fields changed, but the totals are announced once.
    EXPECT_EQ(footer.size(), 1);
    EXPECT_EQ(text({}, 1, 5).toDouble(), 99.5);
    EXPECT_EQ(text({}, 1, 6), "");
    EXPECT_DOUBLE_EQ(model.footerValue(5).toDouble(), 10.5 + 99.5 + 5.0 + 0.0 + 7.25);
    // The row counts as modified and still holds the amt it was loaded with, 20.0.
    EXPECT_EQ(model.table().rowState(1), MemTable::RowState::Modified);
    EXPECT_DOUBLE_EQ(model.table().originalValue(1, "amt").toDouble(), 20.0);
    EXPECT_EQ(model.table().text(1, "ywy_name"), "李四");
}

// How long grouping takes is measured in benchmarks/bench_Grids.cpp.
TEST(GridModelLarge, HundredThousandRowsGroupWithTheirTotals)
{
    // A plain model without the fixture's tester, so its checks do not run over all these rows.
    GridModel model;
    MemTable t;
    t.open(saleFields);
    // i % 50 gives 50 names with 2000 rows each, which is the group count expected below.
    for (int i = 0; i < 100000; ++i)
        t.appendLoadedRow({i, QString("人员%1").arg(i % 50), "部门", 1.0, i * 0.5, 0});
    model.setColumns(saleColumns({"ywy_name"}).columns);
    model.setTable(t);
    model.setGroupFields({"ywy_name"});
    EXPECT_EQ(model.rowCount(), 50);
    // The numbers 0 to 99999 add up to 99999 * 100000 / 2, and each amt is half its number. The
    // factors are doubles because the product does not fit a 32-bit int. Sums of halves of this
    // size are exact in a double, so the order of adding cannot change the result.
    EXPECT_DOUBLE_EQ(model.footerValue(5).toDouble(), 0.5 * (99999.0 * 100000.0 / 2));
}

} // namespace
