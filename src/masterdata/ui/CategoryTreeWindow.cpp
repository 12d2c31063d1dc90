/*
 * Shows the item categories as a tree and runs the commands on them, or lets the user pick one in
 * chooser mode. The first show starts a load: a worker reads the rows and hands them to the window
 * in main-thread steps, with loading_ blocking a second load and the closing meanwhile. A saved
 * add or change reloads the tree and returns to the node that was current, while deletions take
 * their items out directly. The commands check the user's right before they ask or open anything.
 */
#include "masterdata/ui/CategoryTreeWindow.h"

#include "common/Closures.h"
#include "common/Globals.h"
#include "common/Rights.h"
#include "common/ui/BusyState.h"
#include "common/ui/MessageBoxes.h"
#include "data/DataAccess.h"
#include "grids/ui/ReadFailureBox.h"
#include "masterdata/ui/ButtonBar.h"
#include "masterdata/ui/CategoryEditor.h"
#include "masterdata/ui/CategoryTreeFill.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace
{

const QString MenuPath = QStringLiteral("员工目录->员工资料->项目分类");

} // namespace

CategoryTreeWindow::CategoryTreeWindow(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("项目分类"));
    resize(664, 687);
    setMinimumSize(470, 500);
    auto *column = new QVBoxLayout(this);
    auto *bar = new QHBoxLayout;
    auto button = [&](const char *caption) { return AddBarButton(bar, this, caption); };
    addBesideButton = button("新增同级");
    addBelowButton = button("新增下级");
    editButton = button("修改");
    deleteButton = button("删除");
    bar->addStretch(1);
    chooseButton = button("开始更新");
    closeButton = button("退出");
    chooseButton->hide();
    column->addLayout(bar);
    tree = new QTreeWidget(this);
    tree->setHeaderHidden(true);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setToolTip(QStringLiteral("单击右键操作"));
    tree->setContextMenuPolicy(Qt::CustomContextMenu);
    column->addWidget(tree, 1);
    menu = new QMenu(this);
    refreshAction = menu->addAction(QStringLiteral("刷新"));
    refreshAction->setShortcut(Qt::Key_F5);
    // The action is added to the window as well as the menu, so F5 works while the menu is closed.
    addAction(refreshAction);
    deleteAllAction = menu->addAction(QStringLiteral("全部删除"));
    menu->addSeparator();
    expandAllAction = menu->addAction(QStringLiteral("展开全部"));
    firstLevelAction = menu->addAction(QStringLiteral("只显示第一级"));
    connect(tree, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &p) { menu->popup(tree->viewport()->mapToGlobal(p)); });
    connect(refreshAction, &QAction::triggered, this, &CategoryTreeWindow::startLoad);
    connect(deleteAllAction, &QAction::triggered, this, &CategoryTreeWindow::deleteAll);
    connect(expandAllAction, &QAction::triggered, tree, &QTreeWidget::expandAll);
    connect(firstLevelAction, &QAction::triggered, tree, &QTreeWidget::collapseAll);
    connect(addBesideButton, &QPushButton::clicked, this,
            [this] { openEditor(CategoryEditor::AddBeside); });
    connect(addBelowButton, &QPushButton::clicked, this,
            [this] { openEditor(CategoryEditor::AddBelow); });
    connect(editButton, &QPushButton::clicked, this,
            [this] { openEditor(CategoryEditor::Change); });
    connect(deleteButton, &QPushButton::clicked, this, &CategoryTreeWindow::deleteOne);
    connect(chooseButton, &QPushButton::clicked, this, &CategoryTreeWindow::choose);
    // Connected in both modes; choose() ignores the double click outside chooser mode.
    connect(tree, &QTreeWidget::itemDoubleClicked, this, &CategoryTreeWindow::choose);
    connect(closeButton, &QPushButton::clicked, this, &QDialog::reject);
}

// Refresh and the two expand commands stay available in both modes. The mode must be set before
// the first load, because showRows passes chooser_ on when it builds the forest.
void CategoryTreeWindow::setChooserMode(bool chooser)
{
    chooser_ = chooser;
    for (QWidget *w :
         {static_cast<QWidget *>(addBesideButton), static_cast<QWidget *>(addBelowButton),
          static_cast<QWidget *>(editButton), static_cast<QWidget *>(deleteButton)})
        w->setVisible(!chooser);
    deleteAllAction->setVisible(!chooser);
    chooseButton->setVisible(chooser);
}

CategoryNodeData CategoryTreeWindow::chosenNode() const
{
    return CategoryNodeOf(tree->currentItem());
}

// shown_ limits the automatic load to the first show; hiding and showing the window again keeps
// the tree as it is.
void CategoryTreeWindow::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!shown_) {
        shown_ = true;
        startLoad();
    }
}

void CategoryTreeWindow::startLoad()
{
    if (loading_)
        return;
    // Set here, before the thread starts, so that a second F5 is refused even before the worker's
    // first step has run. setBusy(false) clears it.
    loading_ = true;
    // The worker holds the window through a QPointer, which turns null if the window is destroyed.
    QPointer<CategoryTreeWindow> self(this);
    StartBackgroundThread([self] {
        WindowStep1<bool>(self, &CategoryTreeWindow::setBusy, true).Synchronize();
        ReadFailure failure;
        const MemTable rows = LoadCategoryRows(&failure);
        WindowStep1<MemTable>(self, &CategoryTreeWindow::showRows, rows).Synchronize();
        WindowStep1<bool>(self, &CategoryTreeWindow::setBusy, false).Synchronize();
        // Comes after the busy state has ended, so the window is usable again when a failure is
        // shown. This step runs after every load, failed or not.
        WindowStep1<ReadFailure>(self, &CategoryTreeWindow::showLoadFailure, failure).Synchronize();
    });
}

