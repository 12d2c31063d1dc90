#include "import/NumberFormats.h"

#include <algorithm>
#include <cmath>

#include "import/WorkbookReader.h"

namespace
{

// The pieces a format code is read into. Letters outside quotes, escapes and brackets come in
// runs of one letter; a run of m is a month or minutes, which only its neighbours tell.
enum class Part {
    Text,
    Year,
    MonthOrMinutes,
    Day,
    Weekday, // aaa, aaaa: the day of the week of East Asian formats
    Era,     // g, e: the era and the year within it
    Hours,
    Seconds,
    TotalHours, // [h], [m], [s]: elapsed times
    TotalMinutes,
    TotalSeconds,
    Fraction,    // the zeros after the seconds' decimal point
    TextSection, // @: the section shows a text
    SectionEnd,
    Bracket, // a colour, a condition, a locale or currency such as [$-804]: writes nothing here
};

constexpr qsizetype MissingIndex = -1;

char16_t LowerAscii(QChar c)
{
    const char16_t u = c.unicode();
    return u >= u'A' && u <= u'Z' ? char16_t(u + 32) : u;
}

bool StartsWithWord(QStringView code, qsizetype at, QLatin1StringView word)
{
    return code.sliced(at).startsWith(word, Qt::CaseInsensitive);
}

qsizetype RunLength(QStringView code, qsizetype at)
{
    const char16_t letter = LowerAscii(code[at]);
    qsizetype end = at + 1;
    while (end < code.size() && LowerAscii(code[end]) == letter)
        ++end;
    return end - at;
}

// What a bracketed part says: an elapsed unit ([h], [mm], [ss]) or something else.
Part BracketPart(QStringView content)
{
    if (content.isEmpty() || RunLength(content, 0) != content.size())
        return Part::Bracket;
    switch (LowerAscii(content[0])) {
    case u'h':
        return Part::TotalHours;
    case u'm':
        return Part::TotalMinutes;
    case u's':
        return Part::TotalSeconds;
    default:
        return Part::Bracket;
    }
}

Part LetterPart(char16_t letter, qsizetype run)
{
    switch (letter) {
    case u'y':
        return Part::Year;
    case u'm':
        return Part::MonthOrMinutes;
    case u'd':
        return Part::Day;
    case u'h':
        return Part::Hours;
    case u's':
        return Part::Seconds;
    case u'g':
    case u'e':
        return Part::Era;
    case u'a':
        return run >= 3 ? Part::Weekday : Part::Text;
    default:
        return Part::Text;
    }
}

// Reads a format code from start to end, handing each piece to `visit(part, count, text)`:
// the count of letters in a run (of zeros in a fraction) and the piece's source, or for a
// literal the text it writes.
template <class Visit> void ReadFormatCode(QStringView code, Visit &&visit)
{
    const qsizetype n = code.size();
    Part last = Part::Text;
    const auto pass = [&](Part part, qsizetype count, QStringView text) {
        visit(part, count, text);
        if (part != Part::Text && part != Part::Bracket)
            last = part;
    };
    qsizetype i = 0;
    while (i < n) {
        const QChar c = code[i];
        const char16_t letter = LowerAscii(c);
        if (c == u'"') {
            qsizetype end = code.indexOf(u'"', i + 1);
            end = end == MissingIndex ? n : end;
            pass(Part::Text, 1, code.sliced(i + 1, end - i - 1));
            i = end + 1;
        } else if (c == u'\\' || c == u'_' || c == u'*') {
            // An escaped character, the room of a character, a fill character.
            if (c == u'\\' && i + 1 < n)
                pass(Part::Text, 1, code.sliced(i + 1, 1));
            else if (c == u'_')
                pass(Part::Text, 1, u" ");
            i += 2;
        } else if (c == u'[') {
            qsizetype end = code.indexOf(u']', i + 1);
            end = end == MissingIndex ? n : end;
            const QStringView content = code.sliced(i + 1, end - i - 1);
            pass(BracketPart(content), content.size(), content);
            i = end + 1;
        } else if (c == u';') {
            pass(Part::SectionEnd, 1, {});
            ++i;
        } else if (c == u'@') {
            pass(Part::TextSection, 1, {});
            ++i;
        } else if (c == u'.' && i + 1 < n && code[i + 1] == u'0' &&
                   (last == Part::Seconds || last == Part::TotalSeconds)) {
            const qsizetype zeros = RunLength(code, i + 1);
            pass(Part::Fraction, zeros, code.sliced(i, zeros + 1));
            i += zeros + 1;
        } else if (StartsWithWord(code, i, QLatin1StringView("General"))) {
            i += 7;
        } else if (letter == u'g' && i + 1 < n && code[i + 1] == u'/') {
            i += 2; // "G/通用格式" and the like: General in East Asian versions
        } else if (letter == u'e' && i + 1 < n && (code[i + 1] == u'+' || code[i + 1] == u'-')) {
            pass(Part::Text, 2, code.sliced(i, 2)); // the exponent of a scientific format
            i += 2;
        } else if (StartsWithWord(code, i, QLatin1StringView("AM/PM")) ||
                   StartsWithWord(code, i, QLatin1StringView("A/P"))) {
            const qsizetype length = LowerAscii(code[i + 1]) == u'm' ? 5 : 3;
            pass(Part::Text, length, code.sliced(i, length));
            i += length;
        } else if (letter >= u'a' && letter <= u'z') {
            const qsizetype run = RunLength(code, i);
            pass(LetterPart(letter, run), run, code.sliced(i, run));
            i += run;
        } else {
            pass(Part::Text, 1, code.sliced(i, 1));
            ++i;
        }
    }
}

using Show = NumberFormats::Show;
// The first key of the elapsed formats, that of the built-in "[h]:mm:ss"; where a format is only
// classed, it stands for any elapsed format.
constexpr Show FirstElapsed = NumberFormats::TimeOfDay + 1;

// What a code shows: an elapsed time when it has [h], [m] or [s]; else a date when any section
// has a day, month, year, weekday or era; else a time of day when it has hours, minutes or
// seconds. A run of m is minutes after hours or before seconds, else a month.
Show ShowOfCode(QStringView code)
{
    bool elapsed = false;
    bool date = false;
    bool time = false;
    bool afterHours = false;
    bool pendingM = false; // an m run whose meaning the next unit tells
    ReadFormatCode(code, [&](Part part, qsizetype count, QStringView) {
        if (part == Part::Text || part == Part::Bracket || part == Part::Fraction ||
            part == Part::TextSection)
            return;
        const bool seconds = part == Part::Seconds || part == Part::TotalSeconds;
        if (pendingM) {
            (seconds ? time : date) = true;
            pendingM = false;
        }
        switch (part) {
        case Part::MonthOrMinutes:
            if (count >= 3)
                date = true;
            else if (afterHours)
                time = true;
            else
                pendingM = true;
            break;
        case Part::Year:
        case Part::Day:
        case Part::Weekday:
        case Part::Era:
            date = true;
            break;
        case Part::Hours:
        case Part::Seconds:
            time = true;
            break;
        case Part::TotalHours:
        case Part::TotalMinutes:
        case Part::TotalSeconds:
            elapsed = true;
            break;
        default:
            break;
        }
        afterHours = part == Part::Hours || part == Part::TotalHours;
    });
    date = date || pendingM;
    if (elapsed)
        return FirstElapsed;
    if (date)
        return NumberFormats::Date;
    return time ? NumberFormats::TimeOfDay : NumberFormats::General;
}

// Excel keeps a format code within 255 characters and a workbook within a few hundred formats;
// an elapsed format past either is shown as "[h]:mm:ss", so that what is kept for the formats
// stays small whatever a file holds.
constexpr qsizetype MaxElapsedCodeChars = 255;
constexpr qsizetype MaxElapsedFormats = 512;
const QString HoursMinutesSeconds = QStringLiteral("[h]:mm:ss");

// The numeric sections of an elapsed format (a text section, with @, is left out), each as
// the pieces it writes: units and fractions, and the rest as text.
NumberFormats::ElapsedSections ElapsedSectionsOf(QStringView code)
{
    using Piece = NumberFormats::ElapsedPiece;
    using Kind = Piece::Kind;
    NumberFormats::ElapsedSections sections(1);
    bool textSection = false;
    const auto text = [&](QStringView written) {
        QVector<Piece> &pieces = sections.last();
        if (pieces.isEmpty() || pieces.constLast().kind != Kind::Text)
            pieces.push_back({Kind::Text, false, 1, {}});
        pieces.last().text += written;
    };
    ReadFormatCode(code, [&](Part part, qsizetype count, QStringView written) {
        const int width = int(std::min<qsizetype>(count, 3));
        switch (part) {
        case Part::SectionEnd:
            if (textSection)
                sections.last().clear();
            else
                sections.push_back({});
            textSection = false;
            break;
        case Part::TextSection:
            textSection = true;
            break;
        case Part::Hours:
        case Part::TotalHours:
            sections.last().push_back({Kind::Hours, part == Part::TotalHours, width, {}});
            break;
        case Part::MonthOrMinutes:
        case Part::TotalMinutes:
            sections.last().push_back({Kind::Minutes, part == Part::TotalMinutes, width, {}});
            break;
        case Part::Seconds:
        case Part::TotalSeconds:
            sections.last().push_back({Kind::Seconds, part == Part::TotalSeconds, width, {}});
            break;
        case Part::Fraction:
            sections.last().push_back({Kind::Fraction, false, width, {}});
            break;
        case Part::Bracket:
            break;
        default:
            text(written); // literals, and letters of no unit as they stand
            break;
        }
    });
    if (textSection)
        sections.removeLast();
    if (sections.isEmpty())
        sections.push_back({});
    return sections;
}

QString Padded(qint64 number, int width)
{
    return QStringLiteral("%1").arg(number, width, 10, QLatin1Char('0'));
}

// An elapsed time written by its format: rounded to the smallest part the format writes (a
// second or a fraction of it), each unit counted whole when bracketed, else as what the next
// larger unit leaves.
QString ElapsedText(double days, const NumberFormats::ElapsedSections &sections)
{
    using Kind = NumberFormats::ElapsedPiece::Kind;
    const bool negative = days < 0;
    const QVector<NumberFormats::ElapsedPiece> *pieces = &sections.at(0);
    bool sign = negative;
    if (negative && sections.size() >= 2) {
        pieces = &sections.at(1); // the section writes its own sign, if any
        sign = false;
    } else if (days == 0 && sections.size() >= 3) {
        pieces = &sections.at(2);
    }
    int fractionDigits = 0;
    for (const auto &piece : *pieces)
        if (piece.kind == Kind::Fraction)
            fractionDigits = std::max(fractionDigits, piece.width);
    constexpr qint64 Scales[] = {1, 10, 100, 1000};
    const qint64 scale = Scales[fractionDigits];
    const double scaled = std::abs(days) * 86400.0 * double(scale);
    if (!std::isfinite(scaled) || scaled >= 9e15)
        return NumberCellText(days);
    const qint64 units = std::llround(scaled);
    const qint64 seconds = units / scale;
    QString text = sign ? QStringLiteral("-") : QString();
    for (const auto &piece : *pieces) {
        switch (piece.kind) {
        case Kind::Text:
            text += piece.text;
            break;
        case Kind::Hours:
            text += Padded(piece.total ? seconds / 3600 : seconds / 3600 % 24, piece.width);
            break;
        case Kind::Minutes:
            text += Padded(piece.total ? seconds / 60 : seconds / 60 % 60, piece.width);
            break;
        case Kind::Seconds:
            text += Padded(piece.total ? seconds : seconds % 60, piece.width);
            break;
        case Kind::Fraction: {
            qint64 fraction = units % scale;
            for (int d = piece.width; d < fractionDigits; ++d)
                fraction /= 10;
            text += u'.' + Padded(fraction, piece.width);
            break;
        }
        }
    }
    return text;
}

// The built-in formats that show dates and times, as the Chinese versions of the spreadsheet
// programs define them (ids 27 to 36 and 50 to 58 differ between East Asian languages; in
// Chinese 32 to 35, 55 and 56 are times of day). Id 46 is "[h]:mm:ss".
Show BuiltInShow(int id)
{
    if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 31) || id == 36 ||
        (id >= 50 && id <= 54) || id == 57 || id == 58)
        return NumberFormats::Date;
    if ((id >= 18 && id <= 21) || (id >= 32 && id <= 35) || id == 45 || id == 47 || id == 55 ||
        id == 56)
        return NumberFormats::TimeOfDay;
    return id == 46 ? FirstElapsed : NumberFormats::General;
}

} // namespace

