/*
 * Builds display patterns from the number settings and writes numbers by such patterns.
 * FormatNumberByPattern splits a pattern into sections, scans the chosen one into tokens and
 * counts, rounds the value to that section's decimals and lets WriteSection merge digits and
 * tokens. Rounding comes before the final choice of section, because a value that rounds to zero
 * may need another one. The digits carry no sign, so the minus is put in front at the end.
 */
#include "common/DisplayFormats.h"

#include "common/DecimalText.h"
#include "common/Globals.h"

#include <QStringList>

#include <cmath>

// ---- Patterns by the function settings ----

namespace
{

QString PatternWithDecimals(int decimals, bool separators)
{
    const QString integerPart = separators ? QStringLiteral("#,##0") : QStringLiteral("0");
    if (decimals == 0)
        return integerPart;
    return integerPart + u'.' + QString(decimals, u'0');
}

} // namespace

QString DisplayFormatByDecimals(int kind)
{
    int decimals = 0;
    int separatorFlag = 0;
    int maxDecimals = 4;
    switch (kind) {
    case NumberKindQuantity:
        decimals = NumberDisplaySettings.point_qty;
        separatorFlag = NumberDisplaySettings.comma_qty;
        break;
    case NumberKindPrice:
        decimals = NumberDisplaySettings.point_price;
        separatorFlag = NumberDisplaySettings.comma_price;
        maxDecimals = 10;
        break;
    case NumberKindAmount:
        decimals = NumberDisplaySettings.point_amt;
        separatorFlag = NumberDisplaySettings.comma_amt;
        break;
    default:
        return QStringLiteral("0");
    }
    // Only the value 1 turns grouping on; any other setting leaves it off.
    const bool separators = separatorFlag == 1;
    if (decimals >= 0 && decimals <= maxDecimals)
        return PatternWithDecimals(decimals, separators);
    // A count outside the range means as many decimals as the value needs, up to the maximum: a
    // quantity setting of -1 with separators gives "#,##.####".
    const QString optionalDecimals(maxDecimals, u'#');
    return (separators ? QStringLiteral("#,##.") : QStringLiteral("#.")) + optionalDecimals;
}

QString FormatOneDecimal(double value)
{
    const double rounded = std::floor(value * 10 + 0.5) / 10;
    return QString::asprintf("%.1f", rounded == 0 ? 0.0 : rounded);
}

// ---- Formatting by a pattern ----

namespace
{

// One section of a pattern, scanned into its parts.
struct PatternSection {
    enum class Kind { Literal, Digit, Point };
    struct Token {
        Kind kind;
        QString text;      // literal text
        bool zero = false; // digit: "0" (always shown) rather than "#"
    };
    QVector<Token> tokens;
    int integerPlaceholders = 0;
    // Counted from the first "0" to the point, so "#,##0" asks for 1 digit and "0##" for 3.
    int minIntegerDigits = 0;
    // The place of the last "0" after the point: "0.0#0#" has 3 here and 4 as its maximum.
    int minDecimals = 0;
    int maxDecimals = 0;
    bool thousands = false;
    bool hasPoint = false;
};

// Cuts only at semicolons outside quotes, so "0;'a;b'" has two sections. The quote marks stay in
// the text because ScanSection needs them to recognise literals. The list has at least one
// section, even for an empty pattern.
QStringList SplitSections(const QString &pattern)
{
    QStringList sections{QString()};
    QChar quote;
    for (QChar c : pattern) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u';') {
            sections << QString();
            continue;
        }
        sections.last() += c;
    }
    return sections;
}

PatternSection ScanSection(const QString &text)
{
    PatternSection s;
    int firstIntegerZero = -1;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == u'\'' || c == u'"') {
            const int end = text.indexOf(c, i + 1);
            // A quote that is never closed runs to the end of the section.
            const int stop = end < 0 ? int(text.size()) : end;
            s.tokens.push_back({PatternSection::Kind::Literal, text.mid(i + 1, stop - i - 1)});
            // Stops on the closing quote, which the loop's own step then passes.
            i = stop;
        } else if (c == u'0' || c == u'#') {
            s.tokens.push_back({PatternSection::Kind::Digit, {}, c == u'0'});
            if (!s.hasPoint) {
                if (c == u'0' && firstIntegerZero < 0)
                    firstIntegerZero = s.integerPlaceholders;
                ++s.integerPlaceholders;
            } else {
                ++s.maxDecimals;
                if (c == u'0')
                    s.minDecimals = s.maxDecimals;
            }
        } else if (c == u'.' && !s.hasPoint) {
            s.hasPoint = true;
            s.tokens.push_back({PatternSection::Kind::Point, {}});
        } else if (c == u',' && !s.hasPoint) {
            // The comma leaves no token: its position does not matter, only that it stands before
            // the point. After the point it is a literal.
            s.thousands = true;
        } else {
            s.tokens.push_back({PatternSection::Kind::Literal, QString(c)});
        }
    }
    if (firstIntegerZero >= 0)
        s.minIntegerDigits = s.integerPlaceholders - firstIntegerZero;
    return s;
}

