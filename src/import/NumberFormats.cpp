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
    Condition, // [<4.17], [=0], [>=10]: the condition that chooses the section
    Bracket,   // a colour, a locale or currency such as [$-804]: writes nothing here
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

// What a bracketed part says: an elapsed unit ([h], [mm], [ss]), a condition or something else.
Part BracketPart(QStringView content)
{
    if (!content.isEmpty() && (content[0] == u'<' || content[0] == u'>' || content[0] == u'='))
        return Part::Condition;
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
        if (part != Part::Text && part != Part::Bracket && part != Part::Condition)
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
using Section = NumberFormats::Section;
using Piece = NumberFormats::ElapsedPiece;
using Condition = NumberFormats::Condition;
using Op = Condition::Op;

// The first key of the formats of sections, that of the built-in "[h]:mm:ss"; where a format is
// only classed, it stands for any elapsed format.
constexpr Show FirstSectioned = NumberFormats::TimeOfDay + 1;

// A condition as a bracket writes it ("<4.17", ">=10", "<>0"); a limit that is no number counts
// as 0, as LibreOffice reads it.
Condition ConditionOf(QStringView content)
{
    static const struct {
        QLatin1StringView text;
        Op op;
    } operators[] = {
        {QLatin1StringView("<="), Op::LessOrEqual}, {QLatin1StringView(">="), Op::GreaterOrEqual},
        {QLatin1StringView("<>"), Op::NotEqual},    {QLatin1StringView("<"), Op::Less},
        {QLatin1StringView(">"), Op::Greater},      {QLatin1StringView("="), Op::Equal}};
    for (const auto &[text, op] : operators)
        if (content.startsWith(text)) {
            bool ok = false;
            const double limit = content.sliced(text.size()).trimmed().toDouble(&ok);
            return {op, ok ? limit : 0};
        }
    return {};
}

// Excel keeps a format code within 255 characters and a workbook within a few hundred formats;
// a format of sections past either reads by its first section (an elapsed time as "[h]:mm:ss"),
// so that what is kept for the formats stays small whatever a file holds.
constexpr qsizetype MaxSectionedCodeChars = 255;
constexpr qsizetype MaxSectionedFormats = 512;
const QString HoursMinutesSeconds = QStringLiteral("[h]:mm:ss");

// The sections of a format code as it is read. Each section's kind: an elapsed time when it has
// [h], [m] or [s]; else a date when it has a day, month, year, weekday or era; else a time of day
// when it has hours, minutes or seconds; else a number. A run of m is minutes after hours or
// before seconds, else a month. Each section also keeps its condition and what it writes as an
// elapsed section: units and fractions, and the rest as text.
class SectionsReader
{
  public:
    // What elapsed sections write is kept only of a code within the bound: a longer one reads
    // by its kinds alone.
    explicit SectionsReader(bool keepPieces) : keepPieces_(keepPieces)
    {
        read_.first().keepPieces = keepPieces;
    }

    void visit(Part part, qsizetype count, QStringView written)
    {
        Read &read = read_.last();
        switch (part) {
        case Part::SectionEnd:
            read.settleMonthOrMinutes(false);
            // Only the first four sections count: the rest are read into one spare, so that a
            // code of endless sections costs no memory.
            if (read_.size() < MaxReadSections)
                read_.push_back({});
            else
                read_.last() = Read{};
            read_.last().keepPieces = keepPieces_;
            return;
        case Part::Condition:
            if (read.condition.op == Op::None)
                read.condition = ConditionOf(written);
            return;
        case Part::TextSection:
            read.text = true;
            return;
        case Part::Bracket:
            return;
        case Part::Fraction:
            read.add({Piece::Kind::Fraction, false, Width(count), {}});
            return;
        case Part::Text:
            read.write(written);
            return;
        default:
            read.unit(part, count, written);
            return;
        }
    }

    NumberFormats::Sections take();

  private:
    static int Width(qsizetype count) { return int(std::min<qsizetype>(count, 3)); }

    struct Read {
        bool elapsed = false;
        bool date = false;
        bool time = false;
        bool text = false; // @: the section shows texts
        bool afterHours = false;
        bool pendingM = false; // an m run whose meaning the next unit tells
        Condition condition;
        bool keepPieces = true;
        QVector<Piece> pieces;

        void add(Piece piece)
        {
            if (keepPieces)
                pieces.push_back(std::move(piece));
        }
        void write(QStringView written)
        {
            if (!keepPieces)
                return;
            if (pieces.isEmpty() || pieces.constLast().kind != Piece::Kind::Text)
                pieces.push_back({Piece::Kind::Text, false, 1, {}});
            pieces.last().text += written;
        }
        void settleMonthOrMinutes(bool seconds)
        {
            if (pendingM)
                (seconds ? time : date) = true;
            pendingM = false;
        }
        void unit(Part part, qsizetype count, QStringView written);
        Section::Kind kind() const
        {
            if (elapsed)
                return Section::Kind::Elapsed;
            if (date)
                return Section::Kind::Date;
            return time ? Section::Kind::TimeOfDay : Section::Kind::Number;
        }
    };

    // Four sections, and one to read the rest into.
    static constexpr qsizetype MaxReadSections = 5;
    bool keepPieces_ = true;
    QVector<Read> read_{1};
};

void SectionsReader::Read::unit(Part part, qsizetype count, QStringView written)
{
    using Kind = Piece::Kind;
    const int width = Width(count);
    settleMonthOrMinutes(part == Part::Seconds || part == Part::TotalSeconds);
    switch (part) {
    case Part::MonthOrMinutes:
        if (count >= 3)
            date = true;
        else if (afterHours)
            time = true;
        else
            pendingM = true;
        add({Kind::Minutes, false, width, {}});
        break;
    case Part::Year:
    case Part::Day:
    case Part::Weekday:
    case Part::Era:
        date = true;
        write(written); // of no unit of elapsed time: written as it stands
        break;
    case Part::Hours:
    case Part::TotalHours:
        time = time || part == Part::Hours;
        elapsed = elapsed || part == Part::TotalHours;
        add({Kind::Hours, part == Part::TotalHours, width, {}});
        break;
    case Part::Seconds:
    case Part::TotalSeconds:
        time = time || part == Part::Seconds;
        elapsed = elapsed || part == Part::TotalSeconds;
        add({Kind::Seconds, part == Part::TotalSeconds, width, {}});
        break;
    case Part::TotalMinutes:
        elapsed = true;
        add({Kind::Minutes, true, width, {}});
        break;
    default:
        break;
    }
    afterHours = part == Part::Hours || part == Part::TotalHours;
}

// The numeric sections, as LibreOffice takes them: the first three; a fourth is for texts, and so
// is a last one with @ after the first. A condition counts on the first section, and on the second
// when the first has one; the sections without one are chosen by the sign: with two sections the
// first is for positive numbers and zero, with three for positive ones, the second for negative
// ones and the third for the rest. In a format with an elapsed section, a time of day writes what
// its units leave of a day, as the format writes it.
NumberFormats::Sections SectionsReader::take()
{
    read_.last().settleMonthOrMinutes(false);
    if (read_.size() > 4)
        read_.resize(4);
    if (read_.size() == 4 || (read_.size() > 1 && read_.constLast().text))
        read_.removeLast();
    NumberFormats::Sections format;
    format.first = read_.constFirst().condition;
    if (format.first.op != Op::None && read_.size() > 1)
        format.second = read_.at(1).condition;
    if (read_.size() >= 2 && format.first.op == Op::None)
        format.first = {Op::Greater, 0};
    if (read_.size() >= 3 && format.second.op == Op::None)
        format.second = {Op::Less, 0};
    if (format.first.op == Op::Greater && format.first.limit == 0 && format.second.op == Op::None)
        format.first.op = Op::GreaterOrEqual;
    bool anyElapsed = false;
    for (const Read &read : std::as_const(read_))
        anyElapsed = anyElapsed || read.kind() == Section::Kind::Elapsed;
    for (const Read &read : std::as_const(read_)) {
        Section section{read.kind(), {}};
        if (anyElapsed && section.kind == Section::Kind::TimeOfDay)
            section.kind = Section::Kind::Elapsed;
        if (section.kind == Section::Kind::Elapsed)
            section.pieces = read.pieces;
        format.sections.push_back(std::move(section));
    }
    return format;
}

NumberFormats::Sections SectionsOf(QStringView code)
{
    SectionsReader reader(code.size() <= MaxSectionedCodeChars);
    ReadFormatCode(code, [&](Part part, qsizetype count, QStringView written) {
        reader.visit(part, count, written);
    });
    return reader.take();
}

Show ShowOfKind(Section::Kind kind)
{
    switch (kind) {
    case Section::Kind::Date:
        return NumberFormats::Date;
    case Section::Kind::TimeOfDay:
        return NumberFormats::TimeOfDay;
    case Section::Kind::Elapsed:
        return FirstSectioned;
    default:
        return NumberFormats::General;
    }
}

// The plain key of a format whose every number reads alike: one that reads only numbers, or one
// of a single section without a condition that is no elapsed time. -1 for the others.
qint64 PlainShow(const NumberFormats::Sections &format)
{
    const auto isNumber = [](const Section &s) { return s.kind == Section::Kind::Number; };
    if (std::all_of(format.sections.cbegin(), format.sections.cend(), isNumber))
        return NumberFormats::General;
    const Section::Kind kind = format.sections.constFirst().kind;
    if (format.sections.size() == 1 && format.first.op == Op::None &&
        kind != Section::Kind::Elapsed)
        return ShowOfKind(kind);
    return -1;
}

QString Padded(qint64 number, int width)
{
    return QStringLiteral("%1").arg(number, width, 10, QLatin1Char('0'));
}

// An elapsed time written by the pieces of its section: rounded to the smallest part they write
// (a second or a fraction of it), each unit counted whole when bracketed, else as what the next
// larger unit leaves. A negative time is written with a minus in a first section only, as
// LibreOffice writes it; the other sections write their own sign, if any.
QString ElapsedText(double days, const QVector<Piece> &pieces, bool firstSection)
{
    using Kind = Piece::Kind;
    int fractionDigits = 0;
    for (const auto &piece : pieces)
        if (piece.kind == Kind::Fraction)
            fractionDigits = std::max(fractionDigits, piece.width);
    constexpr qint64 Scales[] = {1, 10, 100, 1000};
    const qint64 scale = Scales[fractionDigits];
    const double scaled = std::abs(days) * 86400.0 * double(scale);
    if (!std::isfinite(scaled) || scaled >= 9e15)
        return NumberCellText(days);
    const qint64 units = std::llround(scaled);
    const qint64 seconds = units / scale;
    QString text = days < 0 && firstSection ? QStringLiteral("-") : QString();
    for (const auto &piece : pieces) {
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

// A section of clock units only (no [h], [m] or [s]) writes a negative value as the time of day it
// falls on, as LibreOffice does ("h:mm" shows -1.5 as "12:00"); any other value is written as it
// is.
double ClockOfNegative(double days, const QVector<Piece> &pieces)
{
    const auto total = [](const Piece &p) { return p.total; };
    if (days >= 0 || std::any_of(pieces.cbegin(), pieces.cend(), total))
        return days;
    return days - std::floor(days);
}

// The text of a number shown as a number, a date or a time of day.
QString PlainText(double value, Show show, bool date1904)
{
    switch (show) {
    case NumberFormats::TimeOfDay:
        // A time alone on a day of its own, whichever day the date system counts from.
        if (value >= 0 && value < 1)
            return TimeOfDayCellText(value);
        [[fallthrough]];
    case NumberFormats::Date:
        return DateCellText(date1904 ? value + 1462 : value);
    default:
        return NumberCellText(value);
    }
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
    return id == 46 ? FirstSectioned : NumberFormats::General;
}

} // namespace

bool NumberFormats::Condition::holds(double value) const
{
    switch (op) {
    case Op::None:
        return true;
    case Op::Less:
        return value < limit;
    case Op::LessOrEqual:
        return value <= limit;
    case Op::Greater:
        return value > limit;
    case Op::GreaterOrEqual:
        return value >= limit;
    case Op::Equal:
        return value == limit;
    case Op::NotEqual:
        return value != limit;
    }
    return false;
}

qsizetype NumberFormats::Sections::indexOf(double value) const
{
    if (first.holds(value))
        return 0;
    return second.holds(value) ? 1 : 2;
}

// As LibreOffice tells a section that stands for negative numbers from one chosen by a limit.
bool NumberFormats::Sections::dropsSign(qsizetype index) const
{
    if (first.limit != 0 || second.limit != 0)
        return false;
    const Op a = first.op;
    const Op b = second.op;
    if (index == 0)
        return (a == Op::Less &&
                (b == Op::Greater || b == Op::Equal || b == Op::GreaterOrEqual || b == Op::None)) ||
               (a == Op::LessOrEqual && (b == Op::None || b == Op::Greater));
    if (index == 1)
        return (a == Op::GreaterOrEqual && b == Op::None) || (a == Op::Greater && b == Op::Less) ||
               (a == Op::None && b == Op::None);
    return false;
}

NumberFormats::NumberFormats()
{
    addSections(HoursMinutesSeconds, SectionsOf(HoursMinutesSeconds)); // built-in 46
}

NumberFormats::Show NumberFormats::addSections(const QString &code, const Sections &sections)
{
    if (const auto at = sectionedKeys_.constFind(code); at != sectionedKeys_.constEnd())
        return *at;
    if (code.size() > MaxSectionedCodeChars || sectioned_.size() >= MaxSectionedFormats) {
        const auto isElapsed = [](const Section &s) { return s.kind == Section::Kind::Elapsed; };
        return std::any_of(sections.sections.cbegin(), sections.sections.cend(), isElapsed)
                   ? FirstSectioned
                   : ShowOfKind(sections.sections.constFirst().kind);
    }
    const Show key = FirstSectioned + Show(sectioned_.size());
    sectioned_.push_back(sections);
    sectionedKeys_.insert(code, key);
    return key;
}

void NumberFormats::define(int id, const QString &code)
{
    const Sections sections = SectionsOf(code);
    const qint64 plain = PlainShow(sections);
    defined_.insert(id, plain >= 0 ? Show(plain) : addSections(code, sections));
}

NumberFormats::Show NumberFormats::showOf(int id) const
{
    const auto at = defined_.constFind(id);
    return at != defined_.constEnd() ? *at : BuiltInShow(id);
}

QString NumberFormats::text(double value, Show show, bool date1904) const
{
    if (show < FirstSectioned)
        return PlainText(value, show, date1904);
    const Sections &format = sectioned_.at(show - FirstSectioned);
    const qsizetype index = format.indexOf(value);
    // A section the code leaves out shows the number, as General does.
    if (index >= format.sections.size())
        return NumberCellText(value);
    const Section &section = format.sections.at(index);
    const double shown = value < 0 && format.dropsSign(index) ? -value : value;
    switch (section.kind) {
    case Section::Kind::Date:
        return PlainText(shown, Date, date1904);
    case Section::Kind::TimeOfDay:
        return PlainText(shown, TimeOfDay, date1904);
    case Section::Kind::Elapsed:
        return ElapsedText(ClockOfNegative(shown, section.pieces), section.pieces, index == 0);
    default:
        return NumberCellText(value); // a number reads as itself, its sign kept
    }
}
