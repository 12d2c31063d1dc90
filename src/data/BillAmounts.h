#pragma once
// The arithmetic of an expense claim's lines: each line's amount (quantity times price, rounded
// to the configured amount decimals) with its fourteen digit columns, the totals of the lines,
// and the balance of the loan against the total. The bill frame runs it on every post of a line;
// the Excel import of claims uses the same routines, so a bill comes out the same either way.

#include <QString>

#include <array>
#include <optional>

#include "common/AmountText.h"
#include "common/MemTable.h"

// The value rounded half away from zero (with the bias 0.500000001) to the amount decimals:
// -1 leaves it unrounded, 0 to 6 round to that many decimals, any other count to two. Answered
// as text with up to 15 significant digits, "." as the decimal point and no separators.
QString RoundToAmountDecimals(double value, int decimals);
// The same, as a number.
double RoundedAmount(double value, int decimals);

// A number column of a line read as a number: null, an empty text or a text that is no number
// counts as 0.
double LineNumber(const MemTable &lines, int row, const QString &field);
// The same of a value as a line stores it.
double LineNumberOf(const QVariant &value);
// The same by the column's index (-1: no such column, 0).
double LineNumber(const MemTable &lines, int row, int column);

// A line's amount: its quantity times its price, rounded to the amount decimals.
double LineAmount(double qty, double price, int amountDecimals);

// Sets the line's amt to its rounded quantity times price and its digit columns (f1 .. qy1,
// those the table has) to the digits of that amount at two decimals. The row is read and
// written once.
void ComputeLineAmount(MemTable &lines, int row, int amountDecimals);

// Where a lines table keeps what a line's amount reads and writes (-1 for a column it lacks).
struct LineAmountColumns {
    int qty = -1, price = -1, amount = -1;
    std::array<int, AmountDigitColumnCount> digits{};
};
LineAmountColumns LineAmountColumnsOf(const MemTable &lines);

struct BillTotals {
    double qty = 0;
    double amt = 0;
};
// Sums qty and amt over the lines in one pass; empty quantities count as 0.
BillTotals SumBillTotals(const MemTable &lines);

// A typed number: blanks around it and thousands separators are dropped ("1,234.5"); nothing
// for a text that is no finite number.
std::optional<double> TypedNumber(const QString &text);

// A loan box's text as a number (TypedNumber); a text that is no number counts as 0.
double LoanFromText(const QString &text);

// The footer boxes 应退金额 and 应补金额: the one that applies gets the rounded difference, the
// other 0.
struct BillBalance {
    double refund = 0;   // the loan exceeds the total
    double extraPay = 0; // the total exceeds the loan
};
BillBalance ComputeBillBalance(double total, double loan, int amountDecimals);
