#pragma once
// The totals strip under a grid: one cell per shown column, aligned under the grid's header and
// scrolled with it, its texts in bold on the footer colour. A grid's footer gives the texts; the
// strip widens a column whose text does not fit, so that no total is ever cut.

#include <QColor>
#include <QFont>
#include <QWidget>

class QAbstractItemView;
class QHeaderView;

// The background of grid footers and group footers.
inline const QColor FooterColor(255, 248, 204);

class FooterStrip : public QWidget
{
    Q_OBJECT
  public:
    // The cells of the header's sections from firstColumn on, under the view's viewport.
    FooterStrip(QAbstractItemView *view, QHeaderView *header, int firstColumn,
                QWidget *parent = nullptr);
    // The text of a column's cell.
    virtual QString cellText(int column) const = 0;
    QFont footerFont() const;
    QSize sizeHint() const override;

  protected:
    // A label stands at the left of its cell, a figure at the right.
    virtual bool isLabel(int column) const = 0;
    // The width of what stays at the left edge of the viewport while the grid scrolls (a
    // pinned column): the texts of the cells scrolled under it stay hidden.
    virtual int pinnedWidth() const { return 0; }
    // After the texts changed: widens the columns that need it and repaints.
    void refresh();
    void paintEvent(QPaintEvent *event) override;

  private:
    QAbstractItemView *view_;
    QHeaderView *header_;
    int firstColumn_;
};
