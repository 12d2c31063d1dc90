/*
 * Checks the arithmetic behind a bill: rounding to a count of decimals, the amount and digit cells
 * of a line, column totals, numbers typed as text, and the balance of total against loan. The line
 * and totals tests build their rows in an in-memory table with the same columns, while the others
 * call plain functions on literal values. No state is shared between tests. The expected texts
 * come first, and the sweep over line amounts then takes the rounding function itself as its
 * reference.
 */
#include "data/BillAmounts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <optional>
#include <vector>

#include "QtPrinters.h"

namespace
{

struct RoundCase {
    double value;
    // 0 to 6 round to that many decimals; -1 leaves the value unrounded, written with 15
    // significant digits.
    int decimals;
    const char *text;
};

TEST(BillAmounts, RoundsHalfAwayFromZeroAtTheAmountDecimals)
{
    // 2.675 is stored in binary slightly below its decimal value, so rounding the exact stored
    // value would give 2.67; the expected 2.68 follows the decimal reading. The last case pins
    // that a negative value rounded away gives "0", not "-0".
    const RoundCase cases[] = {
        {2.675, 2, "2.68"},
        {0.125, 2, "0.13"},
        {-0.125, 2, "-0.13"},
        {1.0 / 3, 2, "0.33"},
        {12.5, 0, "13"},
        {-12.5, 0, "-13"},
        {1234.5678, 3, "1234.568"},
        {1.0 / 3, -1, "0.333333333333333"},
        {1.23456, 7, "1.23"}, // a count outside 0..6 rounds to two decimals
        {0, 2, "0"},
        {-0.001, 2, "0"},
    };
    for (const RoundCase &c : cases)
        EXPECT_EQ(RoundToAmountDecimals(c.value, c.decimals), QString(c.text))
            << c.value << " at " << c.decimals;
}

// A line's amount is its rounded product as its text of 15 significant digits reads back,
// for amounts of any size, sign and count of decimals.
TEST(BillAmounts, LineAmountsAreTheRoundedTextReadBack)
{
    // Covers zeros of both signs, halves, sums that are inexact in binary, and sizes beyond 2^53,
    // where doubles no longer hold every integer, and beyond the signed 64-bit range (9.3e18), up
    // to 1e300 and down to the smallest double.
    const double products[] = {0,
                               -0.0,
                               0.005,
                               -0.005,
                               2.675,
                               1.005,
                               0.1 + 0.2,
                               1.0 / 3,
                               -2.0 / 3,
                               123456789.125,
                               9.99e12,
                               -9.99e12,
                               1e13 + 0.125,
                               99999999999999.99,
                               1e14 + 0.5,
                               123456789012345.6,
                               1e15,
                               4.5e15,
                               9.1e16,
                               1e18,
                               9.3e18,
                               1e300,
                               5e-324};
    // The sweep multiplies prices 0.001, 0.0167, 0.07479 and so on by quantities from -3.5 to 3.5
    // in steps of a half, so zero and negative products occur at each size.
    std::vector<double> values(std::begin(products), std::end(products));
    // And a sweep of products of quantities and prices as lines hold them.
    for (int q = -7; q <= 7; ++q)
        for (double price = 0.001; price < 1e9; price = price * 3.7 + 0.013)
            values.push_back(q * 0.5 * price);
    for (const double value : values)
        for (const int decimals : {-1, 0, 1, 2, 3, 4, 5, 6, 7}) {
            const double expected = RoundToAmountDecimals(value, decimals).toDouble();
            // A quantity of 1 passes the value through as the product unchanged.
            const double amount = LineAmount(1, value, decimals);
            EXPECT_EQ(amount, expected) << value << " at " << decimals;
            // 0.0 and -0.0 compare equal, so the check above would miss a negative zero; the sign
            // is compared separately.
            EXPECT_EQ(std::signbit(amount), std::signbit(expected)) << value << " at " << decimals;
        }
}

MemTable lineTable()
{
    QVector<MemField> fields = {
        {"qty", FieldType::Float}, {"price", FieldType::Float}, {"amt", FieldType::Float}};
    for (const char *d : {"f1", "j1", "y1", "s1", "b1", "q1", "w1", "sw1", "bw1", "qw1", "yy1",
                          "sy1", "by1", "qy1"})
        fields.push_back({d, FieldType::Text});
    MemTable t;
    t.open(fields);
    return t;
}

QString digitsOf(const MemTable &t, int row)
{
    QStringList parts;
    // Same order as the columns of lineTable, lowest digit first: 1234.50 reads 0, 5, 4, 3, 2, 1
    // and then eight empty cells.
    for (const char *d : {"f1", "j1", "y1", "s1", "b1", "q1", "w1", "sw1", "bw1", "qw1", "yy1",
                          "sy1", "by1", "qy1"})
        parts << t.text(row, d);
    return parts.join('|');
}

struct LineCase {
    // A variant, so that a case can hold an empty value or text as well as a number.
    QVariant qty;
    QVariant price;
    int decimals;
    double amt;
    const char *digits; // f1 .. qy1 joined by "|"
};

TEST(BillAmounts, ALineGetsItsAmountAndDigits)
{
    // A minus sign takes the cell after the highest digit. When the digits outnumber the 14 cells,
    // the last cell keeps all that remain: 1234567890123.45 has 15 digits and ends in "12".
    const LineCase cases[] = {
        {1, 1234.5, 2, 1234.5, "0|5|4|3|2|1||||||||"},
        {1, -12.34, 2, -12.34, "4|3|2|1|-|||||||||"},
        {0, 5, 2, 0, "0|0|0|||||||||||"},
        {1, 123456789012.34, 2, 123456789012.34, "4|3|2|1|0|9|8|7|6|5|4|3|2|1"},
        {1, 1234567890123.45, 2, 1234567890123.45, "5|4|3|2|1|0|9|8|7|6|5|4|3|12"},
        // three amount decimals: the amount keeps them, the digits follow two
        {1, 1.235, 3, 1.235, "4|2|1|||||||||||"},
        // an empty quantity or a price that is no number counts as 0
        {QVariant(), 8, 2, 0, "0|0|0|||||||||||"},
        {2, QString("abc"), 2, 0, "0|0|0|||||||||||"},
        {QString("3"), QString("1.5"), 2, 4.5, "0|5|4|||||||||||"},
    };
    for (const LineCase &c : cases) {
        MemTable t = lineTable();
        const int row = t.appendRow();
        t.setValue(row, "qty", c.qty);
        t.setValue(row, "price", c.price);
        t.setValue(row, "amt", 777); // a typed amount is replaced
        ComputeLineAmount(t, row, c.decimals);
        EXPECT_DOUBLE_EQ(t.floatValue(row, "amt"), c.amt) << c.price.toString().toStdString();
        EXPECT_EQ(digitsOf(t, row), QString(c.digits)) << c.price.toString().toStdString();
    }
}

TEST(BillAmounts, TotalsCountEmptyQuantitiesAsZero)
{
    MemTable t = lineTable();
    for (const QVariant &qty : {QVariant(2.0), QVariant(), QVariant(QString())}) {
        const int row = t.appendRow();
        t.setValue(row, "qty", qty);
        // The amount is set directly and no price is given, so the total of 30.75 (3 x 10.25) can
        // only come from the stored amounts, and rows without a quantity still add theirs.
        t.setValue(row, "amt", 10.25);
    }
    const BillTotals totals = SumBillTotals(t);
    EXPECT_DOUBLE_EQ(totals.qty, 2.0);
    EXPECT_DOUBLE_EQ(totals.amt, 30.75);
    // A table that was never opened has no columns or rows and must still total 0.
    EXPECT_DOUBLE_EQ(SumBillTotals(MemTable()).amt, 0.0);
}

// What a number cell or the loan box takes as a number, and what it refuses.
TEST(BillAmounts, TypedNumbersDropSeparatorsAndRefuseWhatIsNoFiniteNumber)
{
    const struct {
        const char *text;
        std::optional<double> number;
    } cases[] = {
        {"12.5", 12.5},        {" 1,234.5 ", 1234.5},   {"-3", -3.0},
        {"1e3", 1000.0},       {"", std::nullopt},      {"  ", std::nullopt},
        {"abc", std::nullopt}, {"12元", std::nullopt},  {"inf", std::nullopt},
        {"nan", std::nullopt}, {"1e400", std::nullopt},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(TypedNumber(QString::fromUtf8(c.text)), c.number) << c.text;
        // The loan reading has no way to refuse: where TypedNumber answers nothing, it answers 0.
        EXPECT_DOUBLE_EQ(LoanFromText(QString::fromUtf8(c.text)), c.number.value_or(0)) << c.text;
    }
}

struct BalanceCase {
    double total;
    const char *loan;
    double refund;
    double extraPay;
};

TEST(BillAmounts, TheBalanceSetsOneBoxAndZeroesTheOther)
{
    // Total less loan decides the box: 100 - 30 leaves 70 to pay, 100 - 150 gives a refund of 50,
    // and equal sums leave both at 0. A negative total with an empty loan is a refund too.
    const BalanceCase cases[] = {
        {100, "30", 0, 70},  {100, "100", 0, 0},
        {100, "150", 50, 0}, {0, "1,200.00", 1200, 0}, // thousands separators are dropped
        {50, "abc", 0, 50},                            // a loan that is no number counts as 0
        {-20, "", 20, 0},
    };
    for (const BalanceCase &c : cases) {
        const BillBalance b = ComputeBillBalance(c.total, LoanFromText(c.loan), 2);
        EXPECT_DOUBLE_EQ(b.refund, c.refund) << c.total << " " << c.loan;
        EXPECT_DOUBLE_EQ(b.extraPay, c.extraPay) << c.total << " " << c.loan;
    }
}

} // namespace
