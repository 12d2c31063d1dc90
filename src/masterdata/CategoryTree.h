#pragma once
// The item category tree of aa_goodstype: the record behind every node, the nesting of the rows
// by parentid, the level codes of new categories, and the add and change of one category.

#include <QString>
#include <QVector>

#include "common/MemTable.h"
#include "data/ReadFailure.h"
#include "grids/ItemCategories.h"

#include <optional>

// The record of one node (key, parent key, name, level code, code). The root "全部" carries
// the id -1 and the codes "-1".
using CategoryNodeData = ItemCategory;

inline const QString CategoryRootName = QStringLiteral("全部");
inline const QString CategoryTable = QStringLiteral("aa_goodstype");
inline const QString CategoryKeyColumn = QStringLiteral("goodstypeid");

// The nodes in row order (the root first when asked for) and the parent of each: an index
// into nodes, or -1 for a node on the top level. Children keep the row order.
struct CategoryForest {
    QVector<CategoryNodeData> nodes;
    QVector<int> parent;
    // The children of a node (-1: the top level), in order.
    QVector<int> childrenOf(int node) const;
};

// Every category, ordered by tablecode, read on the calling thread. Empty on failure (logged),
// what stopped the read then into *failure.
MemTable LoadCategoryRows(ReadFailure *failure = nullptr);

// Nests the rows by parentid (ArrangeItemCategories). A row whose parent is missing, is itself
// or lies below it stays on the top level; with a root, categories whose parentid is -1 come
// under "全部", without one they form the top level.
CategoryForest BuildCategoryForest(const MemTable &rows, bool withRoot);

// The code after the highest child code (empty when the parent has none) under the parent's
// code: "01" first, then 02 ... 09, 0a ... 0z, 10 ... zz. Nothing after zz, or when the highest
// code is not one of ours.
std::optional<QString> NextLevelCode(const QString &parentCode, const QString &highestChild);

// Adds a category under the parent (-1: the top level) in one write transaction: the level code,
// the code (the typed one, or the level code when none is typed), the checks and the insert.
// Answers an empty text when inserted, else the text to show.
QString AddCategory(const QString &name, const QString &nameCode, int parentKey,
                    const QString &typedCode);

// Changes the name (with its mnemonic code) and the code of a category. nameChanged and
// codeChanged tell what differs from the texts shown; the caller skips the call when neither.
QString ChangeCategory(int key, const QString &name, const QString &nameCode, const QString &code,
                       bool nameChanged, bool codeChanged);
