#pragma once
// Painting of the shared grid look: a delegate that colours numeric cells by kind and sign, and
// the indicator column "序号" (row numbers, group marks) as a vertical header.

#include <QHeaderView>
#include <QStyledItemDelegate>

#include "common/GridPaint.h"

#include <functional>
#include <optional>

class QTableView;

// Colours and embolds the cells of numeric columns (CellFontByValue). The value text of a cell
// is its edit-role value as text.
class GridPaintDelegate : public QStyledItemDelegate
{
    Q_OBJECT
  public:
    // The kind of a cell's column, or nothing for cells that keep the grid's look.
    using KindResolver = std::function<std::optional<int>(const QModelIndex &)>;
    explicit GridPaintDelegate(KindResolver kindOf, QObject *parent = nullptr);

  protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override;

  private:
    KindResolver kindOf_;
};

// Paints one indicator cell: fills the bounds with the background, then the text of the cell in
// its look (IndicatorCellLookOf); headerFontSize is the point size of group marks. Answers false
// (and paints nothing) for cells it leaves to the grid.
bool RowIndicatorPainter(QPainter &painter, const QRect &bounds, const QBrush &background,
                         const QFont &font, const IndicatorCell &cell, int headerFontSize);

// The font size of grid headers: the data module's, 9 without one.
int CurrentGridHeaderFontSize();

// The vertical header of a table view drawn as the indicator column: the row numbers, and the
// group marks where the grid describes its rows through a cell provider.
class RowIndicatorHeader : public QHeaderView
{
    Q_OBJECT
  public:
    // Describes the indicator cell of a row (section); without one the rows are ungrouped.
    using CellProvider = std::function<IndicatorCell(int section)>;
    explicit RowIndicatorHeader(QWidget *parent = nullptr);
    void setCellProvider(CellProvider provider) { provider_ = std::move(provider); }
    IndicatorCell cellOf(int section) const;

  protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

  private:
    CellProvider provider_;
};

// Gives a table view the indicator column: a RowIndicatorHeader as its vertical header and
// "序号" on its corner. Answers the header.
RowIndicatorHeader *InstallRowIndicator(QTableView *view);
