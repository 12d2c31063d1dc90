/*
 * Checks rounding to two decimals and the texts built from an amount: plain decimals, Chinese
 * capitals and one character for each digit column. Most tests compare small tables of amounts
 * with expected results. They dwell on the edges: halves that a double holds slightly too low,
 * negative zero, zeros inside a number, and amounts too long for the highest place. Input that
 * cannot be written, such as NaN or a malformed text, gives an empty text and not an error.
 */
#include "common/AmountText.h"
#include "common/Rounding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{

struct AmountCase {
    double amount;
    const char *expected;
};

TEST(RoundTo2Decimals, HalvesHeldBelowTheHalfRoundUp)
{
    // The double nearest to 1.005 lies just below it, so multiplying by 100 and rounding would
    // give 1.00. Negative halves round away from zero.
    EXPECT_DOUBLE_EQ(RoundTo2Decimals(1.005), 1.01);
    EXPECT_DOUBLE_EQ(RoundTo2Decimals(2.675), 2.68);
    EXPECT_DOUBLE_EQ(RoundTo2Decimals(-1.005), -1.01);
    EXPECT_DOUBLE_EQ(RoundTo2Decimals(1.004), 1.0);
    EXPECT_DOUBLE_EQ(RoundTo2Decimals(1234.5), 1234.5);
}

TEST(RoundTo2Decimals, ZeroAndSmallNegativesGivePositiveZero)
{
    for (double amount : {0.0, -0.0, -0.004, -0.0049, 0.004}) {
        const double rounded = RoundTo2Decimals(amount);
        EXPECT_EQ(rounded, 0.0) << amount;
        // -0.0 == 0.0 is true, so the comparison above cannot see a kept minus sign; signbit can.
        EXPECT_FALSE(std::signbit(rounded)) << amount;
    }
}

TEST(AmountText, RoundsAndWritesTwoDecimals)
{
    const AmountCase cases[] = {{1234.5, "1234.50"},       {-0.004, "0.00"}, {0, "0.00"},
                                {1.005, "1.01"},           {2.675, "2.68"},  {-12.345, "-12.35"},
                                {1e12, "1000000000000.00"}};
    for (const auto &c : cases)
        EXPECT_EQ(AmountText(c.amount), QString::fromUtf8(c.expected)) << c.amount;
    EXPECT_EQ(AmountText(std::numeric_limits<double>::quiet_NaN()), "");
    EXPECT_EQ(AmountText(std::numeric_limits<double>::infinity()), "");
}