// Takes the digits by value because it trims and pads them. The integer digits are aligned to the
// right of the placeholders, so literals between them keep their places: 1234 under "00-00" gives
// "12-34".
QString WriteSection(const PatternSection &s, DecimalDigits d)
{
    // Trimming stops at the last "0" placeholder: 2.5 under "0.00##" is rounded to "5000" and
    // keeps "50".
    while (d.fraction.size() > s.minDecimals && d.fraction.endsWith(u'0'))
        d.fraction.chop(1);
    QString integer = d.integer;
    if (integer.size() < s.minIntegerDigits)
        integer.prepend(QString(s.minIntegerDigits - integer.size(), u'0'));

    QString out;
    const int length = int(integer.size());
    auto writeIntegerDigit = [&](int index) {
        out += integer[index];
        if (s.thousands && SeparatorFollowsDigit(index, length))
            out += u',';
    };
    int integerSeen = 0;
    int decimalSeen = 0;
    bool afterPoint = false;
    for (const auto &token : s.tokens) {
        switch (token.kind) {
        case PatternSection::Kind::Literal:
            out += token.text;
            break;
        case PatternSection::Kind::Point:
            afterPoint = true;
            if (!d.fraction.isEmpty())
                out += u'.';
            break;
        case PatternSection::Kind::Digit:
            if (afterPoint) {
                if (decimalSeen < d.fraction.size())
                    out += d.fraction[decimalSeen];
                ++decimalSeen;
                break;
            }
            // 1234567 under "#,##0" has 7 digits for 4 placeholders, so the first placeholder
            // writes the 3 extra digits and then its own.
            if (integerSeen == 0) // digits beyond the placeholders go in front
                for (int i = 0; i < length - s.integerPlaceholders; ++i)
                    writeIntegerDigit(i);
            // Negative while there are more placeholders than digits: 5 under "#,##0" starts at
            // -3, and only the fourth placeholder writes.
            const int index = length - s.integerPlaceholders + integerSeen;
            if (index >= 0)
                writeIntegerDigit(index);
            ++integerSeen;
            break;
        }
    }
    return out;
}

} // namespace

QString FormatNumberByPattern(double value, const QString &pattern)
{
    if (std::isnan(value))
        return QStringLiteral("NAN");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-INF") : QStringLiteral("INF");
    // The comparison also holds for negative zero, which is thus written without its sign.
    if (pattern.isEmpty())
        return QString::number(value == 0 ? 0.0 : value, 'g', 15);

    const QStringList sections = SplitSections(pattern);
    const bool negative = value < 0;
    // An empty second section, as in "0;;'none'", counts as missing, so the first one serves with
    // a minus.
    int index = negative && sections.size() > 1 && !sections[1].isEmpty() ? 1 : 0;
    PatternSection section = ScanSection(sections[index]);
    DecimalDigits digits = RoundToDecimals(value, section.maxDecimals);
    if (digits.isZero()) {
        if (sections.size() > 2 && !sections[2].isEmpty()) {
            index = 2;
            section = ScanSection(sections[2]);
            // The zero section gets a true zero and not the value: 0.004 under "0.00;;0.000" gives
            // "0.000". Its own decimals count, so the digits are made anew.
            digits = RoundToDecimals(0, section.maxDecimals);
        } else if (index == 1) {
            // Without a zero section, a negative value that rounds to zero leaves the negative
            // section: -0.004 under "0.00;(0.00)" gives "0.00" and not "(0.00)".
            index = 0;
            section = ScanSection(sections[0]);
            digits = RoundToDecimals(0, section.maxDecimals);
        }
    }
    // A negative section shows the sign in its own way, so -5 under "0;(0)" gives "(5)" with no
    // minus added.
    const bool writeMinus = negative && index == 0 && !digits.isZero();
    return (writeMinus ? QStringLiteral("-") : QString()) + WriteSection(section, digits);
}
