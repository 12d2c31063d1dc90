#pragma once
// A table model over a memory table: one column per field, one row per visible row. Editable
// when asked; edits go into the memory table, which keeps the row states.

#include "common/MemTable.h"

#include <QAbstractTableModel>

class MemTableModel : public QAbstractTableModel
{
    Q_OBJECT
  public:
    enum Roles { FieldNameRole = Qt::UserRole + 1, RowStateRole };

    explicit MemTableModel(MemTable *table, QObject *parent = nullptr);
    ~MemTableModel() override;

    MemTable *table() const { return table_; }
    void setEditable(bool editable) { editable_ = editable; }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

  private:
    MemTable *table_;
    bool editable_ = false;
};
