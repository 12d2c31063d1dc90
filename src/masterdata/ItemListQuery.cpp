/*
 * Builds the SQL conditions of the item list and loads a page with them. A search condition is
 * meant as the base that the state and category filters extend, and the result is passed to the
 * page query.
 */
#include "masterdata/ItemListQuery.h"

#include "common/Globals.h"
#include "data/DataAccess.h"

std::optional<QString> ItemSearchCondition(ItemSearchMode mode, const QString &text)
{
    const QString x = QuoteSqlText(text);
    // An empty text matches everything in each mode, ShowAll included, so the mode counts only
    // once something is typed.
    if (x.isEmpty())
        return QStringLiteral(" 1=1");
    const QString like = QStringLiteral(" like '%") + x + QStringLiteral("%'");
    switch (mode) {
    case ItemSearchMode::Fuzzy:
        // The outer brackets keep the "or" terms together when filters are appended with "and".
        return " (a.tablecode" + like + " or  (a.name" + like + " or a.namecode" + like +
               ") or a.unit_name" + like + " or a.remark" + like + ")";
    case ItemSearchMode::Number:
        return " a.tablecode" + like;
    case ItemSearchMode::Name:
        return " (a.name" + like + " or a.namecode" + like + ")";
    case ItemSearchMode::Unit:
        return " a.unit_name" + like;
    case ItemSearchMode::Remark:
        return " a.remark" + like + " ";
    case ItemSearchMode::ShowAll:
        break;
    }
    return std::nullopt;
}

QString ItemListCondition(const QString &baseCondition, ItemStateFilter state,
                          const QString &categoryLevelCode)
{
    // The base must not be empty when a filter is set, since each filter begins with "and". A
    // category code of 01 takes in the levelcodes that begin with 01.
    QString condition = baseCondition;
    if (state == ItemStateFilter::InUse)
        condition += QStringLiteral(" and a.useflag=0");
    else if (state == ItemStateFilter::Stopped)
        condition += QStringLiteral(" and a.useflag=1");
    // The level code is made by the program, yet it still goes through the quoting routine.
    if (!categoryLevelCode.isEmpty())
        condition += " and b.levelcode like '" + QuoteSqlText(categoryLevelCode) + "%'";
    return condition;
}

GridPageResult LoadItemPage(const QString &condition, int page)
{
    return LoadGridPage({ItemQuerySource, ItemQueryFields, QStringLiteral("goodsid asc"),
                         QStringLiteral("goodsid"), condition, page});
}
