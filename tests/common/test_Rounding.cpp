/*
 * Pins rounding to two decimals: a half cent goes away from zero, an amount a hair short of it
 * counts as a half, and zero, NaN, infinite or huge amounts give defined results.
 */
#include "common/Rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>

namespace
{

TEST(RoundTo2Decimals, HalfAwayFromZeroWithinTheTolerance)
{
    // 2.675 has no exact double and is stored slightly below, yet must give 2.68. 0.00499999
    // misses the half by 1e-8 and drops to 0, while 0.0049999999999995 misses it by 5e-16 and goes
    // up.
    struct Case {
        double amount;
        double rounded;
    } cases[] = {
        {2.675, 2.68},
        {-2.675, -2.68},
        {1.005, 1.01},
        {0.005, 0.01},
        {0.125, 0.13},
        {-0.125, -0.13},
        {0.00499999, 0},
        {0.0049999999995, 0.01}, // short of the half by less than the tolerance
        {12345.675, 12345.68},
        {99999999.995, 100000000},
        {45035996.275, 45035996.27}, // needs the extended precision
        {1234.5, 1234.5},
        {-12.344, -12.34},
        {1e12, 1e12},
    };
    for (const Case &c : cases)
        EXPECT_EQ(RoundTo2Decimals(c.amount), c.rounded) << std::setprecision(17) << c.amount;
}

TEST(RoundTo2Decimals, ZeroIsPositiveAndOddInputsStayHarmless)
{
    for (double amount : {0.0, -0.0, 0.004, -0.004, std::numeric_limits<double>::quiet_NaN()}) {
        const double rounded = RoundTo2Decimals(amount);
        EXPECT_EQ(rounded, 0.0) << amount;
        // -0.0 equals 0.0 in the comparison above, so only the sign bit tells them apart.
        EXPECT_FALSE(std::signbit(rounded)) << amount;
    }
    // Beyond a 64-bit count of cents there is nothing left to round.
    EXPECT_EQ(RoundTo2Decimals(1e17), 1e17);
    EXPECT_EQ(RoundTo2Decimals(-1e300), -1e300);
    EXPECT_EQ(RoundTo2Decimals(std::numeric_limits<double>::infinity()),
              std::numeric_limits<double>::infinity());
}

} // namespace
