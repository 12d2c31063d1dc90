// Times in number formats of sections as LibreOffice shows them, read by both readers: AM/PM and
// A/P in the sections that write a time, the seconds of a clock cut rather than rounded, and a
// section of text alone in a format of dates or times, which reads as its text.
#include <gtest/gtest.h>

#include "FormattedWorkbooks.h"

namespace
{

// A clock (h, m, s) or an elapsed time ([h], [m], [s]) with AM/PM writes the half of the day and
// counts its hours to 12: the clock's hour, the elapsed hours of [h] (42 hours read "30:00 PM"),
// none for [m] and [s]. A number keeps its number; a date or a time of day alone reads as the
// import writes one.
TEST(ClerkLastFaultsTimeTexts, HalfDayMarkersReadInEveryTimeSection)
{
    const char *clockOrElapsed = "[<1]h:mm AM/PM;[h]:mm";
    ExpectCodeCases({
        {clockOrElapsed, 0.25, "6:00 AM", nullptr},
        {clockOrElapsed, 0.75, "6:00 PM", nullptr},
        {clockOrElapsed, 0, "12:00 AM", nullptr},
        {clockOrElapsed, 0.5, "12:00 PM", nullptr},
        {clockOrElapsed, -0.25, "6:00 PM", nullptr},
        {clockOrElapsed, 0.9999999, "11:59 PM", nullptr},
        {clockOrElapsed, 1.5, "36:00", nullptr},
        {"[<1]hh AM/PM;[h]:mm", 0.5416666666666666, "01 PM", nullptr},
        {"[<1]h:mm:ss am/pm;[h]:mm", 0.5, "12:00:00 PM", nullptr},
        {"[<1]h:mm A/P;[h]:mm", 0.75, "6:00 p", nullptr},
        {"[<1]h:mm a/p;[h]:mm", 0.25, "6:00 a", nullptr},
        {"[<1]mm:ss AM/PM;[h]:mm", 0.75, "00:00 PM", nullptr},
        {"[<1]AM/PM h:mm;[h]:mm", 0.75, "PM 6:00", nullptr},
        {"[<1]h\"时\" AM/PM;[h]:mm", 0.75, "6时 PM", nullptr},
        {"[<1]AM/PM;[h]:mm", 0.75, "PM", nullptr},
        // Elapsed sections.
        {"[h]:mm AM/PM", 0.25, "6:00 AM", nullptr},
        {"[h]:mm AM/PM", 1.75, "30:00 PM", nullptr},
        {"[h]:mm AM/PM", -0.25, "-6:00 AM", nullptr},
        {"[h]:mm A/P", 0.5, "12:00 p", nullptr},
        {"[h]:mm:ss AM/PM", 0.999999999, "12:00:00 PM", nullptr},
        {"[m] AM/PM", 0.75, "1080 AM", nullptr},
        {"[mm]:ss AM/PM", 0.75, "1080:00 AM", nullptr},
        // Numbers, dates and times of day alone.
        {"[<1]0.00 AM/PM;[h]:mm", 0.25, "0.25", nullptr},
        {"[>=1]yyyy-mm-dd h:mm AM/PM;h:mm AM/PM", 45292.75, "2024-01-01 18:00:00",
         "2028-01-02 18:00:00"},
        {"[>=1]yyyy-mm-dd h:mm AM/PM;h:mm AM/PM", 0.75, "18:00:00", nullptr},
        {"AM/PM", 0.75, "18:00:00", nullptr},
    });
}

// A clock's seconds are cut after a rounding to the nanosecond (5:51:59.96 reads 5:51, a value
// a billionth of a second short of 5:52 reads 5:52), at every unit it writes, on any day and for
// negative values too; a fraction of a second is rounded unless that would reach the next second.
// Elapsed times still round to what they write, and one that rounds to nothing has no minus.
TEST(ClerkLastFaultsTimeTexts, ClockSectionsCutTheirSecondsAsLibreOfficeDoes)
{
    ExpectCodeCases({
        {"[<1]h:mm;[h]:mm", 0.24444398148148147, "5:51", nullptr},
        {"[<1]h:mm;[h]:mm", 0.2444444444444444, "5:52", nullptr},
        {"[<1]h:mm:ss;[h]", 0.2444444444444, "5:51:59", nullptr},
        {"[<1]h;[h]:mm", 0.2499999, "5", nullptr},
        {"[<1]mm:ss;[h]:mm", 0.0416666, "59:59", nullptr},
        {"[<1]h:mm:ss;[h]:mm", 0.0416666, "0:59:59", nullptr},
        {"[<1]h:mm;[h]:mm", 0.99999999, "23:59", nullptr},
        {"[<1]h:mm:ss;[h]", 0.99999999999999, "23:59:59", nullptr},
        {"[<2]h:mm;[h]:mm", 1.99999999, "23:59", nullptr},
        {"[<3]h:mm:ss;[h]", 2.244444444444, "5:51:59", nullptr},
        {"[<50000]h:mm:ss;[h]", 45295.2444444, "5:51:59", nullptr},
        {"[<50000]h:mm:ss;[h]:mm", 45295.999999999, "23:59:59", nullptr},
        // Fractions of a second.
        {"[<1]h:mm:ss.00;[h]:mm", 0.99999999999, "23:59:59.99", nullptr},
        {"[<1]h:mm:ss.00;[h]:mm", 0.5000001, "12:00:00.01", nullptr},
        {"[<1]h:mm:ss.000;[h]", 0.99999999999999, "23:59:59.999", nullptr},
        {"[<1]h:mm:ss.000;[h]:mm", 0.123456789, "2:57:46.667", nullptr},
        {"[<1]h:mm:ss.0;[h]:mm", 0.99999999, "23:59:59.9", nullptr},
        {"[<1]ss.0;[h]:mm", 0.0000115, "00.9", nullptr},
        {"[<50000]h:mm:ss.00;[h]", 45295.24444, "5:51:59.62", nullptr},
        // Negative values, on the day they fall on.
        {"[<1]hh:mm;[h]:mm", -0.0000000001, "23:59", nullptr},
        {"[<1]hh:mm;[h]:mm", -1e-16, "23:59", nullptr},
        {"[<1]hh:mm;[h]:mm", -0.9999999999999999, "00:00", nullptr},
        // Elapsed times.
        {"[h]:mm", 0.24444398148148147, "5:52", nullptr},
        {"[h]:mm:ss", 0.24444398148148147, "5:52:00", nullptr},
        {"[h]:mm:ss.00", 0.99999999999, "24:00:00.00", nullptr},
        {"[h]:mm", -0.000001, "0:00", nullptr},
        {"[h]:mm:ss.00", -0.00000001, "0:00:00.00", nullptr},
    });
}

// A section of text alone ("一月初", "-", an empty one) in a format of dates or times reads as
// the text it shows, as LibreOffice shows it, never as a date or time the sheet does not show; a
// section that writes a number (0, #, ?, General) reads the number.
TEST(ClerkLastFaultsTimeTexts, TextSectionsOfDateAndTimeFormatsReadTheirText)
{
    const char *januaryStart = "[<45292]yyyy-mm-dd;[<45300]\"一月初\";yyyy-mm-dd";
    ExpectCodeCases({
        {januaryStart, 45295, "一月初", nullptr},
        {januaryStart, 45302, "2024-01-11", "2028-01-12"},
        {januaryStart, 45000, "2023-03-15", "2027-03-16"},
        {"[<45292]\"早于2024年\";yyyy-mm-dd", 45000, "早于2024年", nullptr},
        {"[<1]\"不足一天\";[h]:mm", 0.5, "不足一天", nullptr},
        {"[=0]\"-\";[h]:mm", 0, "-", nullptr},
        {"[h]:mm;;\"零\"", 0, "零", nullptr},
        {"[h]:mm;\"负\"", -1.5, "负", nullptr},
        {"[>=1][h]:mm;[<0]\"负\";\"不足一天\"", 0.5, "不足一天", nullptr},
        {"[>=1][h]:mm;[<0]\"负\";\"不足一天\"", -0.5, "负", nullptr},
        {"[>=1][h]:mm;[Red]", 0.5, "", nullptr},
        // Sections of numbers.
        {"[=0]?;[h]:mm", 0, "0", nullptr},
        {"[<1]General;[h]:mm", 0.5, "0.5", nullptr},
        {"[<1]G/通用格式;[h]:mm", 0.5, "0.5", nullptr},
        {"[<1]#;yyyy-mm-dd", 0.5, "0.5", nullptr},
        {"[<1]0\"天\";yyyy-mm-dd", 0.5, "0.5", nullptr},
    });
}

} // namespace
