#include "grids/GridSortKeys.h"

namespace
{

// The number of a stored value, as QVariant::toDouble reads it; false where the value is kept
// otherwise (a null, a text, a value of another type), which goes through QVariant.
bool StoredNumber(const StoredValue &v, double &number)
{
    switch (v.kind) {
    case StoredValue::Kind::Int:
    case StoredValue::Kind::LongLong:
        number = double(v.integer);
        return true;
    case StoredValue::Kind::Double:
        number = v.real;
        return true;
    default:
        return false;
    }
}

} // namespace

GridSortKey::GridSortKey(const MemTable &table, int column)
{
    const int rows = table.rowCount();
    const FieldType type = table.fields()[column].type;
    numeric_ = type == FieldType::Integer || type == FieldType::Float || type == FieldType::Boolean;
    null_.resize(rows);
    if (numeric_)
        numbers_.resize(rows);
    else
        texts_.resize(rows);
    for (int r = 0; r < rows; ++r) {
        // Most values are read as they are stored, without a QVariant: a column of a grid's
        // 100,000 rows is keyed at every grouping.
        const StoredValue stored = table.storedValue(r, column);
        if (numeric_ && StoredNumber(stored, numbers_[r]))
            continue;
        if (!numeric_ && stored.kind == StoredValue::Kind::Text && stored.size > 0) {
            texts_[r] = QString::fromUtf8(stored.utf8, stored.size).toCaseFolded();
            continue;
        }
        const QVariant v = table.value(r, column);
        null_[r] = v.isNull();
        anyNull_ = anyNull_ || null_[r];
        if (numeric_)
            numbers_[r] = v.toDouble();
        else
            texts_[r] = v.toString().toCaseFolded();
    }
}
