#pragma once
// The batch editor's grid over its memory table of attachment rows: 状态, 默认, 名称, 备注, 类型,
// 大小, 路径, 保密. 默认 and 保密 are check boxes; 默认, 名称, 备注 and 保密 can be edited.

#include <QAbstractTableModel>

#include "common/MemTable.h"

class AttachmentRowsModel : public QAbstractTableModel
{
    Q_OBJECT
  public:
    enum Column { State, Default, Name, Remark, Type, Size, Path, Confidential, ColumnCount };

    explicit AttachmentRowsModel(MemTable *table, QObject *parent = nullptr);

    // Tells the views that the rows changed as a whole.
    void refresh();
    // Tells the views that the values of one row changed.
    void rowChanged(int row);
    // The 状态 column's text for a row state.
    static QString StateText(int state);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

  signals:
    // The operator changed a value of the row.
    void rowEdited(int row);

  private:
    MemTable *table_;
};
