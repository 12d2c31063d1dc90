#pragma once
// Editors that write each saved row straight into their opener's grid, so that the opener does
// not query again.

#include "common/MemTable.h"

class GridView;

// Appends the saved row (replaceCurrent false) or rewrites the grid's current row with it; every
// column of the grid's table that the saved row has is copied, but "picfile" and "by_filename".
// Ticks stay; the written row becomes the current row. Nothing happens without a grid or a row.
void WriteSavedRowToGrid(GridView *grid, const MemTable &saved, bool replaceCurrent);

// The source row of the grid's current row, or -1.
int CurrentGridRow(const GridView *grid);
