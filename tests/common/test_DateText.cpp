/*
 * Checks how calendar text and day numbers become date-times, by writing each result in one fixed
 * layout and comparing it with a table. The first two tests share a row type: one passes no form
 * flags, the other pairs a text with and without the flag that admits it.
 */
#include "common/DateText.h"

#include <gtest/gtest.h>

namespace
{

using Form = DateTextForm;

// The milliseconds are written so that a stray fraction shows, and "-" cannot be mistaken for a
// written date.
QString Written(const std::optional<QDateTime> &value)
{
    return value ? value->toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) : QStringLiteral("-");
}

struct ReadCase {
    const char *text;
    DateTextForms forms;
    const char *expected; // "-": not readable
};

TEST(ReadCalendarText, EveryReaderTakesDashOrSlashDatesWithAnOptionalTime)
{
    // Refused rows mark the limits: mixed separators, a day the month lacks, hour 24, an hour
    // without minutes, trailing text, a two-digit year.
    const ReadCase cases[] = {
        {"2026-03-05", {}, "2026-03-05 00:00:00.000"},
        {"2026/3/5 8:05", {}, "2026-03-05 08:05:00.000"},
        {"2026-03-05T10:00:30", {}, "2026-03-05 10:00:30.000"},
        {"  2026-3-05   7:8:9 ", {}, "2026-03-05 07:08:09.000"},
        {"2026/03-05", {}, "-"},
        {"2026-02-30", {}, "-"},
        {"2026-03-05 24:00", {}, "-"},
        {"2026-03-05 10", {}, "-"},
        {"2026-03-05 10:00 x", {}, "-"},
        {"26-3-5", {}, "-"},
        {"", {}, "-"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Written(ReadCalendarText(QString::fromUtf8(c.text), c.forms)), c.expected)
            << c.text;
}

TEST(ReadCalendarText, FurtherFormsOnlyWhenAskedFor)
{
    // Decimals of a second are a fraction, not a count: .5 gives 500 ms and .05 gives 50.
    // TimeAlone does not bring Milliseconds with it, and a time alone falls on day zero,
    // 1899-12-30.
    const ReadCase cases[] = {
        {"2026.3.5", {}, "-"},
        {"2026.3.5", Form::DotSeparators, "2026-03-05 00:00:00.000"},
        {"2026年3月5日 8:30", {}, "-"},
        {"2026年3月5日 8:30", Form::ChineseDate, "2026-03-05 08:30:00.000"},
        {"2026年3月5", Form::ChineseDate, "2026-03-05 00:00:00.000"},
        {"8:05", {}, "-"},
        {"8:05", Form::TimeAlone, "1899-12-30 08:05:00.000"},
        {"2026-03-05 10:00:00.5", {}, "-"},
        {"2026-03-05 10:00:00.5", Form::Milliseconds, "2026-03-05 10:00:00.500"},
        {"10:00:00.05", Form::TimeAlone, "-"},
        {"10:00:00.05", Form::TimeAlone | Form::Milliseconds, "1899-12-30 10:00:00.050"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Written(ReadCalendarText(QString::fromUtf8(c.text), c.forms)), c.expected)
            << c.text << " forms " << int(c.forms);
}

TEST(ReadCalendarText, ValuesAreFreeOfTheLocalTimeZone)
{
    // 02:30 does not exist on the morning summer time starts in many zones.
    const auto value = ReadCalendarText(QStringLiteral("2026-03-29 02:30"));
    ASSERT_TRUE(value);
    EXPECT_EQ(value->timeSpec(), Qt::UTC);
    EXPECT_EQ(value->time(), QTime(2, 30));
}

TEST(DateFromDayNumber, WholeDaysAndTheTimeOfDay)
{
    // The sign moves whole days only and the fraction always runs forward: -1.25 is one day back,
    // then 06:00, so -0.5 is noon of day zero itself. The last row adds 8.64 ms, rounded to 9.
    const std::pair<double, const char *> cases[] = {
        {0, "1899-12-30 00:00:00.000"},    {45292.5, "2024-01-01 12:00:00.000"},
        {1.25, "1899-12-31 06:00:00.000"}, {-1.25, "1899-12-29 06:00:00.000"},
        {-0.5, "1899-12-30 12:00:00.000"}, {45292.0000001, "2024-01-01 00:00:00.009"},
    };
    for (const auto &[number, expected] : cases)
        EXPECT_EQ(Written(DateFromDayNumber(number)), expected) << number;
}

} // namespace
