/*
 * Turns an amount into its two-decimal text, its Chinese capitals and its fourteen digit columns.
 * AmountText rounds once, and the other routines read characters from that text, so capitals and
 * columns of one amount agree. For capitals the text is parsed, then the integer digits and the
 * fraction are written in turn; for columns placeOf alone decides which characters belong to a
 * position. An amount that is not finite becomes an empty text, for which both ways give empty
 * results.
 */
#include "common/AmountText.h"

#include "common/Rounding.h"

#include <cmath>

// The index is the position placeOf takes, counted from the hundredths, so the order of this list
// and the next must match it.
const std::array<const char *, AmountDigitColumnCount> AmountDigitColumns = {
    "f1", "j1", "y1", "s1", "b1", "q1", "w1", "sw1", "bw1", "qw1", "yy1", "sy1", "by1", "qy1"};

const std::array<const char *, AmountDigitColumnCount> AmountDigitPrintNames = {
    "分", "角", "元", "十", "百", "千", "万", "十万", "百万", "千万", "亿", "十亿", "百亿", "千亿"};

namespace
{

const char *const CapitalDigits[10] = {"零", "壹", "贰", "叁", "肆", "伍", "陆", "柒", "捌", "玖"};

// Units of the integer places counted from the ones; every fourth place closes a group.
const char *const PlaceUnits[] = {"元", "拾", "佰", "仟",   "万", "拾", "佰", "仟",  "亿",
                                  "拾", "佰", "仟", "万亿", "拾", "佰", "仟", "亿亿"};
// PlaceUnits is indexed by place, so a 17-digit number reaches its last entry; longer ones are
// turned away before IntegerCapitals.
constexpr int MaxIntegerDigits = int(std::size(PlaceUnits));

struct ParsedAmount {
    bool negative = false;
    QString integerDigits;
    int tenths = 0;
    int hundredths = 0;
};

bool IsDigit(QChar c)
{
    // QChar::isDigit would also take digits of other scripts.
    return c >= u'0' && c <= u'9';
}

// Reads "[-]digits[.digits]" with no superfluous leading zero; false for any other form.
bool ParseAmountText(const QString &text, ParsedAmount &parsed)
{
    int i = 0;
    if (i < text.size() && text[i] == u'-') {
        parsed.negative = true;
        ++i;
    }
    const int intStart = i;
    while (i < text.size() && IsDigit(text[i]))
        ++i;
    parsed.integerDigits = text.mid(intStart, i - intStart);
    if (parsed.integerDigits.isEmpty())
        return false;
    if (parsed.integerDigits.size() > 1 && parsed.integerDigits[0] == u'0')
        return false;
    if (i == text.size())
        return true;
    if (text[i] != u'.')
        return false;
    const QString fraction = text.mid(i + 1);
    if (fraction.isEmpty())
        return false;
    for (QChar c : fraction)
        if (!IsDigit(c))
            return false;
    parsed.tenths = fraction[0].digitValue();
    parsed.hundredths = fraction.size() > 1 ? fraction[1].digitValue() : 0;
    return true;
}

// Tells whether any of the three places above a group's unit place holds a digit other than 0. In
// "100000000" places 5 to 7 are all 0, so place 4 writes no 万.
bool GroupHasDigitAbove(const QString &digits, int place)
{
    const int n = int(digits.size());
    for (int w = place + 1; w <= place + 3 && w < n; ++w)
        if (digits[n - 1 - w] != u'0')
            return true;
    return false;
}

// Walks from the highest place down. Zeros inside a group are only remembered and become a single
// 零 before the next digit: "10050" gives 壹万, two remembered zeros, 零伍拾 and the closing 元.
QString IntegerCapitals(const QString &digits, bool whole)
{
    const int n = int(digits.size());
    QString out;
    bool pendingZero = false;
    for (int index = 0; index < n; ++index) {
        const int w = n - 1 - index;
        const int d = digits[index].digitValue();
        const bool groupPlace = w % 4 == 0;
        if (d != 0) {
            if (pendingZero)
                out += QString::fromUtf8(CapitalDigits[0]);
            out += QString::fromUtf8(CapitalDigits[d]) + QString::fromUtf8(PlaceUnits[w]);
            pendingZero = false;
        } else if (!groupPlace) {
            pendingZero = true;
        } else {
            // A lone "0" is written only without a fraction: "0.00" ends as 零元整, "0.50" as 伍角.
            if (n == 1) {
                if (whole)
                    out += QString::fromUtf8(CapitalDigits[0]) + QString::fromUtf8(PlaceUnits[0]);
            } else if (w == 0 || GroupHasDigitAbove(digits, w)) {
                out += QString::fromUtf8(PlaceUnits[w]);
            }
            // Zeros that end a group are not written; those of the next group set the mark anew,
            // so "100000001" gives 壹亿零壹元 with one 零.
            pendingZero = false;
        }
    }
    return out;
}

// The 零 for empty tenths needs an integer part before it: "105.05" ends in 零伍分, "0.05" is just 伍分.
QString FractionCapitals(const ParsedAmount &a)
{
    if (a.tenths == 0 && a.hundredths == 0)
        return QStringLiteral("整");
    QString out;
    if (a.tenths != 0)
        out += QString::fromUtf8(CapitalDigits[a.tenths]) + QStringLiteral("角");
    else if (a.integerDigits != QLatin1String("0"))
        out += QString::fromUtf8(CapitalDigits[0]);
    if (a.hundredths != 0)
        out += QString::fromUtf8(CapitalDigits[a.hundredths]) + QStringLiteral("分");
    return out;
}

} // namespace

