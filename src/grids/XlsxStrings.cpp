#include "grids/XlsxStrings.h"

namespace
{

int HexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    const char16_t lower = u | 0x20;
    return lower >= u'a' && lower <= u'f' ? lower - u'a' + 10 : -1;
}

// The UTF-16 unit of the escape "_xHHHH_" (hex digits in either case) at `at`; -1 when none
// starts there.
int XlsxEscapeAt(QStringView text, qsizetype at)
{
    if (at + 6 >= text.size() || text[at] != u'_' || text[at + 1] != u'x' || text[at + 6] != u'_')
        return -1;
    int unit = 0;
    for (qsizetype k = at + 2; k < at + 6; ++k) {
        const int digit = HexDigit(text[k]);
        if (digit < 0)
            return -1;
        unit = unit * 16 + digit;
    }
    return unit;
}

} // namespace

QString DecodeXlsxEscapes(QString text)
{
    const qsizetype first = text.indexOf(u"_x");
    if (first < 0)
        return text;
    // Each escape of seven units becomes one, so the text is decoded where it stands.
    qsizetype out = first;
    for (qsizetype i = first; i < text.size();) {
        const int unit = XlsxEscapeAt(text, i);
        if (unit >= 0) {
            text[out++] = QChar(char16_t(unit));
            i += 7;
        } else {
            text[out++] = text.at(i++);
        }
    }
    text.truncate(out);
    return text;
}

QByteArray XlsxWriterText(const QString &text)
{
    if (!text.contains(u"_x"))
        return text.toUtf8();
    QString escaped;
    escaped.reserve(text.size() + 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (XlsxEscapeAt(text, i) >= 0)
            escaped += QStringLiteral("_x005F_"); // the underscore, then the rest as it is
        else
            escaped += text.at(i);
    }
    return escaped.toUtf8();
}
