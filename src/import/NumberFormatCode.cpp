#include "import/NumberFormatCode.h"

#include <algorithm>

#include "import/NumberFormatWritten.h"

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

using Section = NumberFormats::Section;
using Condition = NumberFormats::Condition;
using Op = Condition::Op;
using FormatWritten::AppendText;
using FormatWritten::MarkOf;
using FormatWritten::Piece;
using FormatWritten::WalkWritten;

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
        // An hour, minute or second: bracketed ([h]) an elapsed time, else one of a clock.
        void addTimeUnit(const Piece &piece)
        {
            (piece.total ? elapsed : time) = true;
            add(piece);
        }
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
        addTimeUnit({Kind::Hours, part == Part::TotalHours, width});
        break;
    case Part::Seconds:
    case Part::TotalSeconds:
        addTimeUnit({Kind::Seconds, part == Part::TotalSeconds, width});
        break;
    case Part::TotalMinutes:
        addTimeUnit({Kind::Minutes, true, width});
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

} // namespace

NumberFormats::Sections SectionsOf(QStringView code)
{
    SectionsReader reader;
    ReadFormatCode(code, [&](Part part, qsizetype count, QStringView written) {
        reader.visit(part, count, written);
    });
    return reader.take();
}
