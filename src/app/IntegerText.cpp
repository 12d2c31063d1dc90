/*
 * Reads a text from left to right as blanks, sign, base prefix and digits, and stores the number
 * only when the whole text fits that form. On failure value keeps what it held. For example, "
 * -$1F" gives -31, while "$" alone, "12 " and "1F" fail.
 */
#include "app/IntegerText.h"

#include <limits>

bool TextToInt(const QString &text, int &value)
{
    int i = 0;
    const int n = int(text.size());
    while (i < n && (text[i] == QLatin1Char(' ') || text[i] == QLatin1Char('\t')))
        ++i;
    bool negative = false;
    if (i < n && (text[i] == QLatin1Char('-') || text[i] == QLatin1Char('+')))
        negative = text[i++] == QLatin1Char('-');
    int base = 10;
    if (i < n && text[i] == QLatin1Char('$')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == QLatin1Char('0') &&
               text[i + 1].toLower() == QLatin1Char('x')) {
        base = 16;
        i += 2;
    } else if (i < n && text[i].toLower() == QLatin1Char('x')) {
        base = 16;
        ++i;
    }
    if (i >= n)
        return false;
    qint64 result = 0;
    // A negative number may reach 2147483648, one more than a positive one. Testing against this
    // after each digit also keeps result far inside 64 bits.
    const qint64 limit = qint64(std::numeric_limits<int>::max()) + (negative ? 1 : 0);
    for (; i < n; ++i) {
        // Yields 0 for a character that is no hexadecimal digit; the test below rejects it before
        // digit is used.
        const int digit = QStringView(text).mid(i, 1).toInt(nullptr, 16);
        const QChar c = text[i];
        const bool isDigit = c.isDigit() && c.unicode() < 128;
        const bool isHex =
            isDigit || (c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f'));
        if (!(base == 10 ? isDigit : isHex))
            return false;
        result = result * base + digit;
        if (result > limit)
            return false;
    }
    value = int(negative ? -result : result);
    return true;
}
