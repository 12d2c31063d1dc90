/*
 * Builds a tree of one root with the date labels under it and turns the selected node into a list
 * condition. Nodes are addressed by their place in a walk from the top: the root is 0, the first
 * label 1. Selecting and looking up count the same way, so an index from one fits the other.
 */
#include "grids/ui/DateFilterTree.h"

#include "grids/DateTreeFilter.h"

#include <QStyle>

namespace
{

int absoluteIndex(const QTreeWidget *tree, const QTreeWidgetItem *target)
{
    int index = 0;
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget *>(tree)); *it; ++it, ++index)
        if (*it == target)
            return index;
    // Also the answer for a null target, since the walk ends at the first null item.
    return -1;
}

} // namespace

DateFilterTree::DateFilterTree(bool withVoided, QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setSelectionMode(QAbstractItemView::SingleSelection);
    const QIcon icon = style()->standardIcon(QStyle::SP_DirIcon);
    auto *root = new QTreeWidgetItem(this, {DateTreeRootLabel});
    root->setIcon(0, icon);
    for (const QString &label : DateTreeLabels(withVoided))
        (new QTreeWidgetItem(root, {label}))->setIcon(0, icon);
    expandAll();
}

// An index outside the tree leaves the current selection as it was.
void DateFilterTree::selectAbsoluteIndex(int index)
{
    int at = 0;
    for (QTreeWidgetItemIterator it(this); *it; ++it, ++at)
        if (at == index) {
            setCurrentItem(*it);
            return;
        }
}

int DateFilterTree::absoluteIndexOf(const QTreeWidgetItem *item) const
{
    return absoluteIndex(this, item);
}

QString ApplyDateTreeFilter(QTreeWidget *tree, const QString &dateColumn,
                            const QString &baseCondition)
{
    const QList<QTreeWidgetItem *> selected = tree->selectedItems();
    if (selected.isEmpty())
        return baseCondition;
    const QTreeWidgetItem *node = selected.first();
    return DateTreeCondition(true, absoluteIndex(tree, node), node->text(0), dateColumn,
                             baseCondition);
}
