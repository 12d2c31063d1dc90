/*
 * Turns the pending changes of a MemTable into the pieces of a save request and checks their exact
 * text. DetailRecordWriter sorts inserted, changed and deleted rows into the entries of a
 * ChangeLists, or puts the inserts into BoundRows, with DetailValueText giving the form of single
 * values. BuildSaveRequest places those entries in a JSON request under numbered names, and the
 * ChangeLists passed from call to call carries the running numbers. FindEmptyDetailRow stands
 * apart and names the first row that lacks a value in a given column.
 */
#include "common/AppException.h"
#include "common/MemTable.h"
#include "data/ChangeSet.h"

#include <QDate>
#include <QDateTime>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <limits>

#include "QtPrinters.h"

namespace
{

// A claim-line table as the bill frame holds it: the key first, a joined display column, a
// picture and a binary column that are never written.
MemTable claimLines()
{
    MemTable t;
    t.open({{"saledetailid", FieldType::Integer},
            {"tablecode", FieldType::Text},
            {"name", FieldType::Text},
            {"qty", FieldType::Float},
            {"amt", FieldType::Float},
            {"unitid", FieldType::Integer},
            {"orderdate", FieldType::DateTime},
            {"checked", FieldType::Boolean},
            {"by_goodstype", FieldType::Text},
            {"picfile", FieldType::Blob},
            {"thumb", FieldType::Blob},
            {"d_remark", FieldType::Text}});
    // appendLoadedRow adds rows as already stored, so they count as unchanged until a test edits
    // or deletes them; appendRow adds rows that count as inserts.
    t.appendLoadedRow({12, "A01", "Taxi", 2, 31.0, 7, QDate(2024, 5, 1), true, "交通",
                       QByteArray("png"), QByteArray("raw"), "old"});
    t.appendLoadedRow({13, "A02", "Bus", 1, 2.5, 0, QVariant(), false, "交通", QVariant(),
                       QVariant(), QVariant()});
    return t;
}

// Makes one change of each kind in a single table: row 0 is edited, row 1 deleted and two rows
// appended, which together cover the three lists and their counts.
TEST(DetailRecordWriter, InsertedChangedAndDeletedRowsBecomeTheirGroups)
{
    MemTable t = claimLines();
    t.setValue(0, "name", "O'Brien");
    t.setValue(0, "d_remark", QVariant()); // cleared by the operator
    t.setValue(0, "orderdate", QVariant());
    t.deleteRow(1);
    // The deletion has already moved the rows up, so the index comes from appendRow and is not
    // assumed.
    int row = t.appendRow();
    t.setValue(row, "tablecode", "B01");
    t.setValue(row, "qty", 1.5);
    t.setValue(row, "unitid", 0);
    t.setValue(row, "orderdate", QDateTime(QDate(2024, 5, 2), QTime(8, 9, 10)));
    // by_goodstype and picfile are given values just to show that they stay out of the column
    // list.
    t.setValue(row, "by_goodstype", "x");
    t.setValue(row, "picfile", QByteArray("pic"));
    t.setValue(row, "d_remark", "");
    row = t.appendRow();
    t.setValue(row, "name", "Lunch");

    ChangeLists lists;
    DetailRecordWriter(lists, t, "saledetailid");

    // An insert takes five entries: columns, values, a key clause with 0, an empty one and the
    // key's name. Unset columns are left out, with the exception of orderdate: the Lunch row names
    // it with null though nothing was set. An empty text counts as a value and is written as '',
    // and unitid 0 becomes null.
    const QStringList inserts = {
        "tablecode,qty,unitid,orderdate,d_remark",
        "'B01',1.5,null,'2024-05-02 08:09:10',''",
        "saledetailid=0",
        "",
        "saledetailid",
        "name,orderdate",
        "'Lunch',null",
        "saledetailid=0",
        "",
        "saledetailid",
    };
    EXPECT_EQ(lists.InsertEntries, inserts);
    // An edit takes four entries, and the first lists the writable columns whether or not they
    // changed: tablecode and qty are there with their loaded values. A null is written out here,
    // because leaving it out would keep the old remark in the database.
    const QStringList edits = {"tablecode='A01',name='O''Brien',qty=2,amt=31,unitid=7,"
                               "orderdate=null,checked=1,d_remark=null",
                               "saledetailid=12", "saledetailid=0", "saledetailid=12"};
    EXPECT_EQ(lists.EditEntries, edits);
    EXPECT_EQ(lists.DeleteEntries, QStringList{"saledetailid=13"});
    // The counts are of rows, not entries: ten insert entries make 2 rows, four edit entries make
    // 1.
    EXPECT_EQ(lists.InsertRowCount, 2);
    EXPECT_EQ(lists.EditRowCount, 1);
    EXPECT_EQ(lists.DeleteRowCount, 1);
    // Two loaded rows less the deleted one plus two appended ones give 3.
    EXPECT_EQ(t.rowCount(), 3); // the table itself is left as it was
    EXPECT_EQ(t.deletedRows().size(), 1);
}

TEST(DetailRecordWriter, ValueForms)
{
    MemTable t;
    t.open({{"id", FieldType::Integer},
            {"text", FieldType::Text},
            {"num", FieldType::Float},
            {"unitid", FieldType::Integer},
            {"stamp", FieldType::DateTime},
            {"flag", FieldType::Boolean}});
    struct Case {
        const char *column;
        QVariant value;
        const char *keyColumn;
        const char *expected;
    };
    // A date keeps its own form whatever the column: a QDate has no time part, a QDateTime has
    // one. Number text is trimmed and rewritten, so " 2.50 " gives 2.5, and empty text in a number
    // column gives null. The last four rows pin the unitid rule: 0 becomes null under the key
    // saledetailid spelled exactly so, while another key, or the same one in other letter case,
    // leaves 0.
    const Case cases[] = {
        {"text", "O'Neil", "saledetailid", "'O''Neil'"},
        {"text", "", "saledetailid", "''"},
        {"text", QDate(2024, 5, 1), "saledetailid", "'2024-05-01'"},
        {"stamp", QDate(2024, 5, 1), "saledetailid", "'2024-05-01'"},
        {"stamp", QDateTime(QDate(2024, 5, 1), QTime(23, 59, 58)), "x", "'2024-05-01 23:59:58'"},
        {"stamp", QVariant(), "x", "null"},
        {"flag", true, "x", "1"},
        {"flag", false, "x", "0"},
        {"num", 15.5, "x", "15.5"},
        {"num", 0.1, "x", "0.1"},
        {"num", -1, "x", "-1"},
        {"num", " 2.50 ", "x", "2.5"},
        {"num", "", "x", "null"},
        {"unitid", 0, "saledetailid", "null"},
        {"unitid", 7, "saledetailid", "7"},
        {"unitid", 0, "authoritydetailid", "0"},
        {"unitid", 0, "SaleDetailId", "0"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DetailValueText(t, t.fieldIndex(c.column), c.value, c.keyColumn), c.expected)
            << c.column << " " << c.value.toString().toStdString();
}

// Numbers go into the statement without quotes, so text that is no number would become part of the
// SQL itself. It has to throw, as must infinity and NaN, which have no plain number literal.
TEST(DetailRecordWriter, NumberColumnsTakeNumbersOnly)
{
    MemTable t;
    t.open({{"id", FieldType::Integer}, {"qty", FieldType::Float}});
    for (const QVariant &bad :
         {QVariant("1);delete from ss_sale;--"), QVariant("abc"),
          QVariant(std::numeric_limits<double>::infinity()), QVariant(std::nan(""))}) {
        EXPECT_THROW(DetailValueText(t, 1, bad, "id"), AppException)
            << bad.toString().toStdString();
        // A fresh copy of the still empty table for each value, so that one bad row is all the
        // writer meets.
        MemTable row = t;
        row.setValue(row.appendRow(), "qty", bad);
        ChangeLists lists;
        BoundRows bound;
        // The bound form puts no value into SQL text, yet it must refuse the same values, or the
        // two forms would accept different bills.
        EXPECT_THROW(DetailRecordWriter(lists, row, "id", &bound), AppException)
            << bad.toString().toStdString();
    }

    // The failing row leaves the complete groups (or bound rows) of the rows before it.
    t.appendRow();
    t.setValue(0, "qty", 1);
    t.appendRow();
    t.setValue(1, "qty", "two");
    ChangeLists lists;
    EXPECT_THROW(DetailRecordWriter(lists, t, "id"), AppException);
    // Five entries are the one complete group of the first row; nothing of the second row's group
    // has been added.
    EXPECT_EQ(lists.InsertEntries.size(), 5);
    EXPECT_EQ(lists.InsertRowCount, 1);
    BoundRows bound;
    EXPECT_THROW(DetailRecordWriter(lists, t, "id", &bound), AppException);
    EXPECT_EQ(bound.rows.size(), 1u);
    // One value, because qty was the one column set in the first row. The second row's failure
    // adds neither a row nor a value.
    EXPECT_EQ(bound.values.size(), 1u);
    // The same lists held five entries from the text run; the bound run empties them although it
    // throws as well.
    EXPECT_TRUE(lists.InsertEntries.isEmpty());
}

TEST(DetailRecordWriter, KeyColumnIsLookedUpOnlyForChangedAndDeletedRows)
{
    MemTable t;
    t.open({{"lineid", FieldType::Integer}, {"name", FieldType::Text}});
    // A negative key is an ordinary stored key and must come back in the delete clause with its
    // sign.
    t.appendLoadedRow({-5, "a"});
    t.deleteRow(0);
    const int row = t.appendRow();
    t.setValue(row, "name", "b");

    ChangeLists lists;
    DetailRecordWriter(lists, t, "lineid");
    EXPECT_EQ(lists.DeleteEntries, QStringList{"lineid=-5"});

    // An insert merely repeats the key's name, so the new row is written before the missing column
    // is noticed; the deleted row needs the key's value and throws. Swapping that order would lose
    // the insert checked below.
    EXPECT_THROW(DetailRecordWriter(lists, t, "missingid"), AppException);
    EXPECT_EQ(lists.InsertEntries.value(4), "missingid");
    EXPECT_EQ(lists.InsertRowCount, 1);
    // The earlier run had left 1 here, so the counts are reset even when the run then throws.
    EXPECT_EQ(lists.DeleteRowCount, 0);
}

TEST(DetailRecordWriter, TableWithoutChangesEmptiesTheLists)
{
    MemTable t = claimLines();
    t.deleteRow(0);
    // The same lists serve both runs: the first leaves a delete in them, which the second has to
    // remove.
    ChangeLists lists;
    DetailRecordWriter(lists, t, "saledetailid");
    ASSERT_EQ(lists.DeleteRowCount, 1);

    // After this the deleted row is no longer pending, so the table has nothing to write.
    t.acceptChanges();
    DetailRecordWriter(lists, t, "saledetailid");
    EXPECT_TRUE(lists.InsertEntries.isEmpty());
    EXPECT_TRUE(lists.EditEntries.isEmpty());
    EXPECT_TRUE(lists.DeleteEntries.isEmpty());
    EXPECT_EQ(lists.DeleteRowCount, 0);
}

// Makes count new rows with no id and the names 0, 1, 2 and so on, so that a value in a request
// tells which row of its table it came from.
MemTable tableWithInserts(int count)
{
    MemTable t;
    t.open({{"id", FieldType::Integer}, {"name", FieldType::Text}});
    for (int i = 0; i < count; ++i)
        t.setValue(t.appendRow(), "name", QString::number(i));
    return t;
}

// Tables of other columns written one after the other each get the lists of their own columns,
// as groups and as bound rows alike, and a table's ids are null when 0 only under its key.
TEST(DetailRecordWriter, EachTableWrittenInTurnKeepsItsOwnColumns)
{
    // The fields come by value so that they can be moved into open; the row is appended, not
    // loaded, so it is written as an insert.
    const auto table = [](QVector<MemField> fields, const QVector<QVariant> &values) {
        MemTable t;
        t.open(std::move(fields));
        t.appendRow(values);
        return t;
    };
    const MemTable lines = table({{"saledetailid", FieldType::Integer},
                                  {"unitid", FieldType::Integer},
                                  {"name", FieldType::Text}},
                                 {QVariant(), 0, "Taxi"});
    // Differs from lines in the name of one column, and so shows whether the column list or the
    // unitid rule was carried over from the table before it.
    const MemTable renamed = table({{"saledetailid", FieldType::Integer},
                                    {"unit", FieldType::Integer},
                                    {"name", FieldType::Text}},
                                   {QVariant(), 0, "Bus"});
    // Has the same column names as lines but a binary unitid, so a comparison by names alone would
    // wrongly keep that column.
    const MemTable retyped = table({{"saledetailid", FieldType::Integer},
                                    {"unitid", FieldType::Blob},
                                    {"name", FieldType::Text}},
                                   {QVariant(), QByteArray("x"), "Tram"});
    struct Case {
        const MemTable *table;
        const char *key;
        QString columns;
        QString values;
    };
    // The order matters: lines comes back under another key and then under its first one, each
    // time after a case that needs a different result.
    const Case cases[] = {
        {&lines, "saledetailid", "unitid,name", "null,'Taxi'"},
        {&renamed, "saledetailid", "unit,name", "0,'Bus'"},
        {&retyped, "saledetailid", "name", "'Tram'"},
        {&lines, "id", "unitid,name", "0,'Taxi'"},
        {&lines, "saledetailid", "unitid,name", "null,'Taxi'"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.columns.toStdString() + " under " + c.key);
        ChangeLists lists;
        DetailRecordWriter(lists, *c.table, c.key);
        ASSERT_EQ(lists.InsertEntries.size(), 5);
        EXPECT_EQ(lists.InsertEntries[0], c.columns);
        EXPECT_EQ(lists.InsertEntries[1], c.values);
        // The bound run must arrive at the same columns as the text run just before it, with the
        // same lists object passed to both.
        BoundRows bound;
        DetailRecordWriter(lists, *c.table, c.key, &bound);
        EXPECT_EQ(bound.columnLists, QStringList{c.columns});
    }
}

TEST(BuildSaveRequest, RowKeysRunOverTheTablesOfOneRequest)
{
    ChangeLists lists;
    QJsonObject request;
    const MemTable first = tableWithInserts(3);
    MemTable second = tableWithInserts(2);
    // One loaded row with a changed name gives the second table an edit besides its two inserts.
    second.appendLoadedRow({9, "x"});
    second.setValue(2, "name", "y");
    BuildSaveRequest(request, lists, 0, &first, "t0", "id");
    BuildSaveRequest(request, lists, 1, &second, "t1", "id");
    BuildSaveRequest(request, lists, 2, nullptr, "t2", "id");

    EXPECT_EQ(request["detailtbname1"].toString(), "t1");
    EXPECT_EQ(request["insertcnt0"].toInt(), 3);
    EXPECT_EQ(request["insertcnt1"].toInt(), 2);
    EXPECT_TRUE(request["insertcnt1"].isDouble());
    EXPECT_EQ(request["editcnt1"].toInt(), 1);
    // The first table's rows take insertdata0 to insertdata2, so the second table's take 3 and 4,
    // and 5 must not exist. Entry 1 of a group is its value list, and '0' is the name of the
    // second table's first row.
    EXPECT_EQ(request["insertdata3"].toArray().at(1).toString(), "'0'");
    EXPECT_EQ(request["insertdata4"].toArray().at(1).toString(), "'1'");
    EXPECT_FALSE(request.contains("insertdata5"));
    // Edits are numbered apart from inserts: the first edit of the request is editdata0 although
    // it belongs to table 1.
    EXPECT_EQ(request["editdata0"].toArray(), QJsonArray({"name='y'", "id=9", "id=0", "id=9"}));
    EXPECT_EQ(request["detailtbname2"].toString(), "t2");
    // A null table still has its name and three zero counts written. The default of -1 makes a
    // missing count fail, which a plain toInt() would read as 0.
    for (const char *count : {"insertcnt2", "editcnt2", "delcnt2"})
        EXPECT_EQ(request[count].toInt(-1), 0) << count;
    // 3 + 2 inserts were numbered from 0, so 5 is the next free number.
    EXPECT_EQ(lists.InsertDataSeq, 5);

    // Without this the next request would go on from insertdata5; clearing starts both kinds of
    // number at 0 again.
    ClearChangeLists(lists);
    QJsonObject next;
    BuildSaveRequest(next, lists, 0, &second, "t1", "id");
    EXPECT_TRUE(next.contains("insertdata0"));
    EXPECT_TRUE(next.contains("editdata0"));
}

// The calls alternate between two requests. Each ChangeLists counts for itself, so a reaches
// insertdata3 with its second table while b stops at insertdata1; a counter shared by the process
// would mix them.
TEST(BuildSaveRequest, TwoRequestsBuiltAtOnceKeepTheirOwnNumbers)
{
    const MemTable lines = tableWithInserts(2);
    ChangeLists listsA;
    ChangeLists listsB;
    QJsonObject a;
    QJsonObject b;
    BuildSaveRequest(a, listsA, 0, &lines, "t", "id");
    BuildSaveRequest(b, listsB, 0, &lines, "t", "id");
    BuildSaveRequest(a, listsA, 1, &lines, "t", "id");
    EXPECT_TRUE(b.contains("insertdata0"));
    EXPECT_FALSE(b.contains("insertdata2"));
    EXPECT_TRUE(a.contains("insertdata3"));
}

TEST(FindEmptyDetailRow, AnswersTheFirstEmptyRow)
{
    MemTable t;
    t.open({{"id", FieldType::Integer}, {"tablecode", FieldType::Text}});
    // A table without rows has no empty row, so the answer is an empty message.
    EXPECT_EQ(FindEmptyDetailRow(t, "项目明细", "tablecode"), "");
    t.appendLoadedRow({1, "A"});
    t.appendLoadedRow({2, "B"});
    t.appendLoadedRow({3, ""});
    t.appendLoadedRow({4, QVariant()});
    // The message counts from 1, so index 2 is named as row 3. Empty text and null both count as
    // empty.
    EXPECT_EQ(FindEmptyDetailRow(t, "项目明细", "tablecode"), "项目明细：第(3)行为空，请删除！");
    // A column the table does not have gives no message instead of an error.
    EXPECT_EQ(FindEmptyDetailRow(t, "项目明细", "name"), "");
    // With row 3 filled the search goes on to row 4, whose value is null. The column is found in
    // other letter case too.
    t.setValue(2, "tablecode", "C");
    EXPECT_EQ(FindEmptyDetailRow(t, "项目明细", "TableCode"), "项目明细：第(4)行为空，请删除！");
}

} // namespace
