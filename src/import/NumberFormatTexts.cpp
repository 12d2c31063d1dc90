#include "import/NumberFormatTexts.h"

#include <algorithm>
#include <cmath>

#include "import/NumberFormatWritten.h"
#include "import/WorkbookReader.h"
#include "import/WorkbookReaderInternal.h"

namespace
{

using Section = NumberFormats::Section;
using FormatWritten::Piece;
using FormatWritten::WalkWritten;

// A number's text longer than a cell holds: no spreadsheet writes a format that shows one.
[[noreturn]] void RaiseTextTooLong()
{
    RaiseDamagedWorkbook(QStringLiteral("数字格式写出的单元格文字过长"));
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

} // namespace

QString PlainText(double value, NumberFormats::Show show, bool date1904)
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

QString SectionText(double value, const Section &section, bool dropsSign, bool firstSection,
                    bool date1904)
{
    const double shown = dropsSign ? -value : value;
    switch (section.kind) {
    case Section::Kind::Date:
        return PlainText(shown, NumberFormats::Date, date1904);
    case Section::Kind::TimeOfDay:
        return PlainText(shown, NumberFormats::TimeOfDay, date1904);
    case Section::Kind::Elapsed:
        return ElapsedText(shown, section, firstSection);
    case Section::Kind::Literal:
        if (section.written.size() > WorkbookLimits::MaxCellChars)
            RaiseTextTooLong();
        return section.written;
    default:
        return NumberCellText(value); // a number reads as itself, its sign kept
    }
}
