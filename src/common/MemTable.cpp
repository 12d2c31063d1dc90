#include "common/MemTable.h"

#include <QDateTime>

#include <algorithm>

void MemTable::close()
{
    active_ = false;
    fields_.clear();
    rows_.clear();
    deleted_.clear();
    indexFieldNames_.clear();
    notifyReset();
}

void MemTable::open(QVector<MemField> fields)
{
    fields_ = std::move(fields);
    rows_.clear();
    deleted_.clear();
    indexFieldNames_.clear();
    active_ = true;
    notifyReset();
}

void MemTable::setFieldTypes(const QVector<MemField> &fields)
{
    for (int i = 0; i < fields_.size() && i < fields.size(); ++i)
        fields_[i].type = fields[i].type;
}

int MemTable::fieldIndex(const QString &name) const
{
    for (int i = 0; i < fields_.size(); ++i)
        if (fields_[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QVariant MemTable::value(int row, int column) const
{
    if (row < 0 || row >= rows_.size() || column < 0 || column >= fields_.size())
        return {};
    return rows_[row].values.value(column);
}

QVariant MemTable::value(int row, const QString &field) const
{
    return value(row, fieldIndex(field));
}

void MemTable::setValue(int row, int column, const QVariant &value)
{
    if (row < 0 || row >= rows_.size() || column < 0 || column >= fields_.size())
        return;
    Row &r = rows_[row];
    if (r.state == RowState::Unchanged)
        r.state = RowState::Modified;
    r.values[column] = value;
    if (onValueChanged)
        onValueChanged(row, column);
}

void MemTable::setValue(int row, const QString &field, const QVariant &value)
{
    setValue(row, fieldIndex(field), value);
}

void MemTable::appendLoadedRow(QVector<QVariant> values)
{
    values.resize(fields_.size());
    Row r;
    r.original = values;
    r.values = std::move(values);
    rows_.push_back(std::move(r));
}

int MemTable::appendRow()
{
    return insertRow(int(rows_.size()));
}

int MemTable::insertRow(int before)
{
    before = std::clamp(before, 0, int(rows_.size()));
    Row r;
    r.values.resize(fields_.size());
    r.state = RowState::Inserted;
    rows_.insert(before, std::move(r));
    notifyReset();
    return before;
}

void MemTable::deleteRow(int row)
{
    if (row < 0 || row >= rows_.size())
        return;
    Row r = rows_.takeAt(row);
    if (r.state != RowState::Inserted) {
        r.state = RowState::Deleted;
        deleted_.push_back(std::move(r));
    }
    notifyReset();
    if (afterDelete)
        afterDelete();
}

void MemTable::post(int row)
{
    if (row < 0 || row >= rows_.size())
        return;
    if (beforePost)
        beforePost(row);
    if (afterPost)
        afterPost(row);
}

QVariant MemTable::originalValue(int row, const QString &field) const
{
    const int c = fieldIndex(field);
    if (row < 0 || row >= rows_.size() || c < 0)
        return {};
    return rows_[row].original.value(c);
}

QVariant MemTable::deletedValue(int index, const QString &field) const
{
    const int c = fieldIndex(field);
    if (index < 0 || index >= deleted_.size() || c < 0)
        return {};
    return deleted_[index].values.value(c);
}

bool MemTable::hasChanges() const
{
    if (!deleted_.isEmpty())
        return true;
    return std::any_of(rows_.begin(), rows_.end(),
                       [](const Row &r) { return r.state != RowState::Unchanged; });
}

void MemTable::acceptChanges()
{
    deleted_.clear();
    for (Row &r : rows_) {
        r.original = r.values;
        r.state = RowState::Unchanged;
    }
}

namespace {

int compareValues(const QVariant &a, const QVariant &b)
{
    if (a.isNull() || b.isNull())
        return a.isNull() == b.isNull() ? 0 : (a.isNull() ? -1 : 1);
    if (a.typeId() == QMetaType::QString && b.typeId() == QMetaType::QString)
        return a.toString().compare(b.toString(), Qt::CaseInsensitive);
    const QPartialOrdering order = QVariant::compare(a, b);
    if (order == QPartialOrdering::Less)
        return -1;
    if (order == QPartialOrdering::Greater)
        return 1;
    return 0;
}

} // namespace

void MemTable::setIndexFieldNames(const QString &names)
{
    indexFieldNames_ = names;
    if (names.trimmed().isEmpty())
        return;
    struct Key {
        int column;
        bool descending;
    };
    QVector<Key> keys;
    for (const QString &part : names.split(';', Qt::SkipEmptyParts)) {
        const QStringList bits = part.split(':');
        const int c = fieldIndex(bits.value(0).trimmed());
        if (c >= 0)
            keys.push_back({c, bits.value(1).trimmed().startsWith('D', Qt::CaseInsensitive)});
    }
    std::stable_sort(rows_.begin(), rows_.end(), [&](const Row &x, const Row &y) {
        for (const Key &k : keys) {
            const int c = compareValues(x.values[k.column], y.values[k.column]);
            if (c != 0)
                return k.descending ? c > 0 : c < 0;
        }
        return false;
    });
    notifyReset();
}

int MemTable::locate(const QString &field, const QVariant &value) const
{
    const int c = fieldIndex(field);
    if (c < 0)
        return -1;
    for (int i = 0; i < rows_.size(); ++i)
        if (compareValues(rows_[i].values[c], value) == 0)
            return i;
    return -1;
}

void MemTable::copyFrom(const MemTable &other)
{
    active_ = other.active_;
    fields_ = other.fields_;
    rows_ = other.rows_;
    deleted_ = other.deleted_;
    indexFieldNames_ = other.indexFieldNames_;
}

void MemTable::assign(const MemTable &other)
{
    if (this == &other)
        return;
    copyFrom(other);
    notifyReset();
}

void MemTable::notifyReset() const
{
    if (onReset)
        onReset();
}

FieldType FieldTypeOf(QMetaType type)
{
    switch (type.id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::Long:
        return FieldType::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return FieldType::Float;
    case QMetaType::Bool:
        return FieldType::Boolean;
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return FieldType::DateTime;
    case QMetaType::QByteArray:
        return FieldType::Blob;
    default:
        return FieldType::Text;
    }
}
