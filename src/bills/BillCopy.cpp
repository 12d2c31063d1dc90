#include "bills/BillCopy.h"

#include "common/AmountText.h"
#include "data/BillAmounts.h"

#include <QVector>

#include <algorithm>

namespace
{

// What one stretch of a new line's columns takes: the source's columns from `source` on as
// they are stored (`count` of them), or one value the copy makes: null, the amount, a digit place
// or an empty date made null.
struct ColumnRun {
    enum Kind { Copied, Null, Amount, Digit, Date } kind = Null;
    int source = -1; // first source column (Copied, Date)
    int count = 1;
    int digit = -1; // the digit place (Digit)
};

// The columns of the lines in runs, from the first to the last.
QVector<ColumnRun> columnRuns(const MemTable &lines, const MemTable &source)
{
    const LineAmountColumns amounts = LineAmountColumnsOf(lines);
    QVector<ColumnRun> runs;
    for (int c = 0; c < lines.fieldCount(); ++c) {
        const MemField &field = lines.fields()[c];
        ColumnRun run;
        const int digit = int(std::find(amounts.digits.begin(), amounts.digits.end(), c) -
                              amounts.digits.begin());
        if (c == amounts.amount) {
            run.kind = ColumnRun::Amount;
        } else if (digit < AmountDigitColumnCount) {
            run.kind = ColumnRun::Digit;
            run.digit = digit;
        } else if (field.name.compare(QLatin1String("saleid"), Qt::CaseInsensitive) == 0 ||
                   field.name.compare(QLatin1String("saledetailid"), Qt::CaseInsensitive) == 0 ||
                   (run.source = source.fieldIndex(field.name)) < 0) {
            run.kind = ColumnRun::Null;
        } else {
            // An empty date stays empty: it never becomes a date of its own.
            run.kind = field.type == FieldType::DateTime ? ColumnRun::Date : ColumnRun::Copied;
        }
        ColumnRun *last = runs.isEmpty() ? nullptr : &runs.last();
        if (last && run.kind == ColumnRun::Copied && last->kind == ColumnRun::Copied &&
            run.source == last->source + last->count)
            ++last->count;
        else
            runs << run;
    }
    return runs;
}

// A digit place of the amount as ComputeLineAmount stores it (AmountDigits): its characters,
// or a null text where the amount does not reach it.
void addDigitPlace(MemTable &lines, const QString &amountText, const AmountDigitPlace &place)
{
    if (place.length == 1 && amountText.at(place.at).unicode() < 0x80) {
        const char digit = char(amountText.at(place.at).unicode());
        lines.addUtf8(&digit, 1);
    } else {
        lines.addText(place.length == 0 ? QString() : amountText.mid(place.at, place.length));
    }
}

} // namespace

void AppendCopiedLines(MemTable &lines, const MemTable &source, int amountDecimals)
{
    const QVector<ColumnRun> runs = columnRuns(lines, source);
    const LineAmountColumns from = LineAmountColumnsOf(source);
    lines.reserveRows(lines.rowCount() + source.rowCount());
    // Each line is one record made in one pass, what it keeps copied as it is stored.
    for (int s = 0; s < source.rowCount(); ++s) {
        const double amount = LineAmount(LineNumber(source, s, from.qty),
                                         LineNumber(source, s, from.price), amountDecimals);
        const QString amountText = AmountText(amount);
        const auto places = AmountDigitPlaces(amountText);
        lines.beginInsertedRow();
        for (const ColumnRun &run : runs) {
            switch (run.kind) {
            case ColumnRun::Copied:
                lines.addStoredValues(source, s, run.source, run.source + run.count - 1);
                break;
            case ColumnRun::Amount:
                lines.addDouble(amount);
                break;
            case ColumnRun::Digit:
                addDigitPlace(lines, amountText, places[size_t(run.digit)]);
                break;
            case ColumnRun::Date: {
                const QVariant date = source.value(s, run.source);
                if (date.toString().isEmpty())
                    lines.addNull();
                else
                    lines.addValue(date);
                break;
            }
            case ColumnRun::Null:
                lines.addNull();
                break;
            }
        }
        lines.endInsertedRow();
    }
}
