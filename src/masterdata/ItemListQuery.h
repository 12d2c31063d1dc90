#pragma once
// The query of the item list: the condition of a search, the state and category filters and
// the page query. Its pager follows the common list rules (grids/PickerQuery.h).

#include <QString>

#include "grids/GridPager.h"

#include <optional>

// The search modes of the list's "字段名" box, in its order.
enum class ItemSearchMode { Fuzzy, Number, Name, Unit, Remark, ShowAll };
// The item state filter: "全部", "正常" (in use), "停用".
enum class ItemStateFilter { All, InUse, Stopped };

// The condition of a search text; nothing for "显示全部" with a text (no search runs).
// Apostrophes are doubled; "%" and "_" act as wildcards.
std::optional<QString> ItemSearchCondition(ItemSearchMode mode, const QString &text);

// The base condition with the state filter and, unless empty, the category branch appended.
QString ItemListCondition(const QString &baseCondition, ItemStateFilter state,
                          const QString &categoryLevelCode);

// One page (or with GridPager::AllRows every row) of the item query, in goodsid order.
GridPageResult LoadItemPage(const QString &condition, int page);
