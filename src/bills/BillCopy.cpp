#include "bills/BillCopy.h"

#include "common/AmountText.h"
#include "data/BillAmounts.h"
#include "data/DataAccess.h"
#include "data/SqlFunctions.h"

#include <QStringList>
#include <QVector>

#include <sqlite3.h>

#include <algorithm>
#include <optional>

namespace
{

// What one of a new line's columns takes: a stored column as it is stored, or one value the copy
// makes: null, the amount, a digit place or a stored date made null where it is empty.
struct ColumnPlan {
    enum Kind { Copied, Null, Amount, Digit, Date } kind = Null;
    int stored = -1; // the stored column (Copied, Date)
    int digit = -1;  // the digit place (Digit)
};

// The new lines' columns, first to last, and where the stored lines keep what their amount reads.
struct CopyPlan {
    QVector<ColumnPlan> columns;
    int qty = -1;
    int price = -1;
};

// The plan of the copy, from the columns of the statement standing on its first row.
CopyPlan copyPlan(const MemTable &lines, sqlite3_stmt *row)
{
    QStringList stored;
    for (int c = 0; c < sqlite3_column_count(row); ++c)
        stored << QString::fromUtf8(sqlite3_column_name(row, c));
    // By name, ignoring case, as a memory table finds its columns.
    const auto storedColumn = [&stored](const QString &name) {
        for (int c = 0; c < stored.size(); ++c)
            if (stored[c].compare(name, Qt::CaseInsensitive) == 0)
                return c;
        return -1;
    };
    CopyPlan plan;
    plan.qty = storedColumn(QStringLiteral("qty"));
    plan.price = storedColumn(QStringLiteral("price"));
    const LineAmountColumns amounts = LineAmountColumnsOf(lines);
    for (int c = 0; c < lines.fieldCount(); ++c) {
        const MemField &field = lines.fields()[c];
        ColumnPlan column;
        const int digit = int(std::find(amounts.digits.begin(), amounts.digits.end(), c) -
                              amounts.digits.begin());
        if (c == amounts.amount) {
            column.kind = ColumnPlan::Amount;
        } else if (digit < AmountDigitColumnCount) {
            column.kind = ColumnPlan::Digit;
            column.digit = digit;
        } else if (field.name.compare(QLatin1String("saleid"), Qt::CaseInsensitive) == 0 ||
                   field.name.compare(QLatin1String("saledetailid"), Qt::CaseInsensitive) == 0 ||
                   (column.stored = storedColumn(field.name)) < 0) {
            column.kind = ColumnPlan::Null;
        } else {
            // An empty date stays empty: it never becomes a date of its own.
            column.kind = field.type == FieldType::DateTime ? ColumnPlan::Date : ColumnPlan::Copied;
        }
        plan.columns << column;
    }
    return plan;
}

// A stored number of the line as its post reads it (LineNumber); 0 for a column it lacks.
double storedNumber(sqlite3_stmt *row, int column)
{
    return column < 0 ? 0 : LineNumberOf(SqliteColumnValue(row, column));
}

// True for a stored value whose text is empty: null, or a text or bytes of none.
bool storedEmpty(sqlite3_stmt *row, int column)
{
    switch (sqlite3_column_type(row, column)) {
    case SQLITE_NULL:
        return true;
    case SQLITE_TEXT:
    case SQLITE_BLOB:
        return sqlite3_column_bytes(row, column) == 0;
    default:
        return false;
    }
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

// The new line of the stored line the statement stands on, made in one pass as one record.
void appendCopiedLine(MemTable &lines, sqlite3_stmt *row, const CopyPlan &plan, int amountDecimals)
{
    const double amount =
        LineAmount(storedNumber(row, plan.qty), storedNumber(row, plan.price), amountDecimals);
    const QString amountText = AmountText(amount);
    const auto places = AmountDigitPlaces(amountText);
    lines.beginInsertedRow();
    for (const ColumnPlan &column : plan.columns) {
        switch (column.kind) {
        case ColumnPlan::Copied:
            SqliteAddColumnValue(lines, row, column.stored);
            break;
        case ColumnPlan::Amount:
            lines.addDouble(amount);
            break;
        case ColumnPlan::Digit:
            addDigitPlace(lines, amountText, places[size_t(column.digit)]);
            break;
        case ColumnPlan::Date:
            if (storedEmpty(row, column.stored))
                lines.addNull();
            else
                SqliteAddColumnValue(lines, row, column.stored);
            break;
        case ColumnPlan::Null:
            lines.addNull();
            break;
        }
    }
    lines.endInsertedRow();
}

} // namespace

void ReadCopiedLines(MemTable &lines, int billId, int amountDecimals)
{
    if (lines.fieldCount() == 0)
        return;
    const int kept = lines.rowCount();
    std::optional<CopyPlan> plan;
    const ReadFailure failure = ReadDataRows(
        QStringLiteral("select * from ss_saledetail a where saleid=? order by saledetailid asc"),
        {billId}, [&](sqlite3_stmt *row) {
            if (!plan)
                plan = copyPlan(lines, row);
            appendCopiedLine(lines, row, *plan, amountDecimals);
        });
    // A read that failed on its way copies nothing, as one that failed at once.
    if (failure.failed())
        while (lines.rowCount() > kept)
            lines.deleteRow(lines.rowCount() - 1);
}
