#pragma once
// The query state of the item list: the condition of a search, the state and category filters,
// the page query, and the pager buttons after each load.

#include <QString>

#include "grids/GridPager.h"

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

// What the last pager action was; the buttons follow it.
enum class PagerAction { First = 0, Previous = 1, Next = 2, Last = 3, All = 4 };

struct ItemPagerButtons {
    bool first = false, previous = false, next = false, last = false, all = false;
    int currentPage = 1; // the page number after the corrections of the action
};

// The buttons after a load of `currentPage` of `pageCount` pages by `action`; `before` holds the
// buttons as they were (a button the action does not name keeps its state).
ItemPagerButtons ItemPagerAfterLoad(PagerAction action, int currentPage, int pageCount,
                                    ItemPagerButtons before);
