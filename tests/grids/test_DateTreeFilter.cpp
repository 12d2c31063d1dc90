#include "ProgramFolder.h"
#include "QtPrinters.h"

#include "common/Clock.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "data/DataAccess.h"
#include "grids/DateTreeFilter.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

TEST(DateTreeCondition, TermsOfTheLabels)
{
    const struct {
        const char *label;
        const char *term;
    } cases[] = {
        {"今日", "opdate>=date() and opdate<date(date(),'+1 day')"},
        {"已作废", "billstate=2"},
        {"今日 ", "1=1"},
        {"全部", "1=1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DateTreeTerm(QString::fromUtf8(c.label), "opdate"), QString::fromUtf8(c.term))
            << c.label;
}

TEST(DateTreeCondition, SelectionRootAndBase)
{
    const QString today = DateTreeTerm("今日", "opdate");
    EXPECT_EQ(DateTreeCondition(false, 3, "本月", "opdate", "1=1"), "1=1");
    EXPECT_EQ(DateTreeCondition(true, 0, "全部", "opdate", "1=1"), "1=1");
    EXPECT_EQ(DateTreeCondition(true, 1, "今日", "opdate", "1=1"), "1=1 and " + today);
    EXPECT_EQ(DateTreeCondition(true, 9, "已作废", "billdate", " 1=1"), " 1=1 and billstate=2");
    EXPECT_EQ(DateTreeCondition(true, 1, "今日", "opdate", "opname like '%a%'"),
              "opname like '%a%' and " + today);
    // A second root named 全部 is not at index 0: the list is not restricted.
    EXPECT_EQ(DateTreeCondition(true, 10, "全部", "opdate", "1=1"), "1=1 and 1=1");
    EXPECT_EQ(DateTreeLabels(true).size(), 9);
    EXPECT_EQ(DateTreeLabels(false).last(), "去年");
}

// Each label on fixed dates against real rows: the database's datediff decides.
TEST(DateTreeCondition, RowsOfEachLabelOnFixedDates)
{
    ProgramFolder folder;
    folder.execData("create table t_log(id integer, opdate text, billstate integer)");
    // Today is Wednesday 2026-01-07; the week began on Sunday 2026-01-04.
    SetFixedNow(QDateTime(QDate(2026, 1, 7), QTime(10, 0)));
    const struct {
        int id;
        const char *date;
        int state;
    } rows[] = {
        {1, "2026-01-07 08:00:00", 0}, {2, "2026-01-06", 0},
        {3, "2026-01-04", 2},          {4, "2026-01-03", 0},
        {5, "2025-12-28", 0},          {6, "2025-12-27", 0},
        {7, "2025-06-01", 2},          {8, "2024-12-31", 0},
        {9, "2026-01-08", 0},          {10, "", 0},
    };
    for (const auto &r : rows)
        folder.execData(QString("insert into t_log values(%1,'%2',%3)")
                            .arg(r.id)
                            .arg(QString::fromLatin1(r.date))
                            .arg(r.state));
    const struct {
        const char *label;
        QVector<int> ids;
    } cases[] = {
        // Access counts boundaries: a later day of the same week, month or year differs by 0.
        {"今日", {1}},
        {"昨日", {2}},
        {"本周", {1, 2, 3, 9}},
        {"上周", {4, 5}},
        {"本月", {1, 2, 3, 4, 9}},
        {"上月", {5, 6}},
        {"今年", {1, 2, 3, 4, 9}},
        {"去年", {5, 6, 7}},
        {"已作废", {3, 7}},
    };
    for (const auto &c : cases) {
        MemTable t;
        const QString condition =
            DateTreeCondition(true, 1, QString::fromUtf8(c.label), "opdate", "1=1");
        OpenQueryIntoTable(t, "t_log", "id", "id asc", "id", condition);
        QVector<int> ids;
        for (int i = 0; i < t.rowCount(); ++i)
            ids << t.intValue(i, "id");
        EXPECT_EQ(ids, c.ids) << c.label;
    }
}

// The dates of the rows a condition selects, in the order of the rows.
QStringList datesWhere(const QString &condition)
{
    DbConnection conn(DataConnectionDefName);
    MemTable rows;
    conn.selectInto(rows, "select ifnull(opdate,'<null>') as opdate from t_dates where " +
                              condition + " order by id");
    QStringList dates;
    for (int i = 0; i < rows.rowCount(); ++i)
        dates << rows.text(i, "opdate");
    return dates;
}

QString missingFrom(const QStringList &dates, const QStringList &others)
{
    QStringList missing;
    for (const QString &date : dates)
        if (!others.contains(date))
            missing << date;
    return missing.join(' ');
}

// Each date node reads its rows as a range of the date column; Access's datediff of the node
// (0 this period, 1 the period before, counted on the program's clock) is the rule it stands
// for. Both must select the same rows on days around every boundary, for a date alone, with a
// time at either end of the day or in the 'T' form, and never an empty, blank or missing date.
TEST(DateTreeCondition, EachDateRangeSelectsTheRowsOfAccessDateDiff)
{
    ProgramFolder folder;
    folder.execData(
        "create table t_dates(id integer primary key, opdate text);"
        "with recursive n(i) as (select 0 union all select i+1 from n where i<2100),"
        " forms(f) as (values(''),(' 00:00:00'),(' 23:59:59'),('T23:59:59.999'))"
        " insert into t_dates(opdate) select date('2022-06-01','+'||i||' days')||f from n,forms;"
        "insert into t_dates(opdate) values(null),(''),(' '),('not a date')");
    const QDate todays[] = {
        {2026, 1, 4},   // a Sunday, first day of a week whose week before spans the year's end
        {2026, 1, 3},   // a Saturday, last day of a week
        {2026, 1, 1},   // first day of a year, a Thursday
        {2025, 12, 31}, // last day of a year
        {2026, 12, 27}, // Sunday and Saturday of a week across the year's end
        {2027, 1, 2},
        {2024, 2, 29}, // a leap day, the day after it, and March in a year without one
        {2024, 3, 1},
        {2023, 3, 1},
        {2026, 3, 31}, // last and first day of a month, the month before of 30 days
        {2026, 5, 1},
        {2027, 12, 31},
    };
    const struct {
        const char *label;
        const char *interval;
        int distance;
    } nodes[] = {
        {"今日", "d", 0}, {"昨日", "d", 1}, {"本周", "ww", 0},   {"上周", "ww", 1},
        {"本月", "m", 0}, {"上月", "m", 1}, {"今年", "yyyy", 0}, {"去年", "yyyy", 1},
    };
    for (const QDate &today : todays) {
        SetFixedNow(QDateTime(today, QTime(12, 0)));
        for (const auto &node : nodes) {
            const QString label = QString::fromUtf8(node.label);
            const QStringList range = datesWhere(DateTreeTerm(label, "opdate"));
            const QStringList access = datesWhere(QStringLiteral("datediff('%1',opdate,date())=%2")
                                                      .arg(QLatin1String(node.interval))
                                                      .arg(node.distance));
            const std::string where =
                std::string(node.label) + " on " + today.toString(Qt::ISODate).toStdString();
            ASSERT_FALSE(access.isEmpty()) << where;
            EXPECT_TRUE(range == access)
                << where << "; only in the range: " << missingFrom(range, access).toStdString()
                << "; only by datediff: " << missingFrom(access, range).toStdString();
        }
    }
}

} // namespace