QString AmountText(double amount)
{
    if (!std::isfinite(amount))
        return {};
    return QString::number(RoundTo2Decimals(amount), 'f', 2);
}

QString CapitalsOfAmountText(const QString &amountText)
{
    ParsedAmount parsed;
    if (!ParseAmountText(amountText, parsed))
        return {};
    if (parsed.integerDigits.size() > MaxIntegerDigits)
        return {};
    const bool whole = parsed.tenths == 0 && parsed.hundredths == 0;
    QString out = parsed.negative ? QStringLiteral("负") : QString();
    out += IntegerCapitals(parsed.integerDigits, whole);
    out += FractionCapitals(parsed);
    return out;
}

QString AmountInChineseCapitals(double amount)
{
    return CapitalsOfAmountText(AmountText(amount));
}

namespace
{

// The character of an amount text as a text of its own: a digit or the minus sign from texts
// made once, which every line's digit columns share (a bill's lines take fourteen each).
QString characterAt(const QString &text, qsizetype at)
{
    static const QString shared[] = {QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"),
                                     QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"),
                                     QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"),
                                     QStringLiteral("9"), QStringLiteral("-")};
    const QChar c = text.at(at);
    if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
        return shared[c.unicode() - '0'];
    return c == QLatin1Char('-') ? shared[10] : QString(c);
}

// Where a digit place stands in an amount text: the rule of AmountDigitAt.
AmountDigitPlace placeOf(int position, const QString &text)
{
    const qsizetype length = text.size();
    // The shortest amount text, "0.00", has four characters; the empty text of a non-finite amount
    // drops out here.
    if (length < 4 || position < 0 || position >= AmountDigitColumnCount)
        return {};
    if (position < 2)
        return {length - 1 - position, 1};
    // Integer places skip the point: in "1234.50" position 2 is the 4 at index 3, and position 6
    // is not reached. A minus counts as a character, so "-5.00" has it at position 3.
    if (position < 13)
        return length >= position + 2 ? AmountDigitPlace{length - position - 2, 1}
                                      : AmountDigitPlace{};
    // What is left goes into the last column together: "1234567890123.45" has 16 characters, so
    // position 13 takes "12".
    return length > 14 ? AmountDigitPlace{0, length - 14} : AmountDigitPlace{};
}

QString DigitOfAmountText(int position, const QString &text)
{
    const AmountDigitPlace place = placeOf(position, text);
    if (place.length == 0)
        return {};
    return place.length == 1 ? characterAt(text, place.at) : text.mid(place.at, place.length);
}

} // namespace

QString AmountDigitAt(int position, double amount)
{
    return DigitOfAmountText(position, AmountText(amount));
}

QStringList AmountDigits(double amount)
{
    // Formatted once for all positions, while AmountDigitAt formats anew on each call.
    const QString text = AmountText(amount);
    QStringList digits;
    digits.reserve(AmountDigitColumnCount);
    for (int position = 0; position < AmountDigitColumnCount; ++position)
        digits << DigitOfAmountText(position, text);
    return digits;
}

std::array<AmountDigitPlace, AmountDigitColumnCount> AmountDigitPlaces(const QString &amountText)
{
    std::array<AmountDigitPlace, AmountDigitColumnCount> places;
    for (int position = 0; position < AmountDigitColumnCount; ++position)
        places[size_t(position)] = placeOf(position, amountText);
    return places;
}
