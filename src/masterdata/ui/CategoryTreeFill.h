#pragma once
// The category trees of the master-data windows: filling a tree control from the nested rows,
// and reading the record of a node back.

#include <QTreeWidget>

#include "masterdata/CategoryTree.h"

// Replaces every node with the forest's nodes (each carrying its record), collapsed; with a
// root "全部" the root is expanded by one level. No node is selected afterwards.
void FillCategoryTree(QTreeWidget *tree, const CategoryForest &forest);

// The record of a node (the root "全部" included); a null item gives the root's record.
CategoryNodeData CategoryNodeOf(const QTreeWidgetItem *item);

// A node of the tree by category id, or null.
QTreeWidgetItem *FindCategoryNode(QTreeWidget *tree, int id);
