#include "common/DecimalText.h"

#include <cmath>

namespace
{

// Adds one to the last of the digits; false when they were all nines (they become zeros).
bool CarryOne(QString &digits)
{
    for (int i = int(digits.size()) - 1; i >= 0; --i) {
        if (digits[i] != u'9') {
            digits[i] = QChar(digits[i].unicode() + 1);
            return true;
        }
        digits[i] = u'0';
    }
    return false;
}

} // namespace

bool DecimalDigits::isZero() const
{
    return integer.isEmpty() && fraction.count(u'0') == fraction.size();
}

DecimalDigits RoundToDecimals(double value, int decimals)
{
    const double magnitude = std::isfinite(value) ? std::fabs(value) : 0.0;
    // Qt writes an exact half of the last digit rounded up, where printf would round to even.
    const QString text = QString::number(magnitude, 'e', 14);
    const int e = int(text.indexOf(u'e'));
    QString digits = text.left(e).remove(u'.');
    int exponent = text.mid(e + 1).toInt();

    const int keep = exponent + 1 + decimals; // digits kept from the first one
    if (keep < 0) {
        digits.clear();
    } else if (keep < digits.size()) {
        const bool roundUp = digits[keep] >= u'5';
        digits.truncate(keep);
        if (roundUp && !CarryOne(digits)) {
            digits.prepend(u'1');
            ++exponent;
        }
    }

    DecimalDigits out;
    const int integerCount = exponent + 1;
    if (integerCount > 0) {
        out.integer = digits.left(integerCount);
        out.integer += QString(std::max(0, integerCount - int(out.integer.size())), u'0');
        digits = digits.mid(integerCount);
    } else {
        digits.prepend(QString(-integerCount, u'0'));
    }
    out.fraction = digits.left(decimals);
    out.fraction += QString(decimals - int(out.fraction.size()), u'0');
    while (out.integer.startsWith(u'0'))
        out.integer.remove(0, 1);
    return out;
}

bool SeparatorFollowsDigit(int index, int count)
{
    const int place = count - 1 - index;
    return place > 0 && place % 3 == 0;
}

QString GroupThousands(const QString &digits)
{
    QString out;
    const int count = int(digits.size());
    for (int i = 0; i < count; ++i) {
        out += digits[i];
        if (SeparatorFollowsDigit(i, count))
            out += u',';
    }
    return out;
}
