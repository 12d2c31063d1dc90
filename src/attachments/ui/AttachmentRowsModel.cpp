/*
 * Maps grid cells onto a memory table owned elsewhere: the column number picks a field name, and
 * data and setData go to the table by row and field, so the model keeps no copy. An edit in the
 * grid writes to the table first and then emits its signals. Code that changes the table directly
 * has to call rowChanged or refresh afterwards, or the views go on showing old values.
 */
#include "attachments/ui/AttachmentRowsModel.h"

#include "attachments/AttachmentRows.h"

namespace
{

// Indexed by AttachmentRowsModel::Column, as Captions is, so a column added or moved must change
// in the enum and both arrays. Remark, for example, is 3, and Fields[3] is "remark".
const char *const Fields[] = {"upstatus", "defaultflag", "username", "remark",
                              "filetype", "filesize",    "filepath", "bm"};
const char *const Captions[] = {"状态", "默认", "名称", "备注", "类型", "大小", "路径", "保密"};

bool isCheck(int column)
{
    return column == AttachmentRowsModel::Default || column == AttachmentRowsModel::Confidential;
}

bool isEditable(int column)
{
    return isCheck(column) || column == AttachmentRowsModel::Name ||
           column == AttachmentRowsModel::Remark;
}

} // namespace

AttachmentRowsModel::AttachmentRowsModel(MemTable *table, QObject *parent)
    : QAbstractTableModel(parent), table_(table)
{
}

void AttachmentRowsModel::refresh()
{
    // The caller has changed the table itself; the reset makes the views read everything again. It
    // also drops their selection and current cell, which rowChanged leaves alone.
    beginResetModel();
    endResetModel();
}

void AttachmentRowsModel::rowChanged(int row)
{
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
}

QString AttachmentRowsModel::StateText(int state)
{
    switch (state) {
    case RowStored:
        return QStringLiteral("已保存");
    case RowFailed:
        return QStringLiteral("失败");
    default:
        return QStringLiteral("未保存");
    }
}

int AttachmentRowsModel::rowCount(const QModelIndex &parent) const
{
    // The rows are flat, so a valid parent has no children; a table not opened yet counts as
    // empty.
    return parent.isValid() || !table_->isActive() ? 0 : table_->rowCount();
}

int AttachmentRowsModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant AttachmentRowsModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= table_->rowCount())
        return {};
    const QVariant value = table_->value(index.row(), Fields[index.column()]);
    if (isCheck(index.column())) {
        // Any nonzero value shows as ticked. The other roles get nothing, so the stored number
        // does not appear beside the box.
        if (role == Qt::CheckStateRole)
            return value.toInt() != 0 ? Qt::Checked : Qt::Unchecked;
        return {};
    }
    if (index.column() == State) {
        if (role == Qt::DisplayRole)
            return StateText(value.toInt());
        if (role == Qt::TextAlignmentRole)
            return Qt::AlignCenter;
        return {};
    }
    if (role == Qt::DisplayRole || role == Qt::EditRole || role == Qt::ToolTipRole)
        return value.toString();
    return {};
}

bool AttachmentRowsModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || !isEditable(index.column()))
        return false;
    if (isCheck(index.column())) {
        if (role != Qt::CheckStateRole)
            return false;
        // A tick is stored as -1, not as Qt::Checked (2); data reads it back as nonzero.
        table_->setValue(index.row(), Fields[index.column()],
                         value.toInt() == Qt::Checked ? -1 : 0);
    } else {
        if (role != Qt::EditRole)
            return false;
        table_->setValue(index.row(), Fields[index.column()], value.toString());
    }
    emit dataChanged(index, index);
    // Emitted once the table holds the new value, so receivers read the edited row.
    emit rowEdited(index.row());
    return true;
}

QVariant AttachmentRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Horizontal)
        return QString::fromUtf8(Captions[section]);
    return section + 1;
}

Qt::ItemFlags AttachmentRowsModel::flags(const QModelIndex &index) const
{
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (isCheck(index.column()))
        f |= Qt::ItemIsUserCheckable;
    else if (isEditable(index.column()))
        f |= Qt::ItemIsEditable;
    return f;
}
