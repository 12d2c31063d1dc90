#pragma once
// The digit work of number formatting shared by the display patterns and the SQL format():
// a double as the decimal digits people expect of it, and thousands grouping.

#include <QString>

// The magnitude of a value as decimal digits, rounded half away from zero to a number of
// decimals on its 15 significant digits (2.675 gives "2" and "68" at two decimals). Beyond the
// 15 significant digits the digits are zeros.
struct DecimalDigits {
    QString integer;  // without leading zeros; empty when the integer part is zero
    QString fraction; // exactly the requested number of decimals
    bool isZero() const;
};
// The sign of the value does not count; not-a-number and infinities give zero.
DecimalDigits RoundToDecimals(double value, int decimals);

// True when a thousands separator follows the digit at index in an integer of count digits.
bool SeparatorFollowsDigit(int index, int count);
// The integer digits with a "," between each group of three: "1234567" gives "1,234,567".
QString GroupThousands(const QString &digits);
