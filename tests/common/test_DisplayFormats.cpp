/*
 * Checks the two halves of number display: choosing a pattern from the decimals and separator
 * settings of a number kind, and writing a value by such a pattern. The settings are one global,
 * which the fixture's tests fill before asking for a pattern and the fixture clears afterwards.
 * The formatting tests pass their patterns directly and need no settings.
 */
#include "common/DisplayFormats.h"
#include "common/Globals.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

class DisplayFormatsTest : public ::testing::Test
{
  protected:
    // The settings outlive a test, so values left here would change the patterns the next one
    // gets.
    void TearDown() override { NumberDisplaySettings = {}; }
    // Sets the two fields of one kind and leaves the others alone; a kind that is neither quantity
    // nor price lands in the amount fields.
    static void setKind(int kind, int decimals, int separator)
    {
        auto &s = NumberDisplaySettings;
        if (kind == NumberKindQuantity) {
            s.point_qty = decimals;
            s.comma_qty = separator;
        } else if (kind == NumberKindPrice) {
            s.point_price = decimals;
            s.comma_price = separator;
        } else {
            s.point_amt = decimals;
            s.comma_amt = separator;
        }
    }
};

struct KindCase {
    int kind;
    int decimals;
    int separator;
    const char *expected;
};

TEST_F(DisplayFormatsTest, PatternFollowsDecimalsAndSeparatorFlag)
{
    // Only flag 1 groups; 0 and 2 do not. Decimals outside a kind's range, negative ones included,
    // give a pattern of optional digits: 5 is too many for an amount or a quantity but fine for a
    // price, which goes up to 10.
    const KindCase cases[] = {
        {NumberKindAmount, 2, 1, "#,##0.00"},
        {NumberKindAmount, 2, 2, "0.00"},
        {NumberKindAmount, 2, 0, "0.00"},
        {NumberKindAmount, 0, 1, "#,##0"},
        {NumberKindAmount, 4, 0, "0.0000"},
        {NumberKindAmount, 5, 0, "#.####"},
        {NumberKindAmount, -1, 1, "#,##.####"},
        {NumberKindQuantity, 0, 0, "0"},
        {NumberKindQuantity, 3, 1, "#,##0.000"},
        {NumberKindQuantity, 5, 0, "#.####"},
        {NumberKindQuantity, 11, 1, "#,##.####"},
        {NumberKindPrice, 10, 0, "0.0000000000"},
        {NumberKindPrice, 10, 1, "#,##0.0000000000"},
        {NumberKindPrice, 5, 0, "0.00000"},
        {NumberKindPrice, 11, 0, "#.##########"},
        {NumberKindPrice, -3, 1, "#,##.##########"},
    };
    for (const auto &c : cases) {
        // Cleared for each row, so that a pattern built from another kind's fields cannot pass on
        // values left by an earlier row.
        NumberDisplaySettings = {};
        setKind(c.kind, c.decimals, c.separator);
        EXPECT_EQ(DisplayFormatByDecimals(c.kind), c.expected)
            << "kind " << c.kind << " decimals " << c.decimals << " flag " << c.separator;
    }
}

TEST_F(DisplayFormatsTest, OtherKindsAndUnloadedSettingsGiveZero)
{
    for (int kind : {0, 1, 2})
        EXPECT_EQ(DisplayFormatByDecimals(kind), "0");
    // Every kind now has three decimals and grouping, so "0" for 3 and -1 cannot have come from
    // any kind's settings.
    NumberDisplaySettings = {3, 3, 3, 1, 1, 1};
    EXPECT_EQ(DisplayFormatByDecimals(3), "0");
    EXPECT_EQ(DisplayFormatByDecimals(-1), "0");
}

TEST_F(DisplayFormatsTest, EachKindReadsItsOwnSettings)
{
    // Decimals come first, for quantity, price and amount, then the separator flags in the same
    // order. The three decimals differ, so a swapped field shows.
    NumberDisplaySettings = {1, 3, 2, 0, 1, 1};
    EXPECT_EQ(DisplayFormatByDecimals(NumberKindQuantity), "0.0");
    EXPECT_EQ(DisplayFormatByDecimals(NumberKindPrice), "#,##0.000");
    EXPECT_EQ(DisplayFormatByDecimals(NumberKindAmount), "#,##0.00");
}

TEST(FormatOneDecimal, RoundsHalfUpToOneDecimal)
{
    // Halves go towards positive infinity here: 16.25 gives 16.3 but -1.25 gives -1.2, unlike the
    // pattern formatter below, which takes -4.5 to -5.
    const std::pair<double, const char *> cases[] = {
        {16.1, "16.1"}, {2, "2.0"}, {16.25, "16.3"}, {-1.25, "-1.2"}, {-0.04, "0.0"}, {0, "0.0"}};
    for (const auto &[value, expected] : cases)
        EXPECT_EQ(FormatOneDecimal(value), expected) << value;
}

struct PatternCase {
    double value;
    const char *pattern;
    const char *expected;
};

