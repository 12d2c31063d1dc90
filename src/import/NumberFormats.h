#pragma once
// How the number format of a cell style shows a number, as the import reads it: as the number,
// as a date ("yyyy-mm-dd", with the time when it has one), as a time of day alone ("hh:mm:ss",
// for a value below one day), or as an elapsed time written the way its format writes it
// ("[h]:mm" shows 1.5 days as "36:00").
// A workbook's own formats (FORMAT records, the <numFmts> of xlsx styles) decide for their ids;
// the built-in formats apply only to the ids a workbook does not define.
#include <QHash>
#include <QString>
#include <QVector>

class NumberFormats
{
  public:
    // How a style shows its numbers: General, Date, TimeOfDay, or one of the elapsed-time
    // formats held here. Styles of one key show every number alike.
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

    // One piece of an elapsed-time format as it is written out: text, a count of hours, minutes
    // or seconds, or the digits of a fraction of a second.
    struct ElapsedPiece {
        enum class Kind : quint8 { Text, Hours, Minutes, Seconds, Fraction };
        Kind kind = Kind::Text;
        bool total = false; // [h], [m], [s]: the whole time in that unit, not what a larger leaves
        int width = 1;      // digits written at least; those of a fraction
        QString text;       // of a Text piece
    };
    // The sections of an elapsed-time format: for positive numbers, negative ones and zero.
    using ElapsedSections = QVector<QVector<ElapsedPiece>>;

  private:
    Show addElapsed(const QString &code);

    QHash<int, Show> defined_;
    QVector<ElapsedSections> elapsed_; // the elapsed format of key FirstElapsed + i
    QHash<QString, Show> elapsedKeys_; // their keys by their codes
};
