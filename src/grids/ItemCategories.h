#pragma once
// The item category tree of the item batch picker: the root "全部" and the categories of
// aa_goodstype arranged under their parents.

#include <QString>
#include <QVector>

#include "common/MemTable.h"

struct ItemCategory {
    int id = -1;       // goodstypeid; -1 for the root
    int parentId = -1; // parentid; -1 on the top level (under the root)
    QString name;
    QString levelCode;
    QString tableCode;
};

// The root "全部": id -1, parent -1, levelcode "-1", tablecode "-1".
ItemCategory RootItemCategory();

// The nodes of the tree: the root first, then the categories in the rows' order (tablecode
// ascending). parent[i] is the index of node i's parent node, -1 on the top level. Categories
// whose parent id is -1 go under the root, the others under the category with that id (the last one
// listed when ids repeat); one whose parent id names no category stays on the top level after the
// root. A node is never put under itself or one of its own descendants.
struct ItemCategoryTree {
    QVector<ItemCategory> nodes;
    QVector<int> parent;
};
ItemCategoryTree ArrangeItemCategories(const MemTable &rows);
