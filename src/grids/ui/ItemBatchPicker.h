#pragma once
// "批量选择报销项目": the operator ticks any number of expense items (category tree on the
// left, a searched and paged list on the right) and "选择" puts them into the lines handed to
// the window: an item whose code is already on a line raises that line's qty by 1, any other
// becomes a new line with qty 1 in front of the current line; every line is posted through
// PickerLines, so the owner's rules for a line run. With "连续选择" ticked the window stays
// open. The list's columns are the layout "选择项目主项" (column editor from the list's menu).
//
//     ItemBatchPicker picker(frame);
//     picker.TargetLines = &lines;      // the bill's lines; not owned
//     ExecModal(&picker);               // nothing is read back
//
// "新增" and "修改" of the list's menu open the item editor through PickerEditorHooks.h and
// stay disabled while ItemEditorHook / ItemChangeEditorHook are empty. A failing post cancels that
// line, stops the copying and shows what failed.

#include <QAction>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "grids/GridLayout.h"
#include "grids/ItemCategories.h"
#include "grids/PickerQuery.h"
#include "grids/ui/ListGrid.h"

class PickerLines;
class QProgressBar;

inline const QString ItemBatchGridName = QStringLiteral("选择项目主项");

class ItemBatchPicker : public QDialog
{
    Q_OBJECT
  public:
    explicit ItemBatchPicker(QWidget *parent = nullptr);
    ~ItemBatchPicker() override;

    PickerLines *TargetLines = nullptr;

    QTreeWidget *categoryTree() const { return tree_; }
    QLineEdit *searchBox() const { return search_; }
    QPushButton *searchButton() const { return searchButton_; }
    QCheckBox *keepOpenBox() const { return keepOpen_; }
    ListGrid *itemGrid() const { return grid_; }
    QPushButton *chooseButton() const { return choose_; }
    QPushButton *exitButton() const { return exit_; }
    QAction *refreshAction() const { return refresh_; }
    QAction *addItemAction() const { return add_; }
    QAction *changeItemAction() const { return change_; }
    QAction *columnConfigAction() const { return columns_; }
    const GridPager &paging() const { return grid_->pager(); }
    const QString &itemCondition() const { return itemCondition_; }
    // True while the tree, the columns or a page are loading.
    bool isLoading() const;

    // The handlers, as the operator runs them.
    void chooseTicked();
    void searchItems();
    void selectCategory(QTreeWidgetItem *item);
    void reloadCategories();
    void setupColumns();
    void reloadItems();
    void page(PagerAction action);
    void addItem();
    void changeItem();
    void configureColumns();

    // Steps the workers run on the main thread.
    void ShowCategories(MemTable rows);
    void ShowColumns(GridLayout layout);

  protected:
    void showEvent(QShowEvent *event) override;

  private:
    void buildLayout();
    void showItems(const GridPageResult &page);
    void setItemsBusy(bool busy);
    void showPagerState();
    QString selectedLevelCode() const;

    QTreeWidget *tree_;
    QProgressBar *treeBusy_;
    QLineEdit *search_;
    QPushButton *searchButton_;
    QCheckBox *keepOpen_;
    ListGrid *grid_;
    QPushButton *addButton_, *changeButton_, *choose_, *exit_;
    QAction *refresh_, *add_, *change_, *columns_;
    PickerQueryRunner *runner_;
    QString searchPart_ = QStringLiteral("1=1");
    QString itemCondition_;
    bool shownOnce_ = false;
    bool busyOn_ = false;
    int treeLoads_ = 0;
    int columnLoads_ = 0;
};
