/*
 * Turns a category forest into tree items and back into records. FillCategoryTree stores each
 * record in its item's text and data roles; CategoryNodeOf and FindCategoryNode read the same
 * roles, so the tree itself is the only store between loads.
 */
#include "masterdata/ui/CategoryTreeFill.h"

#include <QStyle>

namespace
{

enum Role { IdRole = Qt::UserRole + 1, ParentRole, LevelCodeRole, CodeRole };

} // namespace

void FillCategoryTree(QTreeWidget *tree, const CategoryForest &forest)
{
    tree->setUpdatesEnabled(false);
    tree->clear();
    // Runs parallel to forest.nodes: items[i] is the item made for nodes[i], or null if the walk
    // did not reach it.
    QVector<QTreeWidgetItem *> items(forest.nodes.size(), nullptr);
    const QIcon icon = tree->style()->standardIcon(QStyle::SP_FileIcon);
    // Parents are made before their children: walk each level from the top.
    std::function<void(int, QTreeWidgetItem *)> add = [&](int parent, QTreeWidgetItem *into) {
        for (int i : forest.childrenOf(parent)) {
            const CategoryNodeData &d = forest.nodes[i];
            auto *item = into ? new QTreeWidgetItem(into) : new QTreeWidgetItem(tree);
            item->setText(0, d.name);
            item->setIcon(0, icon);
            item->setData(0, IdRole, d.id);
            item->setData(0, ParentRole, d.parentId);
            item->setData(0, LevelCodeRole, d.levelCode);
            item->setData(0, CodeRole, d.tableCode);
            items[i] = item;
            add(i, item);
        }
    };
    add(-1, nullptr);
    tree->collapseAll();
    // A root is recognised by id -1 in the first node; without one the whole tree stays collapsed.
    if (!forest.nodes.isEmpty() && forest.nodes.first().id == -1 && items.first())
        items.first()->setExpanded(true);
    tree->setCurrentItem(nullptr);
    tree->clearSelection();
    tree->setUpdatesEnabled(true);
}

// The braces follow the field order of CategoryNodeData: id, parent id, name, level code, table
// code.
CategoryNodeData CategoryNodeOf(const QTreeWidgetItem *item)
{
    if (!item)
        return {-1, -1, CategoryRootName, "-1", "-1"};
    return {item->data(0, IdRole).toInt(), item->data(0, ParentRole).toInt(), item->text(0),
            item->data(0, LevelCodeRole).toString(), item->data(0, CodeRole).toString()};
}

// Visits the items from the top, parents before children, and returns the first match.
QTreeWidgetItem *FindCategoryNode(QTreeWidget *tree, int id)
{
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        if ((*it)->data(0, IdRole).toInt() == id)
            return *it;
    }
    return nullptr;
}
