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
// the built-in formats apply only to the ids a workbook does not define.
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

    // A format the workbook defines under an id; a later definition of the id replaces it.
    void define(int id, const QString &code);
    // The number of ids the workbook defines.
    qsizetype definedCount() const { return defined_.size(); }
    // How the format of an id shows numbers: the workbook's own, else the built-in one.
    Show showOf(int id) const;
    // The text of a number shown so; the date system (1904 or 1900) counts for dates only.
    QString text(double value, Show show, bool date1904) const;

    // The inner form of the formats held here.
    // One piece of an elapsed-time section as it is written out: text, a count of hours, minutes
    // or seconds, the digits of a fraction of a second, or the half of the day (AM/PM writes
    // "AM" or "PM", A/P "a" or "p", 上午/下午 of the Chinese formats "上午" or "下午", and the
    // hours then count to 12).
    struct ElapsedPiece {
        enum class Kind : quint8 { Text, Hours, Minutes, Seconds, Fraction, AmPm, AP, ChineseAmPm };
        Kind kind = Kind::Text;
        bool total = false; // [h], [m], [s]: the whole time in that unit, not what a larger leaves
        int width = 1;      // digits written at least; those of a fraction
        QString text;       // of a Text piece
    };
    // One numeric section of a format: how it reads the values it is chosen for. A Literal
    // section is one of text alone ("一月初", "-", an empty one) in a format of dates or times: the
    // values it is chosen for read as the text it shows, blank for an empty one, never as a date
    // the sheet does not show.
    struct Section {
        enum class Kind : quint8 { Number, Date, TimeOfDay, Elapsed, Literal };
        Kind kind = Kind::Number;
        QVector<ElapsedPiece> pieces; // of an elapsed section
        QString text;                 // of a Literal section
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
    Show addSections(const QString &code, const Sections &sections);

    QHash<int, Show> defined_;
    QVector<Sections> sectioned_;        // the format of key FirstSectioned + i
    QHash<QString, Show> sectionedKeys_; // their keys by their codes
};
