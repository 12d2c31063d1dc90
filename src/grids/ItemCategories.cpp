/*
 * Builds a category tree from flat rows in two passes: the first collects the nodes and indexes
 * them by id, the second links parents, so a child may be listed before its parent.
 */
#include "grids/ItemCategories.h"

#include <QHash>

ItemCategory RootItemCategory()
{
    return {-1, -1, QStringLiteral("全部"), QStringLiteral("-1"), QStringLiteral("-1")};
}

namespace
{

// Ends because ArrangeItemCategories links a node only after this test, which keeps the parent
// chains free of loops.
bool isDescendantOrSelf(const QVector<int> &parent, int node, int of)
{
    for (int n = node; n >= 0; n = parent[n])
        if (n == of)
            return true;
    return false;
}

} // namespace

ItemCategoryTree ArrangeItemCategories(const MemTable &rows)
{
    ItemCategoryTree tree;
    tree.nodes.push_back(RootItemCategory());
    QHash<int, int> byId{{-1, 0}};
    for (int r = 0; r < rows.rowCount(); ++r) {
        ItemCategory c;
        c.id = rows.intValue(r, QStringLiteral("goodstypeid"));
        c.parentId = rows.intValue(r, QStringLiteral("parentid"));
        c.name = rows.text(r, QStringLiteral("name"));
        c.levelCode = rows.text(r, QStringLiteral("levelcode"));
        c.tableCode = rows.text(r, QStringLiteral("tablecode"));
        byId.insert(c.id, int(tree.nodes.size()));
        tree.nodes.push_back(c);
    }
    // The look-up keeps the last node entered under an id; the root's own id answers the root.
    tree.parent = QVector<int>(tree.nodes.size(), -1);
    for (int n = 1; n < tree.nodes.size(); ++n) {
        const auto found = byId.constFind(tree.nodes[n].parentId);
        if (found == byId.constEnd())
            continue;
        // If node 1 names node 2 as parent and node 2 names node 1, node 1 is linked first and
        // node 2 stays on the top level.
        if (!isDescendantOrSelf(tree.parent, *found, n))
            tree.parent[n] = *found;
    }
    return tree;
}
