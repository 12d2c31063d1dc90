#pragma once
// Display formats of numbers: the pattern for quantities, prices and amounts under the function
// settings, the one-decimal text of version numbers, and the formatting of a number by a
// pattern, which every grid column and edit box displays through.

#include <QString>

// Number kinds of DisplayFormatByDecimals.
enum NumberKind { NumberKindQuantity = 0, NumberKindPrice = 1, NumberKindAmount = 2 };

// The display pattern of a number kind under NumberDisplaySettings ("0.00", "#,##0.00",
// "#.####" ...); "0" for any other kind. Reads the settings at each call.
QString DisplayFormatByDecimals(int kind);

// The value rounded half up (toward positive infinity) to one decimal, written "%.1f":
// 16.25 gives "16.3", -1.25 gives "-1.2", -0.04 gives "0.0".
QString FormatOneDecimal(double value);

// Formats a number by a display pattern with up to three sections "positive;negative;zero":
//   0  a digit that is always shown     #  a digit shown only when significant
//   .  the decimal point ("." always)   ,  before the decimal point: group thousands with ","
//   'text' or "text"  literal text      anything else: written as it stands ("%" too; the
//                                       value is not scaled)
// Every digit of the integer part is shown, extra ones at the first placeholder. Decimals are
// rounded half away from zero on the value's 15 significant digits (2.675 gives 2.68 under
// "0.00"); optional decimals ("#") drop their trailing zeros, and the point goes when no
// decimal remains. A negative value without its own section gets a leading "-"; a value that
// rounds to zero never shows "-" and takes the zero section when there is one. An empty
// pattern writes the value with up to 15 significant digits. Not-a-number gives "NAN",
// infinities "INF" and "-INF".
QString FormatNumberByPattern(double value, const QString &pattern);
