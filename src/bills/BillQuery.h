#pragma once
// The rules of the bill query window that need no screen: the field chooser's items and the
// condition each builds from the typed text.

#include <QString>
#include <QStringList>

#include <optional>

#include "grids/GridPager.h"

inline const QString BillQueryCaption = QStringLiteral("单据查询");
inline const QString BillListGridName = QStringLiteral("单据查询主项");
inline const QString BillLinesGridName = QStringLiteral("单据查询明细1");

// The sixteen items of the field chooser, "模糊查询" first and "显示全部" last.
QStringList BillFieldQueryItems();
constexpr int FuzzyQueryItem = 0;
constexpr int ShowAllBillsItem = 15;

// The field-query condition of an item for the text as typed (apostrophes are doubled here):
// " 1=1" for an empty text whatever the item; nothing for "显示全部" with a text (the query
// changes nothing then).
std::optional<QString> BillFieldQueryCondition(int item, const QString &typed);

// The query of a page of the bill list (GridPager::AllRows for every bill): the window's
// fields of ss_sale "a", newest bill first.
GridPageQuery BillListPageQuery(const QString &fields, const QString &condition, int page);
