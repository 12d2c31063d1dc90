#include "grids/GridSortKeys.h"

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
        const QVariant v = table.value(r, column);
        null_[r] = v.isNull();
        if (numeric_)
            numbers_[r] = v.toDouble();
        else
            texts_[r] = v.toString().toCaseFolded();
    }
}

int GridSortKey::compare(int a, int b) const
{
    if (null_[a] || null_[b])
        return int(null_[b]) - int(null_[a]);
    if (numeric_)
        return numbers_[a] < numbers_[b] ? -1 : (numbers_[a] > numbers_[b] ? 1 : 0);
    return texts_[a].compare(texts_[b]);
}