NumberFormats::NumberFormats()
{
    addElapsed(HoursMinutesSeconds); // the built-in format 46, key FirstElapsed
}

NumberFormats::Show NumberFormats::addElapsed(const QString &code)
{
    if (const auto at = elapsedKeys_.constFind(code); at != elapsedKeys_.constEnd())
        return *at;
    if (code.size() > MaxElapsedCodeChars || elapsed_.size() >= MaxElapsedFormats)
        return FirstElapsed;
    const Show key = FirstElapsed + Show(elapsed_.size());
    elapsed_.push_back(ElapsedSectionsOf(code));
    elapsedKeys_.insert(code, key);
    return key;
}

void NumberFormats::define(int id, const QString &code)
{
    const Show show = ShowOfCode(code);
    defined_.insert(id, show == FirstElapsed ? addElapsed(code) : show);
}

NumberFormats::Show NumberFormats::showOf(int id) const
{
    const auto at = defined_.constFind(id);
    return at != defined_.constEnd() ? *at : BuiltInShow(id);
}

QString NumberFormats::text(double value, Show show, bool date1904) const
{
    switch (show) {
    case General:
        return NumberCellText(value);
    case TimeOfDay:
        // A time alone on a day of its own, whichever day the date system counts from.
        if (value >= 0 && value < 1)
            return TimeOfDayCellText(value);
        [[fallthrough]];
    case Date:
        return DateCellText(date1904 ? value + 1462 : value);
    default:
        return ElapsedText(value, elapsed_.at(show - FirstElapsed));
    }
}
