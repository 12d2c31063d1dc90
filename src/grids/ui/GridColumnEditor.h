#pragma once
// The column editor "表格列配置": the operator edits his own layout of one grid (captions,
// widths, order, shown), saves it as his layout or restores the defaults. Loading, saving and
// restoring run on worker threads under the busy state.

#include <QDialog>
#include <QPushButton>

#include "grids/GridLayout.h"
#include "grids/ui/GridView.h"

class GridColumnEditor : public QDialog
{
    Q_OBJECT
  public:
    explicit GridColumnEditor(QWidget *parent = nullptr);

    // The grid whose layout is edited; set by the opener before showing the editor.
    QString GridName;
    // 1 once a save succeeded or a restore was confirmed: the opener rebuilds its grid.
    int LayoutChanged = 0;

    const QString &layoutState() const { return layoutState_; }
    GridView *grid() const { return grid_; }
    QPushButton *restoreButton() const { return restore_; }
    QPushButton *saveButton() const { return save_; }
    QPushButton *exitButton() const { return exit_; }

    // Steps the workers run on the main thread.
    void ShowBusyState(bool show, QString text);
    void ShowEditorRows(GridLayout layout);
    void ShowSaveReply(QString reply);
    void ShowRestoreReply(QString reply);

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    void startLoad();
    void saveLayout();
    void restoreDefaults();

    int staffId_;
    QString layoutState_;
    GridView *grid_;
    QPushButton *restore_, *save_, *exit_;
    bool shownOnce_ = false;
};

// Opens the column editor for a grid when the operator has the right "0101603" (otherwise the
// refusal is shown) and answers whether the layout changed, so the opener rebuilds its grid.
bool OpenGridConfigEditor(QWidget *opener, const QString &gridName);