TEST(AmountInChineseCapitals, WritesCapitalNumerals)
{
    // A skipped place is written as one 零: 101 and 1.05 have it. 100001000 does not, though its
    // whole 万 group is empty, because the next group starts with a filled thousands place;
    // 100010000 does, because its 万 group starts with zeros.
    const AmountCase cases[] = {
        {0, "零元整"},
        {0.5, "伍角"},
        {0.05, "伍分"},
        {0.55, "伍角伍分"},
        {1, "壹元整"},
        {10, "壹拾元整"},
        {1.5, "壹元伍角"},
        {1.05, "壹元零伍分"},
        {101, "壹佰零壹元整"},
        {1000.5, "壹仟元伍角"},
        {100000, "壹拾万元整"},
        {10000, "壹万元整"},
        {1234567.89, "壹佰贰拾叁万肆仟伍佰陆拾柒元捌角玖分"},
        {16409.02, "壹万陆仟肆佰零玖元零贰分"},
        {107000.53, "壹拾万柒仟元伍角叁分"},
        {100010000, "壹亿零壹万元整"},
        {100001000, "壹亿壹仟元整"},
        {10001000, "壹仟万壹仟元整"},
        {100000001, "壹亿零壹元整"},
        {1000000001, "壹拾亿零壹元整"},
        {-5, "负伍元整"},
        {-0.5, "负伍角"},
        {-0.004, "零元整"},
        {1.005, "壹元零壹分"},
        {2.675, "贰元陆角捌分"},
        {1e16, "壹亿亿元整"},
        {1e17, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AmountInChineseCapitals(c.amount), QString::fromUtf8(c.expected)) << c.amount;
}

TEST(AmountInChineseCapitals, SeventeenIntegerDigitsReachTheTopPlace)
{
    // 17 integer digits are the limit, and one more gives an empty text. The amount is passed as
    // text because a double cannot hold that many digits exactly.
    EXPECT_EQ(CapitalsOfAmountText("12000000000000000.00"), "壹亿亿贰仟万亿元整");
    EXPECT_EQ(CapitalsOfAmountText("123456789012345678.00"), "");
}

TEST(AmountInChineseCapitals, RejectsTextsOfAnotherForm)
{
    for (const char *text :
         {"", "-", "01.00", "1..00", "1.", ".5", "--1.00", "1.0a", "1,000.00", " 1.00", "1.00-"})
        EXPECT_EQ(CapitalsOfAmountText(text), "") << text;
    // One decimal is enough, unlike "1." above with none.
    EXPECT_EQ(CapitalsOfAmountText("0.5"), "伍角");
    EXPECT_EQ(AmountInChineseCapitals(std::numeric_limits<double>::quiet_NaN()), "");
}

TEST(AmountDigitAt, GivesTheCharacterOfEachPlace)
{
    // With its cents this amount has 15 digits for 14 columns, so the last column takes the two
    // leading ones, "12".
    const QStringList big = AmountDigits(1234567890123.45);
    EXPECT_EQ(big,
              (QStringList{"5", "4", "3", "2", "1", "0", "9", "8", "7", "6", "5", "4", "3", "12"}));
    // The minus sign takes the column just above the highest digit.
    EXPECT_EQ(AmountDigits(-12.34),
              (QStringList{"4", "3", "2", "1", "-", "", "", "", "", "", "", "", "", ""}));
    EXPECT_EQ(AmountDigits(0),
              (QStringList{"0", "0", "0", "", "", "", "", "", "", "", "", "", "", ""}));
    EXPECT_EQ(AmountDigitAt(3, 12.34), "1");
    EXPECT_EQ(AmountDigitAt(4, 12.34), "");
}

TEST(AmountDigitAt, TopColumnGathersEverythingBeforeTheLastFourteen)
{
    // Columns 0 to 12 hold one character each and column 13 takes whatever is left. 12345678901.00
    // has 13 digits and leaves it empty, or with the minus if negative; 98765432101234.00 has 16
    // and leaves "987".
    EXPECT_EQ(AmountDigitAt(12, 12345678901.0), "1");
    EXPECT_EQ(AmountDigitAt(13, 12345678901.0), "");
    EXPECT_EQ(AmountDigitAt(12, -12345678901.0), "1");
    EXPECT_EQ(AmountDigitAt(13, -12345678901.0), "-");
    EXPECT_EQ(AmountDigitAt(13, -123456789012.0), "-1");
    EXPECT_EQ(AmountDigitAt(13, 98765432101234.0), "987");
}

TEST(AmountDigitAt, PositionsOutsideTheColumnsAreEmpty)
{
    for (double amount : {0.0, 12.34, 1234567890123.45, -5.0}) {
        EXPECT_EQ(AmountDigitAt(14, amount), "");
        EXPECT_EQ(AmountDigitAt(-1, amount), "");
    }
    EXPECT_EQ(AmountDigitAt(0, std::numeric_limits<double>::infinity()), "");
}

TEST(AmountDigitAt, ColumnNamesFollowThePlaces)
{
    // Names and digits are matched by position alone, so a shifted name would put digits into the
    // wrong column.
    EXPECT_STREQ(AmountDigitColumns[0], "f1");
    EXPECT_STREQ(AmountDigitColumns[13], "qy1");
    EXPECT_EQ(QString::fromUtf8(AmountDigitPrintNames[2]), "元");
    EXPECT_EQ(QString::fromUtf8(AmountDigitPrintNames[13]), "千亿");
}

} // namespace
