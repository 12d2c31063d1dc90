#pragma once
// A model over a memory table that shows chosen columns with their captions: read-only ones
// grey, editable ones bold, yes/no columns as check boxes. After every edit of a row the
// window's row rule runs (the rule may change other columns of the row).

#include <QAbstractTableModel>

#include <functional>

class MemTable;

struct SettingsColumn {
    QString field;
    QString caption;
    bool editable = false;
    bool checkBox = false;
    QStringList items; // offered in an editable combo box
    int width = 100;
    bool strong = false; // the darker text of the row's name column
};

class SettingsTableModel : public QAbstractTableModel
{
    Q_OBJECT

  public:
    SettingsTableModel(MemTable *table, QList<SettingsColumn> columns, QObject *parent = nullptr);

    const QList<SettingsColumn> &columns() const { return columns_; }
    MemTable *table() const { return table_; }
    // Called after the table was refilled.
    void reload();

    std::function<void(int row)> rowRule;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

  private:
    MemTable *table_;
    QList<SettingsColumn> columns_;
};
