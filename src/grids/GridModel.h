#pragma once
// The model of a list grid over a memory table: column 0 is the indicator column "序号", the
// other columns follow the column definitions of a layout. Rows can be sorted and grouped
// by one or more columns; groups carry group rows, group footers and summaries, the grid a
// footer of totals. Data rows may carry tick boxes. Everything is computed on demand, so a
// table of 100,000 rows shows at once.

#include <QAbstractItemModel>
#include <QHash>
#include <QStringList>
#include <QVector>

#include <functional>

#include "common/GridPaint.h"
#include "common/MemTable.h"
#include "grids/GridColumns.h"
#include "grids/GridSortKeys.h"

class GridModel : public QAbstractItemModel
{
    Q_OBJECT
  public:
    enum class RowKind { Data, Group, GroupFooter };
    enum Role {
        RowKindRole = Qt::UserRole + 1, // int(RowKind)
        SourceRowRole,                  // row of the memory table (data rows), else -1
        GroupLevelRole,                 // level of a group row (0 outermost)
        IndicatorTextRole,              // the text of the indicator cell
        ImageIndexRole,                 // picture of an image-combo cell, -1 when none
        ColorKindRole,                  // value kind of the cell colouring, or invalid
    };
    static constexpr int IndicatorColumn = 0;

    explicit GridModel(QObject *parent = nullptr);

    // Columns of a layout; grouping and sorting are cleared.
    void setColumns(QVector<GridColumnDef> columns);
    const QVector<GridColumnDef> &columns() const { return columns_; }
    // The definition of a model column (1 and up).
    const GridColumnDef &columnDef(int modelColumn) const { return columns_[modelColumn - 1]; }
    // Model column bound to a field, or -1.
    int columnOfField(const QString &field) const;
    // Memory-table column of a model column, or -1 when the table lacks its field.
    int tableColumn(int modelColumn) const { return tableColumn_.value(modelColumn - 1, -1); }
    // A column of numbers: it has a number format, or its field holds integers or decimals.
    bool isNumberColumn(int modelColumn) const;

    // Replaces the rows; columns, grouping and sort order stay, ticks are cleared.
    void setTable(MemTable table);
    // The rows of the next setTable stand in the order they come, whatever column sorted the
    // rows before.
    void dropSort()
    {
        sortColumn_ = IndicatorColumn;
        sortOrder_ = Qt::AscendingOrder;
    }
    const MemTable &table() const { return table_; }
    int recordCount() const { return table_.rowCount(); }
    // Changes one value of the memory table through the model.
    void setCellValue(int sourceRow, const QString &field, const QVariant &value);
    // Changes every value of a record at once (in the table's column order): one write, and one
    // repaint of its row.
    void setRecordValues(int sourceRow, const QVector<QVariant> &values);

    // Groups by these fields, outermost first (fields without a column are ignored).
    void setGroupFields(const QStringList &fields);
    const QStringList &groupFields() const { return groupFields_; }
    int groupLevelCount() const { return groupColumns_.size(); }

    void setEditable(bool editable) { editable_ = editable; }
    // Runs after every edit of a row, before the views hear of it; the rule may change other
    // values of the row (a before-post rule).
    using RowRule = std::function<void(MemTable &table, int sourceRow)>;
    void setRowRule(RowRule rule) { rowRule_ = std::move(rule); }

    // Tick boxes on the data rows (in the indicator column).
    void setRowChecksVisible(bool visible);
    bool rowChecksVisible() const { return checksVisible_; }
    bool isChecked(int sourceRow) const { return checked_.value(sourceRow); }
    void setChecked(int sourceRow, bool checked);
    void setAllChecked(bool checked);
    Qt::CheckState headerCheckState() const;
    // Ticked records in view order.
    QVector<int> checkedRows() const;

    // Records in view order (sorted, grouped).
    const QVector<int> &recordOrder() const { return order_; }
    // Display text of a record's cell.
    QString cellText(int sourceRow, int modelColumn) const;
    // The display text of a value of the column, read from the table by the caller.
    QString cellTextOf(int modelColumn, const QVariant &value) const;
    // Footer summary text of a column; empty when it has none.
    QString footerText(int modelColumn) const;
    QVariant footerValue(int modelColumn) const;
    bool hasFooter() const;

    // The indicator cell of a row, as the shared indicator painting describes it.
    IndicatorCell indicatorCell(const QModelIndex &index) const;

    // The kind of a model row, its source row or group.
    RowKind rowKind(const QModelIndex &index) const;
    int sourceRow(const QModelIndex &index) const;
    // Text of a group row: caption, value and the summaries shown in the group row.
    QString groupRowText(const QModelIndex &index) const;
    // Index of a record's first cell, or invalid.
    QModelIndex indexOfSourceRow(int sourceRow, int modelColumn = 1) const;

    // Walks every row in view order, groups expanded: calls back with the kind, the level (group
    // rows), the group id (group and footer rows) and the source row (data rows).
    struct WalkRow {
        RowKind kind;
        int level;
        int group;
        int sourceRow;
    };
    QVector<WalkRow> walkRows(const QVector<int> *onlyRows = nullptr) const;
    QString groupText(int group) const;
    QString groupFooterText(int group, int modelColumn) const;
    QVariant groupFooterValue(int group, int modelColumn) const;
    bool hasGroupFooter() const { return groupFooter_; }

    // QAbstractItemModel
    QModelIndex index(int row, int column, const QModelIndex &parent = {}) const override;
    QModelIndex parent(const QModelIndex &child) const override;
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    void multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

  signals:
    void checksChanged();
    void footerChanged();

  private:
    struct Group {
        int level = 0;
        int parent = -1;     // group id or -1
        int rowInParent = 0; // position among the parent's children
        int first = 0;       // range of order_
        int last = 0;        // one past the end
        QVector<int> children;
    };
    struct Node {
        RowKind kind;
        int group;  // group id of a group or footer row; parent group of a data row
        int source; // source row of a data row
    };

    void rebuild();
    void buildGroups(int parent, int level, int first, int last);
    Node nodeOf(const QModelIndex &index) const;
    int childCount(int group) const;
    QVariant dataCell(const Node &node, int column, int role) const;
    // The value of a record's cell as the table holds it, and a role's data of that value.
    QVariant storedValue(const Node &node, int column) const;
    QVariant cellRoleData(int column, int role, const QVariant &v) const;
    // The roles a record's cell answers (the others answer nothing).
    static bool servesCellRole(int role);
    QVariant groupSummaryValue(int group, int modelColumn, const GridSummary &s) const;
    QString valueText(const GridColumnDef &c, const QVariant &v) const;
    void invalidateSummaries();

    MemTable table_;
    QVector<GridColumnDef> columns_;
    QVector<int> tableColumn_; // memory-table column of each definition, -1 when missing
    QStringList groupFields_;
    QVector<int> groupColumns_; // memory-table columns of the grouping fields
    int sortColumn_ = -1;       // model column
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    QVector<int> order_;
    QVector<Group> groups_;
    QVector<int> topGroups_;
    QVector<GridSortKey> groupKeys_; // while the groups are built
    bool groupFooter_ = false;
    bool editable_ = false;
    RowRule rowRule_;
    bool checksVisible_ = false;
    QVector<bool> checked_;
    mutable QHash<qint64, QVariant> summaryCache_;
    mutable QHash<int, QVariant> footerCache_; // by model column
};
