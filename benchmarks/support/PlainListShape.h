#pragma once
// The plain window's list shaped as a grid of the program shows its rows: the row number (after a
// tick box where the rows are ticked), then every column of the grid with its caption and width.

#include "grids/GridModel.h"
#include "support/PlainQueryWindow.h"

inline PlainQueryWindow::ListShape PlainListShapeOf(const GridModel *model)
{
    PlainQueryWindow::ListShape shape;
    shape.ticks = model->rowChecksVisible();
    shape.captions << QStringLiteral("序号");
    shape.widths.push_back(40);
    for (const GridColumnDef &c : model->columns()) {
        shape.captions << c.caption;
        shape.widths.push_back(c.width);
    }
    return shape;
}
