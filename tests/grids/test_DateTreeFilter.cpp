#include "ProgramFolder.h"
#include "QtPrinters.h"

#include "common/Clock.h"
#include "data/Connections.h"
#include "data/DataAccess.h"
#include "grids/DateTreeFilter.h"

#include <gtest/gtest.h>

namespace
{

TEST(DateTreeCondition, TermsOfTheLabels)
{
    const struct {
        const char *label;
        const char *term;
    } cases[] = {
        {"今日", "datediff('d',opdate,date())=0"},
        {"昨日", "datediff('d',opdate,date())=1"},
        {"本周", "datediff('ww',opdate,date())=0"},
        {"上周", "datediff('ww',opdate,date())=1"},
        {"本月", "datediff('m',opdate,date())=0"},
        {"上月", "datediff('m',opdate,date())=1"},
        {"今年", "datediff('yyyy',opdate,date())=0"},
        {"去年", "datediff('yyyy',opdate,date())=1"},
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
    EXPECT_EQ(DateTreeCondition(false, 3, "本月", "opdate", "1=1"), "1=1");
    EXPECT_EQ(DateTreeCondition(true, 0, "全部", "opdate", "1=1"), "1=1");
    EXPECT_EQ(DateTreeCondition(true, 1, "今日", "opdate", "1=1"),
              "1=1 and datediff('d',opdate,date())=0");
    EXPECT_EQ(DateTreeCondition(true, 9, "已作废", "billdate", " 1=1"), " 1=1 and billstate=2");
    EXPECT_EQ(DateTreeCondition(true, 5, "本月", "opdate", "opname like '%a%'"),
              "opname like '%a%' and datediff('m',opdate,date())=0");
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

} // namespace
