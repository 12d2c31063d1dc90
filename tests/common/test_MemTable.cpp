#include "common/MemTable.h"
#include "common/MemTableModel.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "QtPrinters.h"

namespace {

MemTable sample()
{
    MemTable t;
    t.open({{"id", FieldType::Integer}, {"Name", FieldType::Text}, {"amt", FieldType::Float}});
    t.appendLoadedRow({1, "b", 2.5});
    t.appendLoadedRow({2, "A", 1.0});
    t.appendLoadedRow({3, "c", 3.0});
    return t;
}

TEST(MemTable, FieldsAreFoundIgnoringCase)
{
    MemTable t = sample();
    EXPECT_EQ(t.fieldIndex("NAME"), 1);
    EXPECT_EQ(t.fieldIndex("none"), -1);
    EXPECT_EQ(t.text(1, "name"), "A");
    EXPECT_FALSE(t.value(9, "name").isValid());
}

TEST(MemTable, RowStatesKeepOriginalsAndDeletedRows)
{
    MemTable t = sample();
    t.setValue(0, "name", "bb");
    EXPECT_EQ(t.rowState(0), MemTable::RowState::Modified);
    EXPECT_EQ(t.originalValue(0, "name"), "b");

    const int added = t.appendRow();
    EXPECT_EQ(t.rowState(added), MemTable::RowState::Inserted);
    t.setValue(added, "name", "new");
    EXPECT_EQ(t.rowState(added), MemTable::RowState::Inserted);

    t.deleteRow(added); // an inserted row leaves no trace
    EXPECT_TRUE(t.deletedRows().isEmpty());
    t.deleteRow(2);
    ASSERT_EQ(t.deletedRows().size(), 1);
    EXPECT_EQ(t.deletedValue(0, "id"), 3);
    EXPECT_EQ(t.rowCount(), 2);
    EXPECT_TRUE(t.hasChanges());

    t.acceptChanges();
    EXPECT_FALSE(t.hasChanges());
    EXPECT_EQ(t.originalValue(0, "name"), "bb");
}

TEST(MemTable, IndexFieldNamesSortAndLocate)
{
    MemTable t = sample();
    t.setIndexFieldNames("name");
    EXPECT_EQ(t.intValue(0, "id"), 2); // "A" before "b", ignoring case
    t.setIndexFieldNames("amt:D");
    EXPECT_EQ(t.intValue(0, "id"), 3);
    EXPECT_EQ(t.locate("name", "C"), 0);
    EXPECT_EQ(t.locate("name", "zz"), -1);
}

TEST(MemTable, CopiesNeverCarryModelCallbacks)
{
    MemTable t = sample();
    int resets = 0;
    t.onReset = [&] { ++resets; };
    MemTable copy = t;
    copy.close();
    EXPECT_EQ(resets, 0);
    EXPECT_EQ(copy.rowCount(), 0);
    EXPECT_EQ(t.rowCount(), 3);
}

// The post cycle: a posted row passes its before-post step (which may still change it) and then
// its after-post step; a deletion runs the after-delete step once the row is gone; loading runs
// none of them.
TEST(MemTable, PostCycleRunsOnPostAndDeleteButNotOnLoad)
{
    MemTable t;
    t.open({{"qty", FieldType::Float}, {"price", FieldType::Float}, {"amt", FieldType::Float}});
    QStringList steps;
    t.beforePost = [&](int row) {
        steps << QString("before %1").arg(row);
        t.setValue(row, "amt", t.floatValue(row, "qty") * t.floatValue(row, "price"));
    };
    t.afterPost = [&](int row) { steps << QString("after %1 amt %2").arg(row).arg(t.text(row, "amt")); };
    t.afterDelete = [&] { steps << QString("deleted, %1 left").arg(t.rowCount()); };

    t.appendLoadedRow({2.0, 3.0, 99.0});
    MemTable copy;
    copy.assign(t);
    EXPECT_TRUE(steps.isEmpty());
    EXPECT_EQ(t.floatValue(0, "amt"), 99.0); // a loaded value stays as stored

    const int row = t.appendRow();
    t.setValue(row, "qty", 4.0);
    t.setValue(row, "price", 2.5);
    t.post(row);
    t.post(7); // no such row: nothing runs
    t.deleteRow(0);
    EXPECT_EQ(steps, QStringList({"before 1", "after 1 amt 10", "deleted, 1 left"}));
    EXPECT_EQ(t.floatValue(0, "amt"), 10.0);
}

TEST(MemTableModel, FollowsTheTable)
{
    MemTable t = sample();
    MemTableModel model(&t);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::Fatal);
    EXPECT_EQ(model.rowCount(), 3);
    EXPECT_EQ(model.columnCount(), 3);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), "Name");

    QSignalSpy resets(&model, &QAbstractItemModel::modelReset);
    t.deleteRow(0);
    EXPECT_EQ(resets.count(), 1);
    EXPECT_EQ(model.rowCount(), 2);

    EXPECT_FALSE(model.setData(model.index(0, 1), "x"));
    model.setEditable(true);
    QSignalSpy changes(&model, &QAbstractItemModel::dataChanged);
    EXPECT_TRUE(model.setData(model.index(0, 1), "x"));
    EXPECT_EQ(changes.count(), 1);
    EXPECT_EQ(t.text(0, "name"), "x");
    EXPECT_EQ(model.data(model.index(0, 0), MemTableModel::RowStateRole).toInt(),
              int(MemTable::RowState::Modified));
}

} // namespace
