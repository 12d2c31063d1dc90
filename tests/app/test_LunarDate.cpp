// The lunar date against the calendar's known days and, over the whole covered range, against
// the independent converter of Debian's python3-lunardate.

#include "app/LunarDate.h"

#include <QProcess>

#include <gtest/gtest.h>

namespace
{

struct LunarCase {
    const char *date;
    const char16_t *text;
};

// The rows stand at borders, where a wrong month length or year start shows: the last day of a
// lunar year beside the first of the next, 29 February, and both ends of a leap month. In 2020 the
// ordinary fourth month ends on 05-22 and the leap one runs from 05-23 to 06-20, 29 days.
const LunarCase KnownDays[] = {
    {"1901-02-19", u"辛丑年(牛) 正月初一"},
    {"2000-02-04", u"己卯年(兔) 腊月廿九"},
    {"2000-02-05", u"庚辰年(龙) 正月初一"},
    {"2000-02-29", u"庚辰年(龙) 正月廿五"},
    {"2000-03-01", u"庚辰年(龙) 正月廿六"},
    {"2020-04-22", u"庚子年(鼠) 三月三十"},
    {"2020-04-23", u"庚子年(鼠) 四月初一"},
    {"2020-05-22", u"庚子年(鼠) 四月三十"},
    {"2020-05-23", u"庚子年(鼠) 闰四月初一"},
    {"2020-06-20", u"庚子年(鼠) 闰四月廿九"},
    {"2020-06-21", u"庚子年(鼠) 五月初一"},
    {"2023-01-21", u"壬寅年(虎) 腊月三十"},
    {"2023-01-22", u"癸卯年(兔) 正月初一"},
    {"2023-03-22", u"癸卯年(兔) 闰二月初一"},
    {"2024-02-10", u"甲辰年(龙) 正月初一"},
    {"2025-07-25", u"乙巳年(蛇) 闰六月初一"},
    // 2025's third month has 30 days in the published calendar.
    {"2025-04-27", u"乙巳年(蛇) 三月三十"},
    {"2025-04-28", u"乙巳年(蛇) 四月初一"},
    {"2033-12-22", u"癸丑年(牛) 闰冬月初一"},
    {"2034-01-19", u"癸丑年(牛) 闰冬月廿九"},
    {"2034-01-20", u"癸丑年(牛) 腊月初一"},
    {"2099-01-20", u"戊午年(马) 腊月三十"},
    {"2099-12-31", u"己未年(羊) 冬月二十"},
};

TEST(LunarDate, KnownDaysGiveTheirTexts)
{
    for (const LunarCase &c : KnownDays) {
        // A date that does not parse becomes an invalid QDate, which gives an empty text, so a
        // mistyped row fails instead of passing unseen.
        const QDate date = QDate::fromString(QString::fromLatin1(c.date), "yyyy-MM-dd");
        EXPECT_EQ(LunarDateText(date), QString::fromUtf16(c.text)) << c.date;
    }
}

TEST(LunarDate, OutsideTheTablesIsEmpty)
{
    EXPECT_EQ(LunarDateText(QDate(1901, 2, 18)), QString());
    EXPECT_EQ(LunarDateText(QDate(1900, 6, 1)), QString());
    EXPECT_EQ(LunarDateText(QDate(2100, 1, 1)), QString());
    EXPECT_EQ(LunarDateText(QDate()), QString());
}

TEST(LunarDate, MonthLengthsOfEachYearReachTheNextSpringFestival)
{
    // Stops at 2098, since each year is measured against the festival of the year after it.
    for (int year = 1901; year < 2099; ++year) {
        const uint32_t code = LunarYearCode(year);
        // Bits 20 to 23 are nonzero in a year with a leap month, which then has 13 months. Their
        // lengths follow from bit 19 downwards, a set bit meaning 30 days. Seven long and six
        // short months give 210 + 174 = 384 days, as from 2020-01-25 to 2021-02-12.
        const int months = (code >> 20) & 0xF ? 13 : 12;
        int days = 0;
        for (int i = 0; i < months; ++i)
            days += (code >> (19 - i)) & 1 ? 30 : 29;
        auto festival = [](int y) {
            const uint32_t c = LunarYearCode(y);
            // The festival falls in January or February, so two bits hold its month and the five
            // below them its day.
            return QDate(y, (c >> 5) & 3, c & 0x1F);
        };
        EXPECT_EQ(festival(year).daysTo(festival(year + 1)), days) << year;
    }
}

// Every day from 1901-02-19 to 2099-12-31 against python3-lunardate.
TEST(LunarDate, WholeRangeAgreesWithAnIndependentConverter)
{
    const char *script = R"(
import datetime, lunardate, sys
d = datetime.date(1901, 2, 19); end = datetime.date(2099, 12, 31); out = []
while d <= end:
    r = lunardate.LunarDate.fromSolarDate(d.year, d.month, d.day)
    out.append('%d %d %d %d' % (r.year, r.month, r.day, 1 if r.isLeapMonth else 0))
    d += datetime.timedelta(1)
sys.stdout.write('\n'.join(out))
)";
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(script)});
    ASSERT_TRUE(python.waitForFinished(120000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString()
                                    << " (the package python3-lunardate is needed)";
    const QList<QByteArray> lines = python.readAllStandardOutput().split('\n');
    QDate date = FirstLunarTableDate();
    // Both end days count, hence the + 1. The script's range is fixed, so a table of another
    // length stops the test here, before days are paired with the wrong lines.
    ASSERT_EQ(lines.size(), date.daysTo(LastLunarTableDate()) + 1);
    int mismatches = 0;
    for (const QByteArray &line : lines) {
        const QList<QByteArray> parts = line.split(' ');
        LunarDay lunar;
        ASSERT_TRUE(ToLunarDay(date, lunar)) << date.toString(Qt::ISODate).toStdString();
        // A leap month carries the number of the month before it and differs in the flag alone:
        // 2020-05-23 is "2020 4 1 1".
        const bool same = lunar.year == parts[0].toInt() && lunar.month == parts[1].toInt() &&
                          lunar.day == parts[2].toInt() && lunar.leapMonth == (parts[3] == "1");
        // Each mismatch is counted, but the first five are reported, so a shifted table does not
        // flood the log.
        if (!same && ++mismatches <= 5)
            ADD_FAILURE() << date.toString(Qt::ISODate).toStdString() << " gives " << lunar.year
                          << "-" << lunar.month << "-" << lunar.day
                          << (lunar.leapMonth ? " leap" : "") << ", expected "
                          << line.toStdString();
        date = date.addDays(1);
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace
