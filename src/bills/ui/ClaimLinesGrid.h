#pragma once
// The lines grid of the bill frame: a model over the frame's lines table with the columns of
// the operator's layout, a view whose Enter and Tab walk the cells, cell editors by column kind
// and a footer with the layout's totals. Every edit of a cell posts its row at once, so the
// table's post cycle (amount, digits, balance) runs for it.

#include <QAbstractTableModel>
#include <QHash>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QWidget>

#include "common/MemTable.h"
#include "grids/GridColumns.h"
#include "grids/ui/FooterStrip.h"

#include <functional>

class ClaimLinesModel : public QAbstractTableModel
{
    Q_OBJECT
  public:
    enum Roles { FieldNameRole = Qt::UserRole + 1 };

    explicit ClaimLinesModel(MemTable *lines, QObject *parent = nullptr);
    ~ClaimLinesModel() override;

    void setColumns(QVector<GridColumnDef> columns);
    // New columns together with new lines (fill puts them into the lines table): the grid is
    // reset once for both.
    void setColumnsAndLines(QVector<GridColumnDef> columns, const std::function<void()> &fill);
    const QVector<GridColumnDef> &columns() const { return columns_; }
    const GridColumnDef &columnDef(int column) const { return columns_[column]; }
    int columnOfField(const QString &field) const;
    // Lines may be edited (false for a bill that may not be changed).
    void setEditable(bool editable);
    bool isEditable() const { return editable_; }

    // The footer text of a column: its summary over every line, or empty.
    QString footerText(int column) const;
    // The display text of a cell.
    QString cellText(int row, int column) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    void multiData(const QModelIndex &index, QModelRoleDataSpan roleDataSpan) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    // False for a text that is no number typed into a number cell (blank texts are accepted).
    bool acceptsText(const QModelIndex &index, const QString &text) const;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

  signals:
    void footerChanged();

  private:
    int tableColumn(int column) const;
    QVariant typedValue(int tableColumn, const QVariant &value) const;
    // The text, colour or font of a cell from its display text.
    QVariant shownRoleData(int column, int role, const QString &text) const;
    // The footer's texts are out of date: they are summed again when next asked for.
    void changeFooter();

    MemTable *lines_;
    QVector<GridColumnDef> columns_;
    bool editable_ = true;
    mutable QHash<int, QString> footerTexts_; // by column, since the last change
};

// Editors of the line cells by the column's kind; pop-up cells carry a button that asks the
// frame for the column's picker.
class ClaimLineDelegate : public QStyledItemDelegate
{
    Q_OBJECT
  public:
    explicit ClaimLineDelegate(ClaimLinesModel *model, QObject *parent = nullptr);
    // The list of a combo-box column (the remark phrases of lines).
    void setComboItems(const QString &field, const QStringList &items);

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;

  signals:
    void popupRequested(const QModelIndex &index);

  private:
    void setLineText(const QString &text, QAbstractItemModel *model,
                     const QModelIndex &index) const;

    ClaimLinesModel *model_;
    QHash<QString, QStringList> comboItems_;
};

class ClaimLinesView : public QTableView
{
    Q_OBJECT
  public:
    explicit ClaimLinesView(QWidget *parent = nullptr);
    // Ends the cell edit under way, so that its value reaches the lines (and posts them).
    void commitEdits();
    // True while a cell editor is open.
    bool isEditing() const { return state() == QAbstractItemView::EditingState; }
    // Moves to the next cell; past the last cell of a row to the first of the next row.
    void moveToNextCell();
    // The text shown while there are no lines, as every list grid shows it (ShowEmptyListText);
    // call it once the view has its model.
    void setEmptyText(const QString &text);

  protected:
    void keyPressEvent(QKeyEvent *event) override;
    // Enter in a cell editor commits it and moves on to the next cell, as Tab does.
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override;
};

// The totals strip under the lines.
class ClaimLinesFooter : public FooterStrip
{
    Q_OBJECT
  public:
    ClaimLinesFooter(ClaimLinesView *view, ClaimLinesModel *model, QWidget *parent = nullptr);
    QString cellText(int column) const override;

  protected:
    bool isLabel(int column) const override;

  private:
    ClaimLinesModel *model_;
};
