/*
 * Presents chosen fields of a memory table to a view and writes edits straight back into it. The
 * model keeps no copy of the values: the column list says which field is read and how it looks,
 * and each call goes to the table. A change made directly in the table therefore needs reload()
 * before the views show it.
 */
#include "admin/ui/SettingsTableModel.h"

#include <QBrush>
#include <QColor>
#include <QFont>

#include "common/MemTable.h"

// The table is only pointed to, not owned, and must outlive the model.
SettingsTableModel::SettingsTableModel(MemTable *table, QList<SettingsColumn> columns,
                                       QObject *parent)
    : QAbstractTableModel(parent), table_(table), columns_(std::move(columns))
{
}

// The empty reset is enough: it makes the views drop their indexes and ask for rows and values
// again.
void SettingsTableModel::reload()
{
    beginResetModel();
    endResetModel();
}

int SettingsTableModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent has no children, and a table that is not active counts
    // as empty.
    return parent.isValid() || !table_->isActive() ? 0 : table_->rowCount();
}

int SettingsTableModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(columns_.size());
}

QVariant SettingsTableModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const SettingsColumn &column = columns_.at(index.column());
    const QVariant value = table_->value(index.row(), column.field);
    switch (role) {
    case Qt::DisplayRole:
    case Qt::EditRole:
        // Check-box columns give no text, or the stored number would stand beside the box.
        return column.checkBox ? QVariant() : QVariant(value.toString());
    case Qt::CheckStateRole:
        // Any value other than 0 counts as ticked, so both -1 and 1 do.
        if (column.checkBox)
            return value.toInt() != 0 ? Qt::Checked : Qt::Unchecked;
        return {};
    case Qt::BackgroundRole:
        return column.editable ? QVariant() : QVariant(QBrush(QColor(231, 231, 231)));
    case Qt::ForegroundRole:
        return column.strong ? QVariant(QBrush(QColor(31, 41, 55))) : QVariant();
    case Qt::FontRole:
        if (column.editable) {
            QFont bold;
            bold.setBold(true);
            return bold;
        }
        return {};
    default:
        return {};
    }
}

bool SettingsTableModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || !columns_.at(index.column()).editable)
        return false;
    const SettingsColumn &column = columns_.at(index.column());
    if (column.checkBox && role == Qt::CheckStateRole)
        // Yes/no columns keep the stored form: -1 for yes, 0 for no.
        table_->setValue(index.row(), column.field, value.toInt() == Qt::Checked ? -1 : 0);
    else if (!column.checkBox && role == Qt::EditRole)
        table_->setValue(index.row(), column.field, value.toString());
    else
        return false;
    // The rule runs before the signal, so that the views also fetch what it changed in other
    // columns; the signal covers the whole row for that reason.
    if (rowRule)
        rowRule(index.row());
    emit dataChanged(this->index(index.row(), 0), this->index(index.row(), columnCount() - 1));
    return true;
}

QVariant SettingsTableModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return columns_.at(section).caption;
    // Row headings count from 1, while the model's rows count from 0.
    return section + 1;
}

Qt::ItemFlags SettingsTableModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (!index.isValid() || !columns_.at(index.column()).editable)
        return f;
    return columns_.at(index.column()).checkBox ? f | Qt::ItemIsUserCheckable
                                                : f | Qt::ItemIsEditable;
}
