#include "import/NumberFormats.h"

#include <algorithm>

#include "import/NumberFormatCode.h"
#include "import/NumberFormatTexts.h"
#include "import/WorkbookReader.h"

namespace
{

using Show = NumberFormats::Show;
using Section = NumberFormats::Section;
using Op = NumberFormats::Condition::Op;

// The first key of the formats of sections, that of the built-in "[h]:mm:ss".
constexpr Show FirstSectioned = NumberFormats::TimeOfDay + 1;

const QString HoursMinutesSeconds = QStringLiteral("[h]:mm:ss");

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
    hold(HoursMinutesSeconds, SectionsOf(HoursMinutesSeconds), 0); // built-in 46
}

// Beside the characters of its code and of what its sections write (two bytes each), a held
// format takes its entry among the held ones and by its code, its sections, and a block of memory
// for each of its texts and for its sections, each block with Qt's header and the allocator's:
// some 400 bytes for a code of four characters, which a workbook of millions of tiny codes counts
// as it counts their characters.
qint64 NumberFormats::HeldChars(const QString &code, const Sections &sections)
{
    constexpr qint64 BlockBytes = 48;     // the headers of a block and its rounding
    constexpr qint64 HashEntryBytes = 64; // an entry of a hash, its share of the table's room
    qint64 chars = code.size();
    qint64 bytes = qint64(sizeof(Held)) + HashEntryBytes + 2 * BlockBytes;
    for (const Section &section : sections.sections) {
        chars += section.written.size();
        bytes += qint64(sizeof(Section)) + (section.written.isEmpty() ? 0 : BlockBytes);
    }
    return chars + (bytes + 1) / 2;
}

NumberFormats::Show NumberFormats::hold(const QString &code, const Sections &sections, qint64 chars)
{
    Show key = FirstSectioned + Show(held_.size());
    if (freeKeys_.isEmpty())
        held_.push_back({});
    else
        key = freeKeys_.takeLast();
    held_[key - FirstSectioned] = {code, sections, 1, chars};
    heldByCode_.insert(code, key);
    heldChars_ += chars;
    return key;
}

void NumberFormats::release(Show key)
{
    if (key < FirstSectioned)
        return;
    Held &held = held_[key - FirstSectioned];
    if (--held.users > 0)
        return;
    heldByCode_.remove(held.code);
    heldChars_ -= held.chars;
    held = {};
    freeKeys_.push_back(key);
}

bool NumberFormats::define(int id, const QString &code)
{
    const Sections sections = SectionsOf(code);
    // The id's earlier format no style can reach any more: it goes before the new one counts.
    if (const auto earlier = defined_.constFind(id); earlier != defined_.constEnd()) {
        const Show key = *earlier;
        defined_.erase(earlier);
        release(key);
    }
    if (const qint64 plain = PlainShow(sections); plain >= 0) {
        defined_.insert(id, Show(plain));
        return true;
    }
    if (const auto at = heldByCode_.constFind(code); at != heldByCode_.constEnd()) {
        ++held_[*at - FirstSectioned].users;
        defined_.insert(id, *at);
        return true;
    }
    const qint64 chars = HeldChars(code, sections);
    if (heldChars_ + chars > WorkbookLimits::MaxNumberFormatChars)
        return false;
    defined_.insert(id, hold(code, sections, chars));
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
    const Sections &format = held_.at(show - FirstSectioned).sections;
    const qsizetype index = format.indexOf(value);
    // A section the code leaves out shows the number, as General does.
    if (index >= format.sections.size())
        return NumberCellText(value);
    return SectionText(value, format.sections.at(index), value < 0 && format.dropsSign(index),
                       index == 0, date1904);
}