TEST(FormatNumberByPattern, FormatsByTheSettingsPatterns)
{
    // A 0 always writes its digit, while a # drops one that is not needed, so "#.####" turns 0.5
    // into ".5" and zero into an empty text. A comma groups by threes wherever it stands:
    // "#,##.####" still gives 1,234.5679.
    const PatternCase cases[] = {
        {1234567.891, "#,##0.00", "1,234,567.89"},
        {-1234.5, "#,##0.00", "-1,234.50"},
        {0, "#,##0.00", "0.00"},
        {999.999, "#,##0.00", "1,000.00"},
        {123, "#,##0", "123"},
        {1234, "#,##0", "1,234"},
        {2.675, "0.00", "2.68"},
        {1.005, "0.00", "1.01"},
        {-2.675, "0.00", "-2.68"},
        {0.1 + 0.2, "0.00", "0.30"},
        {5, "0", "5"},
        {4.5, "0", "5"},
        {-4.5, "0", "-5"},
        {12.5, "0.0000000000", "12.5000000000"},
        {1.5, "#.####", "1.5"},
        {12, "#.####", "12"},
        {0.5, "#.####", ".5"},
        {0, "#.####", ""},
        {1234.56789, "#,##.####", "1,234.5679"},
        {3.14159265358979, "#.##########", "3.1415926536"},
        {0.00001, "#.####", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatNumberByPattern(c.value, c.pattern), QString::fromUtf8(c.expected))
            << c.value << " " << c.pattern;
}

TEST(FormatNumberByPattern, NeverWritesMinusZero)
{
    // The sign is settled after rounding: -0.001 at two decimals has no digit left to be negative.
    EXPECT_EQ(FormatNumberByPattern(-0.001, "0.00"), "0.00");
    EXPECT_EQ(FormatNumberByPattern(-0.0, "0.00"), "0.00");
    EXPECT_EQ(FormatNumberByPattern(-0.4, "#,##0"), "0");
}

TEST(FormatNumberByPattern, LiteralsAndQuotedTextStayInPlace)
{
    // The percent sign is plain text and multiplies nothing. A minus goes before a leading
    // literal, as in -¥3.00. Inside quotes, 0, the point and the semicolon lose their meaning, so
    // "'0.0;x'0" is one section with a single digit place.
    const PatternCase cases[] = {
        {12.5, "0.00%", "12.50%"}, {-12.5, "0.00%", "-12.50%"}, {1234.5, "¥#,##0.00", "¥1,234.50"},
        {-3, "¥0.00", "-¥3.00"},   {7, "0 '件'", "7 件"},       {7, "\"共\"0\"项\"", "共7项"},
        {5, "'0.0;x'0", "0.0;x5"}, {12345, "0", "12345"},       {5, "000", "005"},
        {12, "#0.0#", "12.0"},     {12.345, "#0.0#", "12.35"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatNumberByPattern(c.value, QString::fromUtf8(c.pattern)),
                  QString::fromUtf8(c.expected))
            << c.value << " " << c.pattern;
}

TEST(FormatNumberByPattern, SectionsForNegativeAndZeroValues)
{
    // Sections serve positive, negative and zero values in that order. The negative one gets no
    // minus of its own, so -5 becomes (5.00); an empty section falls back to the first, where the
    // minus returns. A value that rounds to zero counts as zero: -0.001 takes the third section,
    // or the first when there are only two.
    const PatternCase cases[] = {
        {5, "0.00;(0.00);零", "5.00"},   {-5, "0.00;(0.00);零", "(5.00)"},
        {0, "0.00;(0.00);零", "零"},     {-0.001, "0.00;(0.00);零", "零"},
        {-5, "0.00;;零", "-5.00"},       {0, "#,##0.00;-#,##0.00;", "0.00"},
        {-0.001, "0.00;(0.00)", "0.00"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(FormatNumberByPattern(c.value, QString::fromUtf8(c.pattern)),
                  QString::fromUtf8(c.expected))
            << c.value << " " << c.pattern;
}

TEST(FormatNumberByPattern, LargeValuesAndSpecialInputs)
{
    // 1e20 is beyond a 64-bit integer, yet its digits must come out whole and grouped.
    EXPECT_EQ(FormatNumberByPattern(1e20, "#,##0.00"), "100,000,000,000,000,000,000.00");
    EXPECT_EQ(FormatNumberByPattern(123456789012.34, "0.00"), "123456789012.34");
    // An empty pattern writes the number with just the digits it needs, still without a minus on
    // zero.
    EXPECT_EQ(FormatNumberByPattern(2.5, ""), "2.5");
    EXPECT_EQ(FormatNumberByPattern(-0.0, ""), "0");
    EXPECT_EQ(FormatNumberByPattern(std::numeric_limits<double>::quiet_NaN(), "0.00"), "NAN");
    EXPECT_EQ(FormatNumberByPattern(-std::numeric_limits<double>::infinity(), "0.00"), "-INF");
}

} // namespace
