/*
 * Saves the same bill lines in two forms, as text groups inside the request and as BoundRows
 * handed to SaveEngine beside it, and compares what the database then holds. BuildSaveRequest runs
 * first because it fills the request and the bound rows together; the key the reply gives then
 * finds the stored lines. Two further tests send bound rows for claim lines: an edit of a stored
 * bill, and a pair of saves of which one fails.
 */
#include "SaveFixtures.h"

#include <QDate>
#include <QDateTime>

#include <cmath>
#include <limits>

namespace
{

using namespace savetest;

// Columns of every affinity, so that an integer bound where the text stands for a real (or the
// other way round) shows in what is stored.
const char *ValuesTable =
    "create table t_values(saledetailid integer primary key, saleid integer, t_text text, "
    "t_date text, n_real real, n_any, n_int integer, unitid integer, flag integer, "
    "d_default text default 'dflt')";

MemTable valueLines()
{
    MemTable t;
    t.open({{"saledetailid", FieldType::Integer},
            {"t_text", FieldType::Text},
            {"t_date", FieldType::DateTime},
            {"n_real", FieldType::Float},
            {"n_any", FieldType::Float},
            {"n_int", FieldType::Integer},
            {"unitid", FieldType::Integer},
            {"flag", FieldType::Boolean},
            {"d_default", FieldType::Text}});
    // Many values do not match their column's type on purpose: a number for text, padded text for
    // an integer, 0.4 for an integer id. 2^60 is past the 15 digits a double shows, and the
    // largest qulonglong is past SQLite's signed 64-bit range, so both forms must cope with them
    // in the same way.
    const QVariantList rows[] = {
        {"O'Brien餐费", QDate(2024, 5, 1), 12.5, 100000.0, 7, 0, true, QVariant()},
        {"", QVariant(), 1e-5, 120000.0, " 42 ", 5, "false", "x"},
        {5, QDateTime(QDate(2024, 5, 2), QTime(8, 9, 10)), -0.0, std::ldexp(1.0, 60),
         std::numeric_limits<qulonglong>::max(), 0.0, false, "中文"},
        {QString(), "2024-06-01", " 2.50 ", "   ", 1.0, 0.4, QVariant(), QVariant()},
        {"'quoted'", QVariant(), 0.1 + 0.2, 12000000.0, -1, qlonglong(1) << 40, 1,
         QString::fromUtf16(u"\u3000")},
    };
    for (const QVariantList &values : rows) {
        const int row = t.appendRow();
        // The lists leave out the key, so value c belongs to column c + 1 and saledetailid stays
        // unset.
        for (int c = 0; c < values.size(); ++c)
            t.setValue(row, c + 1, values[c]);
    }
    return t;
}

// A null bound selects the overload that writes the inserts as text into the request; otherwise
// they go to *bound. Everything else is built alike, so a difference in the stored rows comes from
// the form of the inserts.
QJsonObject valuesRequest(const MemTable &lines, BoundRows *bound)
{
    QJsonObject request = claimRequest(1);
    request["d_tbcnt"] = 1;
    ChangeLists lists;
    if (bound)
        BuildSaveRequest(request, lists, 0, lines, "t_values", "saledetailid", *bound);
    else
        BuildSaveRequest(request, lists, 0, &lines, "t_values", "saledetailid");
    return request;
}

// Every stored value of a bill's lines with its type, the keys left out.
QStringList storedValues(qint64 saleId)
{
    QStringList rows;
    DbConnection conn(DataConnectionDefName);
    // quote() alone would not tell a reader the storage class at once, so typeof() stands before
    // it: a real 100000 reads real100000.0, an integer 120000 reads integer120000. Ordering by the
    // key lets two bills be compared row by row.
    QSqlQuery q = conn.exec("select typeof(t_text)||quote(t_text), typeof(t_date)||quote(t_date), "
                            "typeof(n_real)||quote(n_real), typeof(n_any)||quote(n_any), "
                            "typeof(n_int)||quote(n_int), typeof(unitid)||quote(unitid), "
                            "typeof(flag)||quote(flag), typeof(d_default)||quote(d_default) "
                            "from t_values where saleid=? order by saledetailid",
                            {saleId});
    while (q.next()) {
        QStringList values;
        for (int c = 0; c < 8; ++c)
            values << q.value(c).toString();
        rows << values.join(' ');
    }
    return rows;
}

using BoundInserts = SaveEngineTest;

TEST_F(BoundInserts, StoreEveryValueAsItsInsertGroupDoes)
{
    folder.execData(ValuesTable);
    const MemTable lines = valueLines();
    const QJsonObject asText = SaveEngine(valuesRequest(lines, nullptr));
    BoundRows bound;
    const QJsonObject request = valuesRequest(lines, &bound);
    // With bound rows the request itself announces no inserts; the five lines travel in bound
    // alone.
    EXPECT_EQ(request["insertcnt0"].toInt(), 0);
    EXPECT_FALSE(request.contains("insertdata0"));
    ASSERT_EQ(bound.rows.size(), 5u);
    const QJsonObject asBound = SaveEngine(request, {&bound});
    // Both saves must have succeeded before their m_pkid values can be used to find the lines.
    ASSERT_EQ(asText["msg"].toString(), "");
    ASSERT_EQ(asBound["msg"].toString(), "");

    const QStringList text = storedValues(asText["m_pkid"].toInteger());
    const QStringList values = storedValues(asBound["m_pkid"].toInteger());
    ASSERT_EQ(text.size(), 5);
    EXPECT_EQ(values, text);
    // What the shortest number text says: 100000 is written 1e+05, a real; 120000 an integer.
    EXPECT_TRUE(values[0].contains("real100000.0 ")) << values[0].toStdString();
    // n_any has no declared type, so SQLite keeps the type of the literal it is given. 1.2e+05 is
    // longer than 120000, so the plain integer form is the shortest.
    EXPECT_TRUE(values[1].contains("integer120000 ")) << values[1].toStdString();
    EXPECT_TRUE(values[0].endsWith("text'dflt'")); // a null is left out of the insert
    // Two saves of five lines each draw on one key counter, 5 + 5 = 10.
    EXPECT_EQ(tableKey("t_values"), 10);
}

TEST_F(BoundInserts, AChangedBillKeepsItsChecksKeysAndLogRow)
{
    MemTable lines = emptyClaimLines();
    addLine(lines, "A01", "出租车", 31);
    addLine(lines, "A02", "午餐", 20);
    const qint64 saleId = SaveEngine(claimWithLines(1, lines))["m_pkid"].toInteger();

    lines = storedClaimLines(saleId);
    lines.setValue(0, "name", "出租车（机场）");
    lines.deleteRow(1);
    addLine(lines, "A04", "住宿", 300);
    addLine(lines, "新项目", "停车", 10); // names an item that is missing: added automatically
    QJsonObject request = claimRequest(2, saleId, FirstNumber);
    // 31 + 300 + 10 = 341: the kept line and the two new ones, without the deleted 20.
    request["m_content"] = "totalamt=341";
    request["d_tbcnt"] = 1;
    ChangeLists lists;
    BoundRows bound;
    BuildSaveRequest(request, lists, 0, lines, "ss_saledetail", "saledetailid", bound);
    const QJsonObject reply = SaveEngine(request, {&bound});

    EXPECT_EQ(reply["msg"].toString(), "");
    // The new lines take keys 3 and 4; the deleted line's key 2 is not given out again. The inner
    // select fixes the order in which group_concat meets the rows.
    EXPECT_EQ(scalar("select group_concat(saledetailid||':'||name||':'||saleid, ',') from "
                     "(select * from ss_saledetail order by saledetailid)"),
              "1:出租车（机场）:1,3:住宿:1,4:停车:1");
    EXPECT_EQ(scalar("select opcontent from xt_log where logid=2"),
              "【修改】主单据、【删除】明细、【新增】明细、【修改】明细");
    EXPECT_EQ(count("aa_goods", "tablecode='新项目'"), 1);
}

TEST_F(BoundInserts, AFailedStatementWritesNothing)
{
    MemTable lines = emptyClaimLines();
    addLine(lines, "A01", "出租车", 31);
    MemTable wrong;
    wrong.open({{"saledetailid", FieldType::Integer}, {"nosuch", FieldType::Text}});
    wrong.setValue(wrong.appendRow(), "nosuch", "x");
    // The first pass saves a bill whose bound rows sit at index 1 while the request has one detail
    // table, index 0. The second pass names a column the table lacks, so its insert fails.
    for (const MemTable *table : {&lines, &wrong}) {
        QJsonObject request = claimRequest(1);
        request["d_tbcnt"] = 1;
        ChangeLists lists;
        BoundRows bound;
        BuildSaveRequest(request, lists, 0, *table, "ss_saledetail", "saledetailid", bound);
        if (table == &wrong) {
            expectFailure(SaveEngine(request, {&bound}));
            continue;
        }
        // Rows bound for a detail table the request does not have are not written.
        EXPECT_EQ(SaveEngine(request, {nullptr, &bound})["msg"].toString(), "");
    }
    // These are the first pass's bill and log row. The failed save leaves no bill, no log row and
    // no step of the ss_sale key counter, so its earlier statements were undone with it.
    EXPECT_EQ(count("ss_sale"), 1);
    EXPECT_EQ(count("ss_saledetail"), 0);
    EXPECT_EQ(count("xt_log"), 1);
    EXPECT_EQ(tableKey("ss_sale"), 1);
}

} // namespace
