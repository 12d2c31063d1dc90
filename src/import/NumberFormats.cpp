#include "import/NumberFormats.h"

#include <algorithm>
#include <cmath>

#include "import/WorkbookReader.h"
#include "import/WorkbookReaderInternal.h"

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
    AmPm,        // AM/PM, A/P: the half of the day, the hours counted to 12
    ChineseAmPm, // 上午/下午: the same in the time formats of the Chinese versions
    Digit,       // 0, #, ?, General: a place for the digits of a number
    TextSection, // @: the section shows a text
    SectionEnd,
    Condition, // [<4.17], [=0], [>=10]: the condition that chooses the section
    Bracket,   // a colour, a locale or currency such as [$-804]: writes nothing here
};

constexpr qsizetype MissingIndex = -1;
constexpr QStringView ChineseHalfDay = u"上午/下午";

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
        if (part != Part::Text && part != Part::Bracket && part != Part::Condition &&
            part != Part::AmPm && part != Part::ChineseAmPm && part != Part::Digit)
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
            pass(Part::Digit, 1, {});
            i += 7;
        } else if (letter == u'g' && i + 1 < n && code[i + 1] == u'/') {
            pass(Part::Digit, 1, {}); // "G/通用格式" and the like: General in East Asian versions
            i += 2;
        } else if (letter == u'e' && i + 1 < n && (code[i + 1] == u'+' || code[i + 1] == u'-')) {
            pass(Part::Text, 2, code.sliced(i, 2)); // the exponent of a scientific format
            i += 2;
        } else if (StartsWithWord(code, i, QLatin1StringView("AM/PM")) ||
                   StartsWithWord(code, i, QLatin1StringView("A/P"))) {
            const qsizetype length = LowerAscii(code[i + 1]) == u'm' ? 5 : 3;
            pass(Part::AmPm, length, code.sliced(i, length));
            i += length;
        } else if (code.sliced(i).startsWith(ChineseHalfDay)) {
            pass(Part::ChineseAmPm, ChineseHalfDay.size(), code.sliced(i, ChineseHalfDay.size()));
            i += ChineseHalfDay.size();
        } else if (c == u'0' || c == u'#' || c == u'?') {
            pass(Part::Digit, 1, code.sliced(i, 1));
            ++i;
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

// The first key of the formats of sections, that of the built-in "[h]:mm:ss".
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

const QString HoursMinutesSeconds = QStringLiteral("[h]:mm:ss");

// A number's text longer than a cell holds: no spreadsheet writes a format that shows one.
[[noreturn]] void RaiseTextTooLong()
{
    RaiseDamagedWorkbook(QStringLiteral("数字格式写出的单元格文字过长"));
}

// What a section writes, in one string (Section::written): its texts as they stand, and for each
// unit a character of the private use area, U+F800 plus the unit's kind, total flag and width.
// A character of a text that falls in the marked range is written after EscapeMark.
constexpr char16_t UnitMark = 0xF800;
constexpr char16_t EscapeMark = 0xF8FF;

bool IsMarked(char16_t c)
{
    return c >= UnitMark && c <= EscapeMark;
}

QChar MarkOf(const Piece &piece)
{
    return QChar(char16_t(UnitMark + (int(piece.kind) << 3) + (piece.total ? 4 : 0) +
                          std::clamp(piece.width, 1, 3)));
}

Piece PieceOf(char16_t mark)
{
    const int bits = mark - UnitMark;
    return {Piece::Kind(bits >> 3), (bits & 4) != 0, bits & 3};
}

void AppendText(QString &written, QStringView text)
{
    for (const QChar c : text) {
        if (IsMarked(c.unicode()))
            written += QChar(EscapeMark);
        written += c;
    }
}

// Walks what a section writes, handing `text(view)` each stretch of text and `unit(piece)` each
// unit, in their order.
template <class Text, class Unit> void WalkWritten(QStringView written, Text &&text, Unit &&unit)
{
    qsizetype run = 0; // where the text not yet handed on starts
    for (qsizetype i = 0; i < written.size(); ++i) {
        const char16_t c = written[i].unicode();
        if (!IsMarked(c))
            continue;
        if (i > run)
            text(written.sliced(run, i - run));
        if (c == EscapeMark) {
            run = ++i; // the escaped character starts the next stretch
            continue;
        }
        unit(PieceOf(c));
        run = i + 1;
    }
    if (run < written.size())
        text(written.sliced(run));
}

// The sections of a format code as it is read. Each section's kind: an elapsed time when it has
// [h], [m] or [s]; else a date when it has a day, month, year, weekday or era; else a time of day
// when it has hours, minutes or seconds; else a number. A run of m is minutes after hours or
// before seconds, else a month. Each section also keeps its condition and what it writes as an
// elapsed section: units and fractions, and the rest as text.
class SectionsReader
{
  public:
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
            read.add({Piece::Kind::Fraction, false, Width(count)});
            return;
        case Part::Text:
            read.write(written);
            return;
        case Part::Digit:
            read.digits = true;
            read.write(written);
            return;
        case Part::AmPm:
            read.halfDay = true;
            read.add({count == 5 ? Piece::Kind::AmPm : Piece::Kind::AP, false, 1});
            return;
        case Part::ChineseAmPm:
            read.halfDay = true;
            read.add({Piece::Kind::ChineseAmPm, false, 1});
            return;
        default:
            read.unit(part, count, written);
            return;
        }
    }

    NumberFormats::Sections take();

  private:
    // Whether the conditions stand where LibreOffice reads them: on the first section, and on
    // the second after a first with one.
    bool conditionsInPlace() const;
    static Section ElapsedSection(const QString &written);

    static int Width(qsizetype count) { return int(std::min<qsizetype>(count, 3)); }

    struct Read {
        bool elapsed = false;
        bool date = false;
        bool time = false;
        bool text = false;    // @: the section shows texts
        bool digits = false;  // 0, #, ?, General: the section writes a number
        bool halfDay = false; // AM/PM, A/P
        bool afterHours = false;
        bool pendingM = false; // an m run whose meaning the next unit tells
        Condition condition;
        QString written; // what the section writes, as Section::written keeps it

        void add(const Piece &piece) { written += MarkOf(piece); }
        void write(QStringView text) { AppendText(written, text); }
        void settleMonthOrMinutes(bool seconds)
        {
            if (pendingM)
                (seconds ? time : date) = true;
            pendingM = false;
        }
        void unit(Part part, qsizetype count, QStringView written);
        // AM/PM alone makes a time, as it does for LibreOffice, unless the section writes digits.
        Section::Kind kind() const
        {
            if (elapsed)
                return Section::Kind::Elapsed;
            if (date)
                return Section::Kind::Date;
            return time || (halfDay && !digits) ? Section::Kind::TimeOfDay : Section::Kind::Number;
        }
        // Text alone: no unit, no digit, no @.
        bool literal() const { return kind() == Section::Kind::Number && !digits && !text; }
        // What a section of text alone writes: its pieces are all texts.
        QString writtenText() const
        {
            QString text;
            WalkWritten(
                written, [&](QStringView stretch) { text += stretch; }, [](const Piece &) {});
            return text;
        }
    };

    // Four sections, and one to read the rest into.
    static constexpr qsizetype MaxReadSections = 5;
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
        add({Kind::Minutes, false, width});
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
        add({Kind::Hours, part == Part::TotalHours, width});
        break;
    case Part::Seconds:
    case Part::TotalSeconds:
        time = time || part == Part::Seconds;
        elapsed = elapsed || part == Part::TotalSeconds;
        add({Kind::Seconds, part == Part::TotalSeconds, width});
        break;
    case Part::TotalMinutes:
        elapsed = true;
        add({Kind::Minutes, true, width});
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
// ones and the third for the rest. A condition anywhere else makes a code LibreOffice cannot read,
// whose numbers it shows as General does. In a format with an elapsed section, a time of day writes
// what its units leave of a day, as the format writes it. In a format of dates or times, a section
// of text alone writes its text.
NumberFormats::Sections SectionsReader::take()
{
    read_.last().settleMonthOrMinutes(false);
    if (!conditionsInPlace())
        return {{Section{}}, {}, {}};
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
    const auto isDateOrTime = [](const Read &read) { return read.kind() != Section::Kind::Number; };
    const bool anyDateOrTime = std::any_of(read_.cbegin(), read_.cend(), isDateOrTime);
    for (const Read &read : std::as_const(read_)) {
        Section section;
        section.kind = read.kind();
        if (anyElapsed && section.kind == Section::Kind::TimeOfDay)
            section.kind = Section::Kind::Elapsed;
        if (section.kind == Section::Kind::Elapsed)
            section = ElapsedSection(read.written);
        if (anyDateOrTime && read.literal()) {
            section.kind = Section::Kind::Literal;
            section.written = read.writtenText();
            section.written.squeeze();
        }
        format.sections.push_back(std::move(section));
    }
    return format;
}

