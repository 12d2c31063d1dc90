#pragma once
// "项目目录": the item list, a tab of the main window. Items page by page, filtered by the
// category tree, the state and a search; add, change, delete, batch update and export.

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QWidget>

#include <memory>

#include "common/MemTable.h"
#include "common/ui/BusyState.h"
#include "grids/GridColumns.h"
#include "grids/GridLayout.h"
#include "grids/GridPager.h"
#include "grids/ui/ListWindowBusy.h"
#include "masterdata/BatchRows.h"
#include "masterdata/ItemBatch.h"
#include "masterdata/ItemListQuery.h"

class ListGrid;
class ItemEditor;
class ItemBatchUpdateDialog;
class CategoryTreeWindow;

class ItemListWindow : public QWidget
{
    Q_OBJECT
  public:
    explicit ItemListWindow(QWidget *parent = nullptr);

    QTreeWidget *tree;
    QRadioButton *allButton, *inUseButton, *stoppedButton;
    QComboBox *modeBox;
    QLineEdit *searchBox;
    QPushButton *searchButton;
    QPushButton *addButton, *editButton, *deleteButton, *closeButton;
    ListGrid *grid;
    QMenu *gridMenu;
    QAction *refreshAction, *patchCategoryAction, *patchUnitAction, *patchFlagAction;
    QAction *exportAction, *columnsAction;
    QMenu *treeMenu;
    QAction *treeRefreshAction, *expandAction, *collapseAction;

    // The query state.
    const QString &fullCondition() const { return fullCondition_; }
    bool isBusy() const { return loads_->busy(); }

    // Starts the column load, which loads the first page when done; called when first shown.
    void reloadColumns();
    // Loads the page the pager asks for again; asked for while the window is busy, the load
    // waits for it (as a search, a tree click and a pager button do).
    void refreshList();
    void reloadTree();
    void search();

    // Tests: the dialogs just before they are shown.
    std::function<void(ItemEditor &)> onEditorOpen;
    std::function<void(ItemBatchUpdateDialog &)> onPatchDialogOpen;
    std::function<void(CategoryTreeWindow &)> onCategoryChooserOpen;
    // The read of a page on the load's worker (tests hold it).
    static std::function<GridPageResult(const QString &condition, int page)> LoadPage;

    // Main-thread steps of the workers.
    void setBusy(bool busy, const QString &text, int gridFlag);
    void showColumns(const GridLayout &layout);
    // The columns are in place: the list loads in them.
    void loadAfterColumns();
    // The rows of a load, which ends its busy state.
    void showPage(const GridPageResult &page);
    void showTree(const MemTable &rows, const ReadFailure &failure);
    void finishBatch(bool deletion, const BatchOutcome &outcome);

  protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    void buildForm();
    // Reads the page the pager asks for on a worker (under the busy state of a load).
    void startPageQuery();
    void newSearch(); // a tree click, a state click or "显示全部"
    void page(PagerAction action);
    void addItem();
    void editItem();
    void deleteItems();
    void patchCategory();
    void openPatchDialog(int mode, const QString &idColumn);
    void startPatch();
    void exportList();
    void configureColumns();
    bool refuse(const char *code, const char *operation);
    void closeWindow();

    bool shown_ = false;
    bool treeLoading_ = false;
    QString baseCondition_ = QStringLiteral("1=1");
    QString fullCondition_;
    GridColumnSet columns_;
    ItemPatch patch_;
    std::unique_ptr<ListWindowBusy> loads_;
};
