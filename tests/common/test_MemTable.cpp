#include "common/MemTable.h"
#include "common/MemTableModel.h"

#include <QAbstractItemModelTester>
#include <QDate>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include "QtPrinters.h"

namespace
{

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

// A row appended with its values is the same inserted row as one appended empty and then set,
// the columns beyond the values null.
TEST(MemTable, RowAppendedWithValuesIsAnInsertedRowOfThem)
{
    MemTable t = sample();
    int resets = 0;
    t.onReset = [&] { ++resets; };
    const int added = t.appendRow({7, QStringLiteral("新")});
    EXPECT_EQ(added, 3);
    EXPECT_EQ(resets, 1);
    EXPECT_EQ(t.rowState(added), MemTable::RowState::Inserted);
    EXPECT_EQ(t.value(added, "id"), 7);
    EXPECT_EQ(t.text(added, "name"), "新");
    EXPECT_TRUE(t.value(added, "amt").isNull());

    const int set = t.appendRow();
    t.setValue(set, "id", 7);
    t.setValue(set, "name", QStringLiteral("新"));
    for (int c = 0; c < t.fieldCount(); ++c)
        EXPECT_EQ(t.value(added, c), t.value(set, c)) << c;
    t.deleteRow(added); // an inserted row leaves no trace
    EXPECT_TRUE(t.deletedRows().isEmpty());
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

TEST(MemTable, ValuesComeBackAsTheTypeTheyWentIn)
{
    const QVariant values[] = {QVariant(),
                               QVariant(-7),
                               QVariant(qint64(1) << 40),
                               QVariant(2.25),
                               QVariant(QStringLiteral("费用O'Brien")),
                               QVariant(QString(QLatin1String(""))),
                               QVariant(QString()),
                               QVariant(QByteArray("\x00\x01", 2)),
                               QVariant(QDate(2026, 3, 15)),
                               QVariant(true),
                               QVariant(QString(300, QChar(0x4E2D)))};
    MemTable t;
    t.open({{"a", FieldType::Text}, {"b", FieldType::Text}});
    for (const QVariant &v : values) {
        t.appendLoadedRow({v, 1});
        const int row = t.appendRow();
        t.setValue(row, 1, v);
        t.setValue(row, 0, v); // an earlier column rewritten after a later one
        for (const int r : {row - 1, row}) {
            EXPECT_EQ(t.value(r, 0).typeId(), v.typeId()) << v.typeName();
            EXPECT_EQ(t.value(r, 0), v) << v.typeName();
            EXPECT_EQ(t.value(r, 0).toString().isNull(), v.toString().isNull()) << v.typeName();
            // The whole row in one pass reads each value as the value one by one does.
            const QVector<QVariant> whole = t.rowValues(r);
            ASSERT_EQ(whole.size(), 2);
            for (int c = 0; c < 2; ++c) {
                EXPECT_EQ(whole[c].typeId(), t.value(r, c).typeId()) << v.typeName();
                EXPECT_EQ(whole[c], t.value(r, c)) << v.typeName();
            }
        }
        EXPECT_EQ(t.value(row, 1), v);
    }
    // A typed null (what a query answers for SQL NULL) stays a null, never a 0 or a text.
    for (const QMetaType type : {QMetaType::fromType<int>(), QMetaType::fromType<qlonglong>(),
                                 QMetaType::fromType<double>(), QMetaType::fromType<QString>()}) {
        const QVariant null(type);
        ASSERT_TRUE(null.isNull());
        t.appendLoadedRow({null, null});
        const int row = t.appendRow();
        t.setValue(row, 0, null);
        for (const int r : {row - 1, row})
            EXPECT_TRUE(t.value(r, 0).isNull()) << type.name();
    }
    EXPECT_TRUE(t.rowValues(t.rowCount()).isEmpty());
}

TEST(MemTable, CopiesShareNothingThatOneChangesForTheOther)
{
    MemTable t = sample();
    MemTable copy = t;
    copy.setValue(0, "name", "copy");
    t.setValue(0, "name", "own");
    t.appendLoadedRow({4, "d", 4.0});
    copy.appendLoadedRow({5, "e", 5.0});
    EXPECT_EQ(t.text(0, "name"), "own");
    EXPECT_EQ(copy.text(0, "name"), "copy");
    EXPECT_EQ(t.intValue(3, "id"), 4);
    EXPECT_EQ(copy.intValue(3, "id"), 5);
    EXPECT_EQ(copy.originalValue(0, "name"), "b");
    EXPECT_EQ(t.originalValue(0, "name"), "b");
}

TEST(MemTable, OriginalsSurviveEditsSortingAndDeletion)
{
    MemTable t = sample();
    t.setValue(0, "name", "x1");
    t.setValue(0, "name", "x2");
    t.setValue(0, "amt", 9.5);
    EXPECT_EQ(t.originalValue(0, "name"), "b");
    EXPECT_EQ(t.originalValue(0, "amt"), 2.5);
    EXPECT_EQ(t.originalValue(1, "name"), "A"); // unchanged rows: their values
    const int added = t.appendRow();
    EXPECT_FALSE(t.originalValue(added, "name").isValid());

    t.setIndexFieldNames("amt:D");
    ASSERT_EQ(t.intValue(0, "id"), 1);
    EXPECT_EQ(t.rowState(0), MemTable::RowState::Modified);
    EXPECT_EQ(t.originalValue(0, "name"), "b");

    t.deleteRow(0);
    ASSERT_EQ(t.deletedRows().size(), 1);
    EXPECT_EQ(t.deletedValue(0, "name"), "x2");
    EXPECT_EQ(t.deletedRows()[0].original.value(1), "b");
    EXPECT_EQ(t.deletedRows()[0].state, MemTable::RowState::Deleted);
}

TEST(MemTable, RowsLoadedValueByValueMatchWholeRows)
{
    MemTable t;
    t.open({{"i", FieldType::Integer},
            {"f", FieldType::Float},
            {"s", FieldType::Text},
            {"n", FieldType::Text}});
    const QByteArray text = QStringLiteral("差旅费").toUtf8();
    for (int r = 0; r < 3; ++r) {
        t.beginLoadedRow();
        t.addInteger(r == 2 ? (qint64(1) << 33) : r);
        t.addDouble(r + 0.5);
        t.addUtf8(text.constData(), r == 1 ? 0 : int(text.size()));
        t.endLoadedRow(); // the last column is null
    }
    EXPECT_EQ(t.value(0, 0).typeId(), QMetaType::Int);
    EXPECT_EQ(t.value(2, 0), QVariant(qint64(1) << 33));
    EXPECT_EQ(t.value(1, 1), 1.5);
    EXPECT_EQ(t.text(0, "s"), QStringLiteral("差旅费"));
    EXPECT_EQ(t.text(1, "s"), "");
    EXPECT_FALSE(t.value(2, 3).isValid());
    EXPECT_FALSE(t.hasChanges());
}

// A new row built value by value is the row appendRow makes of the same values: each value of
// its type (a null text apart from an empty one, texts of any script) and inserted.
TEST(MemTable, RowsInsertedValueByValueMatchAppendedRows)
{
    const QVector<MemField> fields = {{"n", FieldType::Text},     {"nulltext", FieldType::Text},
                                      {"empty", FieldType::Text}, {"ascii", FieldType::Text},
                                      {"other", FieldType::Text}, {"f", FieldType::Float},
                                      {"rest", FieldType::Text}};
    const QVector<QVariant> values = {QVariant(),
                                      QVariant(QString()),
                                      QVariant(QStringLiteral("")),
                                      QVariant(QStringLiteral("K-07 x")),
                                      QVariant(QStringLiteral("差旅费 é")),
                                      QVariant(12.5)};
    MemTable appended, built;
    appended.open(fields);
    built.open(fields);
    appended.appendRow(values);
    built.beginInsertedRow();
    built.addNull();
    for (int c = 1; c <= 4; ++c)
        built.addText(values[c].toString());
    built.addDouble(12.5);
    EXPECT_EQ(built.endInsertedRow(), 0); // the last column is null
    ASSERT_EQ(built.rowCount(), 1);
    EXPECT_EQ(built.rowState(0), MemTable::RowState::Inserted);
    for (int c = 0; c < fields.size(); ++c) {
        SCOPED_TRACE(fields[c].name.toStdString());
        const QVariant want = appended.value(0, c), got = built.value(0, c);
        EXPECT_EQ(got.typeId(), want.typeId());
        EXPECT_EQ(got, want);
        EXPECT_EQ(got.toString().isNull(), want.toString().isNull());
    }
}

// A row made from another table's row takes its values as they are stored, a value kept beside
// the records (a date) as that value, not as the other table's index of it; a copy of a table
// tells a row it has not changed from one it has without reading either.
TEST(MemTable, ARowMadeFromStoredValuesHoldsThemAndCopiesTellUnchangedRows)
{
    const QVector<MemField> fields = {{"i", FieldType::Integer},
                                      {"s", FieldType::Text},
                                      {"d", FieldType::DateTime},
                                      {"f", FieldType::Float}};
    MemTable source;
    source.open(fields);
    source.appendLoadedRow({7, QStringLiteral("差旅费"), QDate(2026, 3, 1), 2.5});
    source.appendLoadedRow({8, QStringLiteral("ab"), QDate(2026, 3, 2), 3.5});
    MemTable made;
    made.open(fields);
    made.appendRow({1, "x", QDate(2000, 1, 1), 0.0}); // a kept value of its own first
    made.beginInsertedRow();
    made.addStoredValues(source, 1, 0, 3);
    made.endInsertedRow();
    made.beginInsertedRow();
    made.addNull();
    made.addStoredValues(source, 0, 1, 2);
    made.addDouble(9);
    made.endInsertedRow();
    EXPECT_EQ(made.rowValues(1), source.rowValues(1));
    EXPECT_EQ(made.rowValues(2),
              (QVector<QVariant>{QVariant(), QStringLiteral("差旅费"), QDate(2026, 3, 1), 9.0}));
    EXPECT_EQ(made.rowState(2), MemTable::RowState::Inserted);
    EXPECT_EQ(made.value(0, "d"), QDate(2000, 1, 1));

    MemTable copy = source;
    EXPECT_TRUE(copy.holdsRecordOf(1, source, 1));
    EXPECT_FALSE(copy.holdsRecordOf(0, source, 1));
    copy.setValue(1, "s", "ab"); // the same value again is a record of its own
    EXPECT_FALSE(copy.holdsRecordOf(1, source, 1));
    EXPECT_EQ(copy.rowValues(1), source.rowValues(1));
}

// One stored value read alone is the one storedValues reads with its row, whatever lies
// before it in the record; out of range it is a null.
TEST(MemTable, AStoredValueReadAloneIsTheOneOfItsRow)
{
    MemTable t;
    t.open({{"i", FieldType::Integer},
            {"s", FieldType::Text},
            {"d", FieldType::DateTime},
            {"l", FieldType::Integer},
            {"f", FieldType::Float},
            {"e", FieldType::Text},
            {"n", FieldType::Text}});
    t.appendLoadedRow({7, QStringLiteral("差旅费"), QDate(2026, 3, 1), qint64(1) << 40, 2.5,
                       QString(""), QVariant()});
    std::vector<StoredValue> row;
    t.storedValues(0, row);
    ASSERT_EQ(row.size(), 7u);
    for (int c = 0; c < 7; ++c) {
        const StoredValue one = t.storedValue(0, c);
        EXPECT_EQ(one.kind, row[size_t(c)].kind) << c;
        EXPECT_EQ(one.integer, row[size_t(c)].integer) << c;
        EXPECT_EQ(one.real, row[size_t(c)].real) << c;
        EXPECT_EQ(QByteArray(one.utf8, one.size),
                  QByteArray(row[size_t(c)].utf8, row[size_t(c)].size))
            << c;
    }
    EXPECT_EQ(QByteArray(t.storedValue(0, 1).utf8, t.storedValue(0, 1).size),
              QStringLiteral("差旅费").toUtf8());
    EXPECT_EQ(t.storedValue(0, 3).integer, qint64(1) << 40);
    for (const auto &[r, c] : std::vector<std::pair<int, int>>{{1, 0}, {-1, 0}, {0, 7}, {0, -1}})
        EXPECT_EQ(t.storedValue(r, c).kind, StoredValue::Kind::Null) << r << "," << c;
}

// The post cycle: a posted row passes its before-post step (which may still change it) and then
// its after-post step; a deletion runs the after-delete step once the row is gone; loading runs
// none of them.
// A row's values set at once are kept as setValue keeps them one by one: the originals stay, and
// a model hears of each value that changed and of no other.
TEST(MemTable, ARowSetAtOnceIsAsItsValuesSetOneByOne)
{
    MemTable t;
    t.open({{"id", FieldType::Integer}, {"name", FieldType::Text}, {"amt", FieldType::Float}});
    t.appendLoadedRow({1, "张三", 10.5});
    t.appendLoadedRow({2, "李四", 20.0});
    QVector<int> heard;
    t.onValueChanged = [&](int row, int column) { heard << row * 10 + column; };
    t.setRowValues(1, {2, "王五", QVariant()});
    EXPECT_EQ(heard, (QVector<int>{11, 12}));
    EXPECT_EQ(t.rowValues(1), (QVector<QVariant>{2, "王五", QVariant()}));
    EXPECT_TRUE(t.value(1, "amt").isNull());
    EXPECT_EQ(t.rowState(1), MemTable::RowState::Modified);
    EXPECT_EQ(t.originalValue(1, "name").toString(), "李四");
    EXPECT_DOUBLE_EQ(t.originalValue(1, "amt").toDouble(), 20.0);
    EXPECT_EQ(t.rowState(0), MemTable::RowState::Unchanged);
    // A row of another shape is not a row of this table: nothing changes.
    t.setRowValues(0, {9});
    EXPECT_EQ(t.rowValues(0), (QVector<QVariant>{1, "张三", 10.5}));
    EXPECT_EQ(heard.size(), 2);
}

TEST(MemTable, PostCycleRunsOnPostAndDeleteButNotOnLoad)
{
    MemTable t;
    t.open({{"qty", FieldType::Float}, {"price", FieldType::Float}, {"amt", FieldType::Float}});
    QStringList steps;
    t.beforePost = [&](int row) {
        steps << QString("before %1").arg(row);
        t.setValue(row, "amt", t.floatValue(row, "qty") * t.floatValue(row, "price"));
    };
    t.afterPost = [&](int row) {
        steps << QString("after %1 amt %2").arg(row).arg(t.text(row, "amt"));
    };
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
