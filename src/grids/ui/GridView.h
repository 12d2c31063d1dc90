#pragma once
// The list grid's view over a GridModel: the indicator column "序号" with its tick boxes, group
// rows drawn across the row, cell editors by column kind, value colours, and a footer strip
// with the totals under their columns.

#include <QFont>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QWidget>

#include "grids/GridModel.h"
#include "grids/ui/FooterStrip.h"
#include "grids/ui/GridPaintDelegate.h"

#include <functional>

// Cells of a list grid: colours by value kind, editors by column kind, image-combo pictures,
// progress bars and the indicator column.
class GridCellDelegate : public GridPaintDelegate
{
    Q_OBJECT
  public:
    explicit GridCellDelegate(GridModel *model, QObject *parent = nullptr);

    // A window's own drawing step, run after the shared one (font, colours of a cell).
    using CellStyler = std::function<void(QStyleOptionViewItem &, const QModelIndex &)>;
    void setCellStyler(CellStyler styler) { styler_ = std::move(styler); }
    // A zero in a column of numbers (ShowsZeroInGrey) drawn in ZeroValueColor.
    void setGreyZeros(bool on) { greyZeros_ = on; }
    // The options a cell is drawn with (for tests and the view's own drawing).
    QStyleOptionViewItem styleFor(const QModelIndex &index, const QWidget *widget) const;

    void paint(QPainter *painter, const QStyleOptionViewItem &option,
               const QModelIndex &index) const override;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                          const QModelIndex &index) const override;
    void setEditorData(QWidget *editor, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model,
                      const QModelIndex &index) const override;

  signals:
    // The button of a pop-up or button-edit cell was pressed.
    void cellButtonClicked(const QModelIndex &index);

  protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

  private:
    void paintIndicator(QPainter *painter, const QStyleOptionViewItem &option,
                        const QModelIndex &index) const;
    GridModel *model_;
    CellStyler styler_;
    bool greyZeros_ = false;
};

class GridView : public QTreeView
{
    Q_OBJECT
  public:
    explicit GridView(QWidget *parent = nullptr);

    GridModel *gridModel() const { return model_; }
    GridCellDelegate *cellDelegate() const { return delegate_; }
    // Widths and visibility of the columns from the model's column definitions; groups expanded.
    void applyColumnLayout();
    // The rows of a new load, in the query's order: a sort chosen by a header click is dropped.
    void showRows(MemTable rows);
    // The text shown when the grid has no rows ("提示：当前没有可显示的数据！" unless changed).
    void setEmptyText(const QString &text);
    // No rows, and over them what stopped their read in place of the empty-list text, so that a
    // read that failed never looks like a list without rows; the next rows set in the model (a
    // reset) end it.
    void showReadFailure(const QString &text);
    // Commits the cell being edited, if any.
    void commitEdits();
    // The height of every row, from the grid's font.
    int uniformRowHeight() const;

    // The indicator column stays at the left edge while the grid scrolls right: its cells are
    // drawn there and a click there lands on them.
    QRect visualRect(const QModelIndex &index) const override;
    QModelIndex indexAt(const QPoint &point) const override;

  protected:
    // A grid that selects single cells (an editable grid) moves cell by cell with Tab and
    // Shift+Tab, from the end of a row to the start of the next.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &options,
                 const QModelIndex &index) const override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent *event) override;

  private:
    void headerClicked(int section);
    void expandGroups(const QModelIndex &parent);
    // The indicator wide enough for "序号", the row numbers and the tick boxes.
    void fitIndicatorColumn();
    bool inPinnedIndicator(int x) const;
    GridModel *model_;
    GridCellDelegate *delegate_;
    // The column the rows were sorted by with a click on its caption, -1 for none. Kept here:
    // the header turns its own indicator before it reports the click.
    int sortSection_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    QString emptyText_;         // what an empty list shows
    bool failureShown_ = false; // the empty-list text says why the read failed
};

// The shared look of a list grid's zeros: a zero in a column of numbers (ShowsZeroInGrey) in
// grey (ZeroValueColor).
void GreyZeros(GridView *view);

// Shows the text over a view's rows while its model has none (every list grid shows
// "提示：当前没有可显示的数据！" so). Call after the view has its model; again to change the text.
void ShowEmptyListText(QAbstractItemView *view, const QString &text);
// The empty-list text a view shows now; empty while it has rows.
QString ShownEmptyListText(const QAbstractItemView *view);

// The height of every row of a list grid with this font.
int UniformRowHeight(const QFont &font, const QWidget *widget);

// The grid's footer: one cell per shown column with its total, aligned under the header; shown
// while the columns have totals.
class GridFooter : public FooterStrip
{
    Q_OBJECT
  public:
    explicit GridFooter(GridView *view, QWidget *parent = nullptr);
    QString cellText(int modelColumn) const override;

  protected:
    bool isLabel(int modelColumn) const override;
    // The indicator column stays at the left edge.
    int pinnedWidth() const override;

  private:
    GridView *view_;
};
