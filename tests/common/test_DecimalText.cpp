/*
 * Checks rounding a double into separate integer and fraction digits, and putting commas into a
 * string of digits. The digits carry no sign, and a zero integer part is the empty string.
 */
#include "common/DecimalText.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

struct RoundCase {
    double value;
    int decimals;
    const char *integer;
    const char *fraction;
};

TEST(RoundToDecimals, HalfAwayFromZeroOnFifteenSignificantDigits)
{
    // 2.675 and 1.005 are stored slightly below the half; cut to fifteen significant digits they
    // are exact halves again and go up. For the same reason 123456789012345678 keeps fifteen
    // digits and ends in zeros. NaN and infinity give the digits of zero.
    const RoundCase cases[] = {
        {2.675, 2, "2", "68"},
        {1.005, 2, "1", "01"},
        {-2.5, 0, "3", ""},
        {0.5, 0, "1", ""},
        {999.996, 2, "1000", "00"},
        {0.004, 2, "", "00"},
        {12.5, 4, "12", "5000"},
        {0.000123, 5, "", "00012"},
        {1e20, 1, "100000000000000000000", "0"},
        {123456789012345678.0, 0, "123456789012346000", ""},
        // An exact half in the sixteenth digit goes up as well.
        {882475672608076.5, 0, "882475672608077", ""},
        {1e-20, 2, "", "00"},
        {std::numeric_limits<double>::quiet_NaN(), 2, "", "00"},
        {-std::numeric_limits<double>::infinity(), 1, "", "0"},
    };
    for (const auto &c : cases) {
        const DecimalDigits d = RoundToDecimals(c.value, c.decimals);
        EXPECT_EQ(d.integer, c.integer) << c.value << " at " << c.decimals;
        EXPECT_EQ(d.fraction, c.fraction) << c.value << " at " << c.decimals;
    }
}

TEST(RoundToDecimals, ZeroIsWhatRoundsToNoDigitAtAll)
{
    // Zero is judged after rounding: 0.004 at two decimals leaves nothing, 0.005 leaves 01.
    EXPECT_TRUE(RoundToDecimals(-0.004, 2).isZero());
    EXPECT_TRUE(RoundToDecimals(0, 0).isZero());
    EXPECT_FALSE(RoundToDecimals(0.005, 2).isZero());
    EXPECT_FALSE(RoundToDecimals(10, 0).isZero());
}

TEST(GroupThousands, CommaBetweenGroupsOfThreeFromTheRight)
{
    const std::pair<const char *, const char *> cases[] = {
        {"", ""},
        {"7", "7"},
        {"123", "123"},
        {"1234", "1,234"},
        {"123456", "123,456"},
        {"1234567", "1,234,567"},
    };
    for (const auto &[digits, expected] : cases)
        EXPECT_EQ(GroupThousands(digits), expected) << digits;
}

} // namespace
