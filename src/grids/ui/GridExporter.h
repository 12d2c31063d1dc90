#pragma once
// The export command of the list windows: refuses an empty grid, proposes the window's caption
// and the time as the file name, lets the operator choose folder, name and type, asks before
// replacing the final file, writes it and reports the outcome in a box captioned "提示".

class QWidget;
class GridView;

// captionSource gives the caption part of the proposed name (may be null). With tick boxes on
// the rows and some rows ticked, only those rows are written.
void GridExporter(GridView *grid, QWidget *captionSource);
