#pragma once
// The designer's page: the bands of one page one under the other, their objects, a grid of
// GridStepMm, and the mouse work on objects (select, move, resize from the lower right corner).
// Positions snap to the grid while snapping is on. Left of the paper a column as wide as the
// longest band name holds every band's name, whole, level with its band.

#include <QWidget>

#include "printing/ReportDocument.h"

// Which thing of a page is selected: a band (object -1), an object of a band, or an object on
// the page itself (band -1).
struct DesignerSelection {
    int page = 0;
    int band = -1;
    int object = -1;
    bool operator==(const DesignerSelection &) const = default;
};

class ReportCanvas : public QWidget
{
    Q_OBJECT
  public:
    static constexpr double GridStepMm = 2.5;

    explicit ReportCanvas(QWidget *parent = nullptr);

    void setDocument(ReportDocument *document, int page);
    int pageIndex() const { return page_; }
    void setSelection(const DesignerSelection &selection);
    DesignerSelection selection() const { return selection_; }
    void setSnapToGrid(bool snap) { snap_ = snap; }
    bool snapToGrid() const { return snap_; }
    double pixelsPerMm() const { return scale_; }

    // The object selected, or null.
    ReportObject *selectedObject() const;
    // Page-relative rectangle (mm) of an object, and the top of a band (mm from the paper's top).
    QRectF objectRect(const DesignerSelection &s) const;
    double bandTop(int band) const;
    // Widget position of a point in millimetres from the paper's corner.
    QPoint toWidget(QPointF mm) const;
    double snap(double mm) const;

    QSize sizeHint() const override;

    // A band's name as the canvas writes it beside the band, and where (widget coordinates): level
    // with the band's top, or right under the name above where that band is shorter than a line.
    struct BandCaption {
        int band = -1;
        QString text;
        QRect rect;
    };
    QList<BandCaption> bandCaptions() const;

  signals:
    void selectionChanged(DesignerSelection selection);
    // Emitted once before the first change of a drag, so the designer can keep an undo step.
    void aboutToChange();
    // A drag moved or resized the selected object.
    void objectChanged();

  protected:
    void changeEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

  private:
    int captionColumnWidth() const;
    DesignerSelection hitTest(QPointF mm) const;
    QPointF toMm(QPoint p) const;

    ReportDocument *document_ = nullptr;
    int page_ = 0;
    DesignerSelection selection_;
    bool snap_ = true;
    double scale_ = 4.0;
    int captionWidth_ = 0; // the column of band names, left of the paper
    enum class Drag { None, Move, Resize } drag_ = Drag::None;
    QPointF dragStartMm_;
    QRectF startRect_;
    bool changed_ = false;
};
