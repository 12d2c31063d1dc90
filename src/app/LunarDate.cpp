/*
 * Converts a Gregorian date to a lunar one by counting days from the Spring Festival, using one
 * packed word per lunar year. ToLunarDay compares the date's day of the year with the festival's:
 * from the festival on it walks forward through this year's months, before it backward from the
 * end of the previous lunar year. Both walks step a MonthSlot, whose month number and length bit
 * must move together. LunarDateText turns the result into Chinese text.
 */
#include "app/LunarDate.h"

#include <array>

namespace
{

constexpr int FirstTableYear = 1901;
constexpr int LastTableYear = 2099;

// The published calendar of the lunar years 1901 to 2099, one word per year.
constexpr std::array<uint32_t, 199> LunarYearCodes = {
    0x04AE53, 0x0A5748, 0x5526BD, 0x0D2650, 0x0D9544, 0x46AAB9, 0x056A4D, 0x09AD42, 0x24AEB6,
    0x04AE4A, 0x6A4DBE, 0x0A4D52, 0x0D2546, 0x5D52BA, 0x0B544E, 0x0D6A43, 0x296D37, 0x095B4B,
    0x749BC1, 0x049754, 0x0A4B48, 0x5B25BC, 0x06A550, 0x06D445, 0x4ADAB8, 0x02B64D, 0x095742,
    0x2497B7, 0x04974A, 0x664B3E, 0x0D4A51, 0x0EA546, 0x56B4BA, 0x05AD4E, 0x02B644, 0x393738,
    0x092E4B, 0x7C96BF, 0x0C9553, 0x0D4A48, 0x6DA53B, 0x0B554F, 0x056A45, 0x4AADB9, 0x025D4D,
    0x092D42, 0x2C95B6, 0x0A954A, 0x7B4ABD, 0x06CA51, 0x0B5546, 0x555ABB, 0x04DA4E, 0x0A5D43,
    0x352BB8, 0x052D4C, 0x8A953F, 0x0E9552, 0x06AA48, 0x6AD53C, 0x0AB54F, 0x04B645, 0x4A5739,
    0x0A574D, 0x052642, 0x3E9335, 0x0D9549, 0x75AABE, 0x056A51, 0x096D46, 0x54AEBB, 0x04AD4F,
    0x0A4D43, 0x4D26B7, 0x0D254B, 0x8D52BF, 0x0B5452, 0x0B5A47, 0x696D3C, 0x095B50, 0x049B45,
    0x4A4BB9, 0x0A4B4D, 0xAB25C2, 0x06A554, 0x06D449, 0x6ADA3D, 0x0AB651, 0x095746, 0x5497BB,
    0x04974F, 0x064B44, 0x36A537, 0x0EA54A, 0x86B2BF, 0x05AC53, 0x0AB647, 0x5936BC, 0x092E50,
    0x0C9645, 0x4D4AB8, 0x0D4A4C, 0x0DA541, 0x25AAB6, 0x056A49, 0x7AADBD, 0x025D52, 0x092D47,
    0x5C95BA, 0x0A954E, 0x0B4A43, 0x4B5537, 0x0AD54A, 0x955ABF, 0x04BA53, 0x0A5B48, 0x652BBC,
    0x052B50, 0x0A9345, 0x474AB9, 0x06AA4C, 0x0AD541, 0x24DAB6, 0x04B64A, 0x6A573D, 0x0A4E51,
    0x0D2646, 0x5E933A, 0x0D534D, 0x05AA43, 0x36B537, 0x096D4B, 0xB4AEBF, 0x04AD53, 0x0A4D48,
    0x6D25BC, 0x0D254F, 0x0D5244, 0x5DAA38, 0x0B5A4C, 0x056D41, 0x24ADB6, 0x049B4A, 0x7A4BBE,
    0x0A4B51, 0x0AA546, 0x5B52BA, 0x06D24E, 0x0ADA42, 0x355B37, 0x09374B, 0x8497C1, 0x049753,
    0x064B48, 0x66A53C, 0x0EA54F, 0x06AA44, 0x4AB638, 0x0AAE4C, 0x092E42, 0x3C9735, 0x0C9649,
    0x7D4ABD, 0x0D4A51, 0x0DA545, 0x55AABA, 0x056A4E, 0x0A6D43, 0x452EB7, 0x052D4B, 0x8A95BF,
    0x0A9553, 0x0B4A47, 0x6B553B, 0x0AD54F, 0x055A45, 0x4A5D38, 0x0A5B4C, 0x052B42, 0x3A93B6,
    0x069349, 0x7729BD, 0x06AA51, 0x0AD546, 0x54DABA, 0x04B64E, 0x0A5743, 0x452738, 0x0D164A,
    0x8E933E, 0x0D5252, 0x0DAA47, 0x66B53B, 0x056D4F, 0x04AE45, 0x4A4EB9, 0x0A2D4C, 0x0D1541,
    0x2D92B5,
};

// Days before each month in a common year; dayOfYear adds the leap day itself.
constexpr std::array<int, 12> DaysBeforeMonth = {0,   31,  59,  90,  120, 151,
                                                 181, 212, 243, 273, 304, 334};

const char16_t *const HeavenlyStemNames[10] = {u"甲", u"乙", u"丙", u"丁", u"戊",
                                               u"己", u"庚", u"辛", u"壬", u"癸"};
const char16_t *const EarthlyBranchNames[12] = {u"子", u"丑", u"寅", u"卯", u"辰", u"巳",
                                                u"午", u"未", u"申", u"酉", u"戌", u"亥"};
const char16_t *const ZodiacAnimalNames[12] = {u"鼠", u"牛", u"虎", u"兔", u"龙", u"蛇",
                                               u"马", u"羊", u"猴", u"鸡", u"狗", u"猪"};
const char16_t *const LunarMonthNames[12] = {u"正", u"二", u"三", u"四", u"五", u"六",
                                             u"七", u"八", u"九", u"十", u"冬", u"腊"};
const char16_t *const LunarDayNames[30] = {
    u"初一", u"初二", u"初三", u"初四", u"初五", u"初六", u"初七", u"初八", u"初九", u"初十",
    u"十一", u"十二", u"十三", u"十四", u"十五", u"十六", u"十七", u"十八", u"十九", u"二十",
    u"廿一", u"廿二", u"廿三", u"廿四", u"廿五", u"廿六", u"廿七", u"廿八", u"廿九", u"三十"};

// One month of a lunar year in the order of the year: its number, whether it is the leap
// month and the bit that holds its length.
struct MonthSlot {
    // A leap month carries the same number as the ordinary month it follows.
    int number;
    bool leap;
    // The first month has bit 19 and each later month one bit less, with the leap month taking a
    // bit of its own.
    int bit;
};

int leapMonthOf(uint32_t code)
{
    // 0 means the year has no leap month; no ordinary month has that number, so the comparison in
    // nextMonth then never matches.
    return int((code >> 20) & 0xF);
}
int lengthAt(uint32_t code, int bit)
{
    return (code >> bit) & 1 ? 30 : 29;
}

MonthSlot nextMonth(uint32_t code, MonthSlot m)
{
    // With leap month 6 the order is month 6 at bit 14, leap 6 at bit 13, month 7 at bit 12. The
    // leap flag is tested first, or the walk would repeat the leap month for ever.
    if (!m.leap && m.number == leapMonthOf(code))
        return {m.number, true, m.bit - 1};
    return {m.number + 1, false, m.bit - 1};
}

MonthSlot previousMonth(uint32_t code, MonthSlot m)
{
    if (m.leap)
        return {m.number, false, m.bit + 1};
    // Going back from month 7 when 6 is the leap month lands on leap 6 first, and the next step
    // then lands on ordinary 6.
    const bool beforeIsLeap = m.number - 1 == leapMonthOf(code);
    return {m.number - 1, beforeIsLeap, m.bit + 1};
}

int dayOfYear(int year, int month, int day)
{
    // Zero-based, so January 1 is 0, on the same scale as springFestivalDayOfYear.
    int n = DaysBeforeMonth[month - 1] + day - 1;
    // Dividing by 4 is enough within the table's range: 2000 is a leap year, and the exceptions
    // 1900 and 2100 lie outside it.
    if (year % 4 == 0 && month >= 3)
        ++n;
    return n;
}

int springFestivalDayOfYear(uint32_t code)
{
    const int day = int(code & 0x1F);
    const int month = int((code >> 5) & 0x3);
    // The festival falls in January or February. For February the 31 days of January are added and
    // 1 taken off for the zero base, so February 10 gives 40.
    return month == 1 ? day - 1 : day + 30;
}

} // namespace

