#include "grids/GridPager.h"

#include "data/DataAccess.h"
#include "common/Globals.h"

GridPageResult LoadGridPage(const GridPageQuery &query)
{
    GridPageResult result;
    const bool all = query.page == GridPager::AllRows;
    result.page = all ? GridPager::AllRows : qMax(1, query.page);
    OpenQueryIntoTable(result.rows, all ? 0 : 1, query.table, query.fields, query.order,
                       query.keyField, result.page, query.condition);
    result.recordCount = QueryRecordCount;
    result.pageCount = all ? (QueryRecordCount > 0 ? 1 : 0) : QueryPageCount;
    return result;
}
