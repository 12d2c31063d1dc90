#pragma once
// "项目分类": the item categories as a tree. Kept from the main window (add beside, add below,
// change, delete one, delete all), or used by the item list as a category chooser.

#include <QDialog>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

#include "common/MemTable.h"
#include "masterdata/CategoryTree.h"

class CategoryEditor;

class CategoryTreeWindow : public QDialog
{
    Q_OBJECT
  public:
    explicit CategoryTreeWindow(QWidget *parent = nullptr);

    // Chooser mode: the editing commands are hidden and "开始更新" is shown. Set before showing.
    void setChooserMode(bool chooser);
    bool chooserMode() const { return chooser_; }
    // Set by a choice in chooser mode; the opener then reads chosenNode().
    bool categoryChosen = false;
    CategoryNodeData chosenNode() const;

    QTreeWidget *tree;
    QPushButton *addBesideButton;
    QPushButton *addBelowButton;
    QPushButton *editButton;
    QPushButton *deleteButton;
    QPushButton *chooseButton;
    QPushButton *closeButton;
    QMenu *menu;
    QAction *refreshAction;
    QAction *deleteAllAction;
    QAction *expandAllAction;
    QAction *firstLevelAction;

    // Starts the load of the rows behind the busy state.
    void startLoad();
    // Main-thread steps of the load.
    void setBusy(bool busy);
    void showRows(const MemTable &rows);
    void showLoadFailure(const ReadFailure &failure);

    // Tests: the editor just before it is shown.
    std::function<void(CategoryEditor &)> onEditorOpen;

  protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

  private:
    void openEditor(int mode);
    void deleteOne();
    void deleteAll();
    void choose();
    bool chooser_ = false;
    bool loading_ = false;
    bool shown_ = false;
    // The node current when an editor saved: current again, and open, after the new load.
    int keptNodeId_ = -2;
};
