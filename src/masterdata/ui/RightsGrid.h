#pragma once
// The rights grid of the employee editor: one row per module, one column per operation, "√"
// in a granted cell. A left click in an operation cell toggles it; the pop-up menu grants or
// revokes a whole row, column or the whole grid.

#include <QMenu>
#include <QTableWidget>

#include "masterdata/RightsCatalogue.h"

class RightsGrid : public QTableWidget
{
    Q_OBJECT
  public:
    explicit RightsGrid(QWidget *parent = nullptr);

    // Shows the employee's codes as loaded; every toggle is cleared.
    void showRights(const QStringList &codes);
    RightsMarks &marks() { return marks_; }
    const RightsMarks &marks() const { return marks_; }
    // Shows the marks again (after the marks were changed outside the grid).
    void refreshCells();

    QMenu *menu() const { return menu_; }
    // The menu's commands, on the cell last selected with the mouse or the keys (none until
    // the operator selects one).
    void setRowMarks(bool mark);
    void setColumnMarks(bool mark);
    void setAllMarks(bool mark);

    // The grid row of a module and the grid column of an operation.
    static int rowOfModule(int module) { return module - 1; }
    static int columnOfOperation(int operation) { return operation; }

  protected:
    void mousePressEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

  private:
    int selectedRow_ = -1;
    int selectedColumn_ = -1;
    QMenu *menu_;
    RightsMarks marks_;
};
