/*
 * Presents a MemTable to Qt views without keeping a copy of its data: reads go straight to the
 * table, and accepted edits are handed to it. Changes come back through the table's two callbacks,
 * which the constructor sets and the destructor clears. The table must therefore outlive the model
 * and can notify only one model at a time.
 */
#include "common/MemTableModel.h"

MemTableModel::MemTableModel(MemTable *table, QObject *parent)
    : QAbstractTableModel(parent), table_(table)
{
    table_->onReset = [this] {
        beginResetModel();
        endResetModel();
    };
    table_->onValueChanged = [this](int row, int column) {
        const QModelIndex i = index(row, column);
        emit dataChanged(i, i);
    };
}

MemTableModel::~MemTableModel()
{
    // Both callbacks capture this, so leaving them set would let the table call into a destroyed
    // model.
    table_->onReset = nullptr;
    table_->onValueChanged = nullptr;
}

int MemTableModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : table_->rowCount();
}

int MemTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : table_->fieldCount();
}

QVariant MemTableModel::data(const QModelIndex &index, int role) const
{
    // Rejects out-of-range cells and indexes of other models, so the table is only asked for cells
    // it has.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        return table_->value(index.row(), index.column());
    case FieldNameRole:
        return table_->fields()[index.column()].name;
    case RowStateRole:
        return int(table_->rowState(index.row()));
    default:
        return {};
    }
}

bool MemTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!editable_ || role != Qt::EditRole || !checkIndex(index, CheckIndexOption::IndexIsValid))
        return false;
    // No dataChanged here; it is emitted only from the onValueChanged callback.
    table_->setValue(index.row(), index.column(), value);
    return true;
}

QVariant MemTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return section >= 0 && section < table_->fieldCount() ? table_->fields()[section].name
                                                              : QVariant();
    // Row headers count from 1: section 0 shows 1.
    return section + 1;
}

Qt::ItemFlags MemTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (editable_ && index.isValid())
        f |= Qt::ItemIsEditable;
    return f;
}