void CategoryTreeWindow::setBusy(bool busy)
{
    ShowBusyState(this, busy, busy ? WaitTextLoading : QString());
    loading_ = busy;
}

void CategoryTreeWindow::showLoadFailure(const ReadFailure &failure)
{
    ShowReadFailure(this, failure);
}

// FillCategoryTree leaves everything collapsed and nothing selected, so the kept node has to be
// found again by its id; the old items are gone. -2 means no node is kept, since -1 is already the
// root's id.
void CategoryTreeWindow::showRows(const MemTable &rows)
{
    FillCategoryTree(tree, BuildCategoryForest(rows, chooser_));
    // The clerk goes on where he was: the node he had chosen, opened on what was just added.
    if (QTreeWidgetItem *kept = keptNodeId_ != -2 ? FindCategoryNode(tree, keptNodeId_) : nullptr) {
        // The walk begins at the kept node itself, so its own children become visible too, among
        // them one just added below it.
        for (QTreeWidgetItem *up = kept; up; up = up->parent())
            up->setExpanded(true);
        tree->setCurrentItem(kept);
    }
    // Used once: a later plain refresh does not jump back to this node.
    keptNodeId_ = -2;
}

// Esc, the exit button and the title bar's close button all arrive here, so this one test covers
// them.
void CategoryTreeWindow::reject()
{
    if (loading_)
        return; // the load's last steps still need the window
    QDialog::reject();
}

// Change needs a current node; both add modes work without one and then add at the top level.
void CategoryTreeWindow::openEditor(int mode)
{
    const bool change = mode == CategoryEditor::Change;
    if (!HasRight(change ? QStringLiteral("0100404") : QStringLiteral("0100403"))) {
        ShowHint(this, RightRefusalText(MenuPath,
                                        change ? QStringLiteral("修改") : QStringLiteral("新增")));
        return;
    }
    QTreeWidgetItem *current = tree->currentItem();
    if (change && !current)
        return;
    const CategoryNodeData node = CategoryNodeOf(current);
    const int parentOfCurrent =
        current && current->parent() ? CategoryNodeOf(current->parent()).id : -1;
    CategoryEditor editor(this);
    editor.editMode = mode;
    // With node 7 current under node 3, AddBeside gives parentKey 3 and AddBelow gives 7. With
    // nothing current, or with a top-level node and AddBeside, it is -1.
    editor.parentKey =
        mode == CategoryEditor::AddBelow ? (current ? node.id : -1) : parentOfCurrent;
    if (change) {
        editor.recordKey = node.id;
        editor.nameBox->setText(node.name);
        editor.codeBox->setText(node.tableCode);
    }
    if (onEditorOpen)
        onEditorOpen(editor);
    ExecModal(&editor);
    // The flag decides, not the dialog's result: several categories may have been added before the
    // editor was cancelled.
    if (!editor.savedFlag)
        return;
    keptNodeId_ = current ? node.id : -2;
    startLoad();
}

// The order is right, confirmation, child check, database, tree. A node with children is refused,
// so no subcategory is left without its parent by this command.
void CategoryTreeWindow::deleteOne()
{
    if (!HasRight(QStringLiteral("0100405"))) {
        ShowHint(this, RightRefusalText(MenuPath, QStringLiteral("删除")));
        return;
    }
    QTreeWidgetItem *current = tree->currentItem();
    if (!current || !AskQuestion(this, QStringLiteral("是否确定删除数据？")))
        return;
    if (current->childCount() > 0) {
        ShowHint(this, QStringLiteral("该类别包含下级分类，请先删除下级分类！"));
        return;
    }
    const QString answer = DeleteRows(
        CategoryTable, CategoryKeyColumn + "=" + QString::number(CategoryNodeOf(current).id));
    if (!answer.isEmpty()) {
        ShowHint(this, answer);
        return;
    }
    // Deleting the item takes it out of the tree, so no reload is needed. This must come after the
    // database answered without an error.
    delete current;
}

// Unlike deleteOne, this passes no key condition and does not look at subcategories. The tree is
// emptied only after DeleteRows has succeeded.
void CategoryTreeWindow::deleteAll()
{
    if (!HasRight(QStringLiteral("0100405"))) {
        ShowHint(this, RightRefusalText(MenuPath, QStringLiteral("删除")));
        return;
    }
    if (!AskQuestion(this, QStringLiteral("是否确定删除所有数据？")))
        return;
    const QString answer = DeleteRows(CategoryTable, QString());
    if (!answer.isEmpty()) {
        ShowHint(this, answer);
        return;
    }
    tree->clear();
}

// categoryChosen is set before accept(), so the opener finds it when the dialog returns and can
// then read chosenNode() from the current item.
void CategoryTreeWindow::choose()
{
    if (!chooser_)
        return;
    if (!tree->currentItem()) {
        ShowHint(this, QStringLiteral("请先选择类别！"));
        return;
    }
    categoryChosen = true;
    accept();
}
