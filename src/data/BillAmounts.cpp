/*
 * Computes line amounts, bill totals and the loan balance. Rounding goes through roundedUnits,
 * which turns a value into whole units of the last decimal; RoundedAmount and LineAmount divide
 * those units back. ComputeLineAmount stores the result in a row, and SumBillTotals adds up what
 * is stored, so a changed line must be computed before the totals are taken.
 */
#include "data/BillAmounts.h"

#include <cmath>
#include <cstdint>
#include <optional>

#include "common/AmountText.h"

namespace
{

// Rounded units below this have at most 15 digits.
constexpr std::int64_t MaxExactUnits = 1'000'000'000'000'000;

// Any count outside 0 to 6 gives the scale of two decimals, so 7 gives 100. The -1 that means
// unrounded must not get this far; roundedUnits turns it away first.
long double amountScale(int decimals)
{
    static const long double scales[] = {1, 10, 100, 1000, 10000, 100000, 1000000};
    return decimals >= 0 && decimals <= 6 ? scales[decimals] : 100;
}

// Fifteen significant digits hide the tail of binary fractions: 0.1 + 0.2 comes out as "0.3".
QString numberText(double value)
{
    if (value == 0)
        value = 0; // no "-0"
    return QString::number(value, 'g', 15);
}

} // namespace

QString RoundToAmountDecimals(double value, int decimals)
{
    return numberText(RoundedAmount(value, decimals));
}

namespace
{

// The value in units of the last decimal, rounded half away from zero with the bias; nothing
// where it is not rounded (no number, -1 decimals, too large to hold the decimals).
std::optional<std::int64_t> roundedUnits(double value, int decimals)
{
    if (std::isnan(value) || decimals == -1)
        return std::nullopt;
    const long double scale = amountScale(decimals);
    // Slightly more than a half, so that a tie stored a hair too low still rounds away from zero:
    // 1.005 at two decimals scales to 100.49999999999999, the margin lifts it just past 101, and
    // the result is 1.01.
    const long double margin = static_cast<long double>(0.500000001);
    const long double scaled = static_cast<long double>(value) * scale;
    // Zero takes the negative branch and becomes -0.500000001, which truncates to 0 all the same.
    const long double shifted = value > 0 ? scaled + margin : scaled - margin;
    // The limit lies just under the largest 64-bit integer, because converting a larger value is
    // undefined. Infinity fails the test too.
    if (!(std::fabs(shifted) < 9.2e18L))
        return std::nullopt;
    return static_cast<std::int64_t>(shifted); // truncates toward zero
}

} // namespace

// A value that is no number becomes 0, while one too large to round, or with -1 decimals, comes
// back unchanged.
double RoundedAmount(double value, int decimals)
{
    if (std::isnan(value))
        return 0;
    const std::optional<std::int64_t> units = roundedUnits(value, decimals);
    if (!units)
        return value; // not rounded
    const double rounded =
        static_cast<double>(static_cast<long double>(*units) / amountScale(decimals));
    return rounded == 0 ? 0.0 : rounded;
}

double LineNumberOf(const QVariant &v)
{
    if (v.isNull())
        return 0;
    bool ok = false;
    const double d =
        v.typeId() == QMetaType::QString ? v.toString().trimmed().toDouble(&ok) : v.toDouble(&ok);
    return ok && std::isfinite(d) ? d : 0;
}

double LineNumber(const MemTable &lines, int row, const QString &field)
{
    return LineNumber(lines, row, lines.fieldIndex(field));
}

double LineNumber(const MemTable &lines, int row, int column)
{
    return LineNumberOf(lines.value(row, column));
}

double LineAmount(double qty, double price, int amountDecimals)
{
    // The amount as its text of 15 significant digits reads back. Where the rounded units have
    // at most 15 digits that text is the units' decimal number itself, which reads back as the
    // nearest double to it: the units over the scale, both exact doubles, divided.
    const double product = price * qty;
    const std::optional<std::int64_t> units = roundedUnits(product, amountDecimals);
    if (units && *units > -MaxExactUnits && *units < MaxExactUnits)
        return static_cast<double>(*units) / static_cast<double>(amountScale(amountDecimals));
    // Reached with -1 decimals or very large amounts. Going through the text still trims the
    // binary tail: 3 times 0.1 gives 0.3 and not 0.30000000000000004.
    return RoundToAmountDecimals(product, amountDecimals).toDouble();
}

// Position p in digits belongs to the p-th name of AmountDigitColumns; ComputeLineAmount uses the
// same p to pick the text from AmountDigits.
LineAmountColumns LineAmountColumnsOf(const MemTable &lines)
{
    LineAmountColumns columns;
    columns.qty = lines.fieldIndex(QStringLiteral("qty"));
    columns.price = lines.fieldIndex(QStringLiteral("price"));
    columns.amount = lines.fieldIndex(QStringLiteral("amt"));
    for (int p = 0; p < AmountDigitColumnCount; ++p)
        columns.digits[size_t(p)] = lines.fieldIndex(QString::fromLatin1(AmountDigitColumns[p]));
    return columns;
}

// A row outside the table is ignored. A missing qty or price column counts as 0 and so makes the
// amount 0.
void ComputeLineAmount(MemTable &lines, int row, int amountDecimals)
{
    if (row < 0 || row >= lines.rowCount())
        return;
    const LineAmountColumns columns = LineAmountColumnsOf(lines);
    QVector<QVariant> values = lines.rowValues(row);
    const auto number = [&values](int column) {
        return column >= 0 ? LineNumberOf(values[column]) : 0;
    };
    const double amount = LineAmount(number(columns.qty), number(columns.price), amountDecimals);
    if (columns.amount >= 0)
        values[columns.amount] = amount;
    const QStringList digits = AmountDigits(amount);
    // value(p) gives an empty text past the end of the list, so a column without a digit is
    // cleared and keeps nothing of an earlier amount.
    for (int p = 0; p < AmountDigitColumnCount; ++p)
        if (const int column = columns.digits[size_t(p)]; column >= 0)
            values[column] = digits.value(p);
    lines.setRowValues(row, values);
}

// The sums are plain additions and are not rounded here; a column the table lacks leaves its total
// at 0.
BillTotals SumBillTotals(const MemTable &lines)
{
    BillTotals totals;
    const int qty = lines.fieldIndex(QStringLiteral("qty"));
    const int amt = lines.fieldIndex(QStringLiteral("amt"));
    for (int r = 0; r < lines.rowCount(); ++r) {
        if (qty >= 0)
            totals.qty += LineNumber(lines, r, qty);
        if (amt >= 0)
            totals.amt += LineNumber(lines, r, amt);
    }
    return totals;
}

// Commas are dropped wherever they stand, without a check of the grouping, so "12,34" reads as
// 1234.
std::optional<double> TypedNumber(const QString &text)
{
    QString t = text;
    t.remove(QLatin1Char(','));
    bool ok = false;
    const double d = t.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return std::nullopt;
    return d;
}

double LoanFromText(const QString &text)
{
    return TypedNumber(text).value_or(0);
}

// The sides are compared before rounding. A total of 80 against a loan of 100 gives a refund of
// 20; equal sides take the second branch and leave both boxes at 0.
BillBalance ComputeBillBalance(double total, double loan, int amountDecimals)
{
    BillBalance balance;
    if (total > loan)
        balance.extraPay = RoundedAmount(total - loan, amountDecimals);
    else
        balance.refund = RoundedAmount(loan - total, amountDecimals);
    return balance;
}