uint32_t LunarYearCode(int lunarYear)
{
    if (lunarYear < FirstTableYear || lunarYear > LastTableYear)
        return 0;
    return LunarYearCodes[lunarYear - FirstTableYear];
}

QDate FirstLunarTableDate()
{
    return QDate(1901, 2, 19);
}
QDate LastLunarTableDate()
{
    return QDate(2099, 12, 31);
}

bool ToLunarDay(const QDate &date, LunarDay &lunar)
{
    if (!date.isValid() || date < FirstLunarTableDate() || date > LastLunarTableDate())
        return false;
    const int y = date.year();
    const int n = dayOfYear(y, date.month(), date.day());
    const uint32_t thisYear = LunarYearCode(y);
    const int s = springFestivalDayOfYear(thisYear);
    // On or after the festival, r is the number of days since it. 2024-02-10 has n = 40 and s =
    // 40, so r = 0 and the result is day 1 of month 1.
    if (n >= s) {
        int r = n - s;
        MonthSlot m{1, false, 19};
        while (r >= lengthAt(thisYear, m.bit)) {
            r -= lengthAt(thisYear, m.bit);
            m = nextMonth(thisYear, m);
        }
        lunar = {y, m.number, r + 1, m.leap};
        return true;
    }
    // Dates before the festival belong to the previous lunar year. The first covered date is the
    // festival of 1901 itself, so y - 1 is never below 1901 here.
    const uint32_t lastYear = LunarYearCode(y - 1);
    // Here r counts the days back from the festival and is at least 1, so the day before the
    // festival has r = 1 and becomes the last day of month 12.
    int r = s - n;
    // Month 12 is the twelfth slot, bit 8, in a plain year and the thirteenth, bit 7, in a year
    // with a leap month.
    MonthSlot m{12, false, leapMonthOf(lastYear) ? 7 : 8};
    // Unlike the forward walk, r equal to the month's length stays in the month: it gives day 1.
    while (r > lengthAt(lastYear, m.bit)) {
        r -= lengthAt(lastYear, m.bit);
        m = previousMonth(lastYear, m);
    }
    lunar = {y - 1, m.number, lengthAt(lastYear, m.bit) - r + 1, m.leap};
    return true;
}

QString LunarDateText(const QDate &date)
{
    LunarDay lunar;
    if (!ToLunarDay(date, lunar))
        return {};
    // Year 4 begins a sixty-year cycle, so the remainders by 10 and 12 index the stem and the
    // branch. For 2025, 2021 % 10 = 1 gives 乙 and 2021 % 12 = 5 gives 巳 and 蛇.
    const int cycle = lunar.year - 4;
    QString text;
    text += QString::fromUtf16(HeavenlyStemNames[cycle % 10]);
    text += QString::fromUtf16(EarthlyBranchNames[cycle % 12]);
    text += QStringLiteral("年(");
    text += QString::fromUtf16(ZodiacAnimalNames[cycle % 12]);
    text += QStringLiteral(") ");
    if (lunar.leapMonth)
        text += QStringLiteral("闰");
    text += QString::fromUtf16(LunarMonthNames[lunar.month - 1]);
    text += QStringLiteral("月");
    text += QString::fromUtf16(LunarDayNames[lunar.day - 1]);
    return text;
}
