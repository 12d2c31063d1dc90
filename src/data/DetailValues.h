#pragma once
// The values a save writes for the columns of a detail table's rows: which columns are written,
// and each value both as its SQL text (the change lists of a request) and as the value a
// statement binds (the inserts of a save in this process). Both come from one reading of the
// row, so that a row is stored the same either way.

#include <QString>
#include <QVector>

#include <deque>
#include <optional>
#include <vector>

#include "common/MemTable.h"
#include "data/SqlValueList.h"

// What the writer knows of a column before it visits the rows.
struct ColumnPlan {
    bool written = false;    // the column goes into inserts and changes
    bool nullIfZero = false; // its 0 means "none" and is stored as null
};

// The column at position 0, columns named with "by_", binary columns and the column "picfile"
// are never written; the ids of a detail table (named by its key column) whose 0 means "none"
// are written as null when 0.
QVector<ColumnPlan> PlanColumns(const MemTable &table, const QString &keyColumn);
// The same columns: the same names (case counts) and types in the same order.
bool SameFields(const QVector<MemField> &a, const QVector<MemField> &b);
bool IsNullIfZeroColumn(const QString &keyColumn, const QString &column);

// The SQL text of one value of a column, appended to out. Throws AppException for a number
// column that holds no number.
void AppendValueText(QString &out, const MemField &field, bool nullIfZero, const QVariant &value);

// The values of one row of a table, read once from its record: plain kinds (numbers, texts,
// nulls) straight from the stored bytes, any other through its QVariant and the rules of
// AppendValueText.
class RowValues
{
  public:
    RowValues(const MemTable &table, const QString &keyColumn);

    void read(int row);
    const QVector<ColumnPlan> &plan() const { return plan_; }
    // The columns that are written, in order.
    const std::vector<int> &writtenColumns() const { return written_; }
    // A null (or a blank number) in a column that holds no date: an insert leaves it out.
    bool leftOutOfInsert(int column) const;
    // The column's SQL text, appended to out; throws AppException as AppendValueText does.
    void appendText(QString &out, int column) const;
    // The value the text stands for, as a statement binds it: its UTF-8 lies in the table or,
    // where it had to be made, in `texts`.
    SqlValue value(int column, std::deque<QByteArray> &texts) const;

  private:
    // The value of a plain stored value; false where the QVariant's rules decide.
    bool plainValue(int column, SqlValue &value) const;
    QVariant variant(int column) const { return table_.value(row_, column); }

    const MemTable &table_;
    const QVector<ColumnPlan> plan_;
    std::vector<int> written_;
    int row_ = -1;
    std::vector<StoredValue> stored_;
};
