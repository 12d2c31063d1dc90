#pragma once
// The data module's shared widget parts: the image lists of buttons, trees, tool bars and the
// state columns, and the binding of the shared grid styles to a table view. The pictures are
// drawn at first use (on the main thread); which index means what is fixed by the windows.

#include "data/SharedGridStyles.h"

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QVector>

class QTableView;

class SharedImageList
{
  public:
    SharedImageList(QString name, QSize imageSize, QVector<QPixmap> images);
    const QString &name() const { return name_; }
    QSize imageSize() const { return size_; }
    int count() const { return int(images_.size()); }
    // The picture at an index; a null picture or icon outside the list.
    QPixmap pixmap(int index) const;
    QIcon icon(int index) const;

  private:
    QString name_;
    QSize size_;
    QVector<QPixmap> images_;
};

// 34 pictures of 24 by 24 for command buttons: 0 add, 1 edit, 2 delete, 4 exit, 5 print,
// 6 query, 9 save, 10 export, among others.
const SharedImageList &ButtonImages();
// 2 pictures of 16 by 16: 0 a grey page outline (a node), 1 a yellow open folder (selected).
const SharedImageList &cxImgs_Tree();
// 19 pictures of 16 by 16 for tool bars: 0 add, 1 edit, 2 delete, 3 exit, 4 first, 5 previous,
// 6 next, 7 last, 8 export, 9 to 11 the states of an attachment, 12 zoom in, 13 zoom out,
// 14 operation log, 18 original size.
const SharedImageList &cxImgs_Toolbar();
// 13 pictures of 24 by 24 for the bill-state column: 2 stands beside "已作废".
const SharedImageList &cxImgs_BillStatus();
// 4 pictures of 24 by 24 for the print-state column: 0 stands beside "待打印".
const SharedImageList &cxImgs_PrintStatus();

// Gives a table view the styles of its slots: the cell font and colours, the header font, the
// colour of odd rows and of the selection. Footer, group and summary styles are drawn by the
// grid's own delegate from the same GridViewStyles.
void SetGridViewStyles(QTableView *view, const GridViewStyles &styles);
// Binds the data module's shared styles with its current font sizes (TheDataModule must exist) and
// answers the slot styles for the grid's delegate.
GridViewStyles BindSharedGridStylesToView(QTableView *view);
