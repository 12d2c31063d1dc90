#pragma once
// Amounts as a bill stores and prints them: the amount text "0.00", the amount in Chinese
// capital numerals and the fourteen digit columns of a bill header and of a bill line.
// Every routine rounds with RoundTo2Decimals first and works on the amount text.

#include <QString>
#include <QStringList>

#include <array>

// The amount rounded to two decimals and written "0.00": an optional "-", the integer digits
// without separators, "." and two decimals (1234.5 gives "1234.50", -0.004 gives "0.00").
// Empty for a value that is no finite number.
QString AmountText(double amount);

// The amount in Chinese capital numerals ("壹佰零壹元整", "负伍角"); empty when the rounded amount
// has more than 17 integer digits or is no finite number.
QString AmountInChineseCapitals(double amount);

// The capital numerals of an amount text of the form "0.00"; empty for any other text.
QString CapitalsOfAmountText(const QString &amountText);

// The character(s) of the amount text at a place counted from the right: 0 hundredths,
// 1 tenths, 2 ones, 3 tens ... 12 ten billions, 13 everything before the last fourteen
// characters. Empty where the amount does not reach the place and for positions outside 0..13.
QString AmountDigitAt(int position, double amount);

constexpr int AmountDigitColumnCount = 14;
// Column names of the digit positions 0 to 13 in bill headers and bill lines.
extern const std::array<const char *, AmountDigitColumnCount> AmountDigitColumns;
// Names of the same positions in the print data of a bill header.
extern const std::array<const char *, AmountDigitColumnCount> AmountDigitPrintNames;

// AmountDigitAt for the positions 0 to 13, in that order.
QStringList AmountDigits(double amount);

// Where the digit places of an amount stand in its text (AmountText), for those who write the
// characters themselves: for each position 0 to 13 its first character and how many there are,
// none where the amount does not reach the place (AmountDigitAt answers a null text there).
struct AmountDigitPlace {
    qsizetype at = 0;
    qsizetype length = 0;
};
std::array<AmountDigitPlace, AmountDigitColumnCount> AmountDigitPlaces(const QString &amountText);
