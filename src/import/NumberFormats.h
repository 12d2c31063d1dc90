#pragma once
// How the number format of a cell style shows a number, as the import reads it: as the number,
// as a date ("yyyy-mm-dd", with the time when it has one), as a time of day alone ("hh:mm:ss",
// for a value below one day), or as an elapsed time written the way its format writes it
// ("[h]:mm" shows 1.5 days as "36:00").
// A format's section is chosen as Excel and LibreOffice choose it: by the conditions of its first
// two sections ("[=0]", "[<4.17]", ...), else by the sign (positive and zero; negative; zero),
// and the value is read by the kind of the section chosen, so that "[<1]h:mm;[h]:mm" reads 1.5
// as the elapsed "36:00" and "[=0]?;[h]:mm" reads 0 as the number. In a format of dates or times,
// a section of text alone reads as the text it shows: "yyyy-mm-dd;;" reads 0 as a blank and
// "[<=0]"无";yyyy-mm-dd" as "无". A format with a condition where LibreOffice reads none (on a
// section after one without, on a third) shows its numbers as General, as LibreOffice shows them.
// A workbook's own formats (FORMAT records, the <numFmts> of xlsx styles) decide for their ids;
// the built-in formats apply only to the ids a workbook does not define. Every format reads by
// its whole code, however long it is and however many others the workbook defines: what is held
// of them (the formats an id shows, each once, and what holding each takes beside its characters)
// is bounded as a whole (WorkbookLimits::MaxNumberFormatChars), and a workbook past that is
// refused rather than read otherwise than it shows.
// A code is read into its sections in NumberFormatCode.cpp, the sections' texts are written in
// NumberFormatTexts.cpp.
#include <QHash>
#include <QString>
#include <QVector>

class NumberFormats
{
  public:
    // How a style shows its numbers: General, Date, TimeOfDay, or one of the formats of sections
    // held here (an elapsed time, or sections of different kinds). Styles of one key show every
    // number alike.
    using Show = quint32;
    static constexpr Show General = 0;
    static constexpr Show Date = 1;
    static constexpr Show TimeOfDay = 2;

    NumberFormats();

    // A format the workbook defines under an id; a later definition of the id replaces it, and
    // the earlier format goes unless another id shows it, so that memory follows the formats the
    // styles can reach however often the workbook redefines its ids. False where holding it would
    // pass WorkbookLimits::MaxNumberFormatChars: the workbook is then refused, since a format is
    // never read by less than its code. A Show that showOf answered holds until its id is defined
    // again: the readers take the styles' shows once every format is defined.
    [[nodiscard]] bool define(int id, const QString &code);
    // The number of ids the workbook defines.
    qsizetype definedCount() const { return defined_.size(); }
    // How the format of an id shows numbers: the workbook's own, else the built-in one.
    Show showOf(int id) const;
    // The text of a number shown so; the date system (1904 or 1900) counts for dates only.
    // Throws AppException for a text longer than a cell holds (WorkbookLimits::MaxCellChars),
    // which its writing stops at.
    QString text(double value, Show show, bool date1904) const;

    // The inner form of the formats held here.
    // One unit of an elapsed-time section as it is written out: a count of hours, minutes or
    // seconds, the digits of a fraction of a second, or the half of the day (AM/PM writes "AM"
    // or "PM", A/P "a" or "p", 上午/下午 of the Chinese formats "上午" or "下午", and the hours
    // then count to 12).
    struct ElapsedPiece {
        enum class Kind : quint8 { Hours = 1, Minutes, Seconds, Fraction, AmPm, AP, ChineseAmPm };
        Kind kind = Kind::Hours;
        bool total = false; // [h], [m], [s]: the whole time in that unit, not what a larger leaves
        int width = 1;      // digits written at least (1 to 3); those of a fraction
    };
    // One numeric section of a format: how it reads the values it is chosen for. A Literal
    // section is one of text alone ("一月初", "-", an empty one) in a format of dates or times: the
    // values it is chosen for read as the text it shows, blank for an empty one, never as a date
    // the sheet does not show.
    // What a section writes is kept in one string, about the size of its code however many units
    // it holds: a Literal section's text, and an Elapsed section's texts with a character of the
    // private use area standing for each unit (ElapsedPiece), so that a workbook of many long
    // formats holds little more than their codes.
    struct Section {
        enum class Kind : quint8 { Number, Date, TimeOfDay, Elapsed, Literal };
        Kind kind = Kind::Number;
        QString written;
        // Of an elapsed section: the digits of its finest fraction of a second, whether it is a
        // clock (no [h], [m] or [s]), whether [h] counts its hours, whether it writes the half
        // of the day.
        quint8 fractionDigits = 0;
        bool clock = true;
        bool countsHours = false;
        bool halfDay = false;
    };
    // The condition that chooses a section, as "[<4.17]" writes it; None chooses it always.
    struct Condition {
        enum class Op : quint8 {
            None,
            Less,
            LessOrEqual,
            Greater,
            GreaterOrEqual,
            Equal,
            NotEqual
        };
        Op op = Op::None;
        double limit = 0;
        bool holds(double value) const;
    };
    // The numeric sections of a format (a text section, with @, is left out) and the conditions
    // of the first two, those the sections have none of filled in by the sign.
    struct Sections {
        QVector<Section> sections;
        Condition first;
        Condition second;
        // The section of a value: the first whose condition holds, else the third.
        qsizetype indexOf(double value) const;
        // Whether the section stands for negative numbers by the sign, and so shows a negative
        // value without its minus.
        bool dropsSign(qsizetype index) const;
    };

  private:
    // A format of sections held under its key: its code, its sections, the ids that show it (the
    // built-in "[h]:mm:ss" counts as one for good), and what it counts against the bound.
    struct Held {
        QString code;
        Sections sections;
        int users = 0;
        qint64 chars = 0;
    };
    // What holding a format counts against the bound, in characters.
    static qint64 HeldChars(const QString &code, const Sections &sections);
    // Holds the format for its first id under a key of its own.
    Show hold(const QString &code, const Sections &sections, qint64 chars);
    // An id no longer shows the format of the key: the format goes with its last id.
    void release(Show key);

    QHash<int, Show> defined_;
    QVector<Held> held_;              // the format of key FirstSectioned + i, empty when free
    QVector<Show> freeKeys_;          // the keys of formats no id shows any more
    QHash<QString, Show> heldByCode_; // the keys of the held formats by their codes
    qint64 heldChars_ = 0;            // counted against the bound
};