// An elapsed section of what it writes, with what its units tell of it.
Section SectionsReader::ElapsedSection(const QString &written)
{
    using Kind = Piece::Kind;
    Section section;
    section.kind = Section::Kind::Elapsed;
    section.written = written;
    section.written.squeeze();
    WalkWritten(
        written, [](QStringView) {},
        [&](const Piece &piece) {
            if (piece.kind == Kind::Fraction)
                section.fractionDigits = quint8(std::max(int(section.fractionDigits), piece.width));
            section.clock = section.clock && !piece.total;
            section.countsHours = section.countsHours || (piece.total && piece.kind == Kind::Hours);
            section.halfDay = section.halfDay || piece.kind == Kind::AmPm ||
                              piece.kind == Kind::AP || piece.kind == Kind::ChineseAmPm;
        });
    return section;
}

bool SectionsReader::conditionsInPlace() const
{
    for (qsizetype i = 1; i < read_.size(); ++i)
        if (read_.at(i).condition.op != Op::None &&
            (i > 1 || read_.constFirst().condition.op == Op::None))
            return false;
    return true;
}

NumberFormats::Sections SectionsOf(QStringView code)
{
    SectionsReader reader;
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

// A time as a section counts it: whole seconds (what a day holds on a clock, all of them for an
// elapsed time) and the fraction of a second in units of the finest fraction the section writes.
struct SplitTime {
    qint64 seconds = 0;
    qint64 fraction = 0;
};

double RoundedTo(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale;
}

// The largest whole number not above the value read to 15 significant digits, as the spreadsheets
// compare numbers: 2.9999999999999996 is on the third day.
double ApproxFloor(double value)
{
    if (value == 0)
        return 0;
    const int magnitude = int(std::floor(std::log10(std::abs(value))));
    return std::floor(RoundedTo(value, std::clamp(14 - magnitude, -300, 300)));
}

// A clock reads the time of day the value falls on, a negative value too, as LibreOffice and the
// program's own time of day read it: rounded to the nanosecond (to fewer digits as the date part
// takes more of a double's), then cut, never rounded, to the second, so that 5:51:59.96 is 5:51
// and 23:59:59.99 stays on its day. A fraction of a second is rounded unless that reaches the next
// second, and cut then.
SplitTime ClockTime(double days, qint64 scale)
{
    const double ofDay = days - ApproxFloor(days);
    if (!(ofDay > 0 && ofDay < 1))
        return {};
    const double raw = ofDay * 86400.0;
    const double magnitude = std::abs(days);
    const int decimals =
        magnitude < 1 ? 9 : std::clamp(10 - int(std::ceil(std::log10(magnitude))), 2, 9);
    double seconds = RoundedTo(raw, decimals);
    if (seconds >= 86400.0)
        seconds = raw; // just short of midnight: the day's last second
    const double whole = std::floor(seconds);
    const double part = (seconds - whole) * double(scale);
    qint64 fraction = std::llround(part);
    if (fraction >= scale)
        fraction = std::min(qint64(part), scale - 1);
    return {qint64(whole), fraction};
}

// An elapsed time is rounded to the smallest part its section writes, a second or a fraction.
SplitTime ElapsedTime(double days, qint64 scale)
{
    const qint64 units = std::llround(std::abs(days) * 86400.0 * double(scale));
    return {units / scale, units % scale};
}

// The hours of a section with AM/PM, counted to 12 as LibreOffice counts them: 0 is 12, and
// 13 and above lose 12 once (an elapsed 42 hours read "30:00 PM").
qint64 TwelveHours(qint64 hours)
{
    return hours == 0 ? 12 : hours > 12 ? hours - 12 : hours;
}

// A time written by the pieces of its section. A section of clock units only (no [h], [m] or [s])
// reads the time of day (ClockTime: "h:mm" shows -1.5 as "12:00"); an elapsed one counts each
// bracketed unit whole, the others as what the next larger unit leaves. A negative elapsed time
// is written with a minus in a first section only, as LibreOffice writes it, and not where it
// rounds to nothing; the other sections write their own sign, if any. With AM/PM (上午/下午) the
// half of the day is that of the clock's hour, of the elapsed hours when [h] counts them, else the
// morning.
QString ElapsedText(double days, const Section &section, bool firstSection)
{
    using Kind = Piece::Kind;
    constexpr qint64 Scales[] = {1, 10, 100, 1000};
    const bool clock = section.clock;
    const qint64 scale = Scales[section.fractionDigits];
    const double scaled = std::abs(days) * 86400.0 * double(scale);
    if (!std::isfinite(scaled) || (!clock && scaled >= 9e15))
        return NumberCellText(days);
    const SplitTime time = clock ? ClockTime(days, scale) : ElapsedTime(days, scale);
    const qint64 seconds = time.seconds;
    const bool morning = !(clock || section.countsHours) || seconds / 3600 < 12;
    const bool minus = !clock && days < 0 && firstSection && (seconds != 0 || time.fraction != 0);
    QString text = minus ? QStringLiteral("-") : QString();
    const auto writeUnit = [&](const Piece &piece) {
        switch (piece.kind) {
        case Kind::Hours: {
            const qint64 hours = piece.total ? seconds / 3600 : seconds / 3600 % 24;
            text += Padded(section.halfDay ? TwelveHours(hours) : hours, piece.width);
            break;
        }
        case Kind::Minutes:
            text += Padded(piece.total ? seconds / 60 : seconds / 60 % 60, piece.width);
            break;
        case Kind::Seconds:
            text += Padded(piece.total ? seconds : seconds % 60, piece.width);
            break;
        case Kind::Fraction: {
            qint64 fraction = time.fraction;
            for (int d = piece.width; d < section.fractionDigits; ++d)
                fraction /= 10;
            text += u'.' + Padded(fraction, piece.width);
            break;
        }
        case Kind::AmPm:
            text += morning ? QStringLiteral("AM") : QStringLiteral("PM");
            break;
        case Kind::AP:
            text += morning ? u'a' : u'p';
            break;
        case Kind::ChineseAmPm:
            text += morning ? QStringLiteral("上午") : QStringLiteral("下午");
            break;
        }
    };
    const auto within = [&] {
        if (text.size() > WorkbookLimits::MaxCellChars)
            RaiseTextTooLong();
    };
    WalkWritten(
        section.written,
        [&](QStringView stretch) {
            text += stretch;
            within();
        },
        [&](const Piece &piece) {
            writeUnit(piece);
            within();
        });
    return text;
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
    const Show key = FirstSectioned + Show(sectioned_.size());
    sectioned_.push_back(sections);
    sectionedKeys_.insert(code, key);
    return key;
}

bool NumberFormats::define(int id, const QString &code)
{
    const Sections sections = SectionsOf(code);
    if (const qint64 plain = PlainShow(sections); plain >= 0) {
        defined_.insert(id, Show(plain));
        return true;
    }
    if (const auto at = sectionedKeys_.constFind(code); at != sectionedKeys_.constEnd()) {
        defined_.insert(id, *at);
        return true;
    }
    qint64 chars = code.size();
    for (const Section &section : sections.sections)
        chars += section.written.size();
    if (heldChars_ + chars > WorkbookLimits::MaxNumberFormatChars)
        return false;
    heldChars_ += chars;
    defined_.insert(id, addSections(code, sections));
    return true;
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
    const bool dropsSign = value < 0 && format.dropsSign(index);
    const double shown = dropsSign ? -value : value;
    switch (section.kind) {
    case Section::Kind::Date:
        return PlainText(shown, Date, date1904);
    case Section::Kind::TimeOfDay:
        return PlainText(shown, TimeOfDay, date1904);
    case Section::Kind::Elapsed:
        return ElapsedText(shown, section, index == 0);
    case Section::Kind::Literal:
        if (section.written.size() > WorkbookLimits::MaxCellChars)
            RaiseTextTooLong();
        return section.written;
    default:
        return NumberCellText(value); // a number reads as itself, its sign kept
    }
}
