/*
 * Turns a choice in the field chooser and the typed text into a condition on the bill list, and
 * packs a condition, a field list and a page number into a paged query. An item's position in the
 * chooser is the link between its caption and its condition, so the captions, the header column
 * table and the item numbers have to change together. Header conditions use the alias a, which the
 * page query gives to ss_sale.
 */
#include "bills/BillQuery.h"

#include "data/DataAccess.h"

namespace
{

// The bill header column of items 1 to 12.
const char *const HeaderColumns[] = {"billcode",  "billdate", "op_name",  "zg_name",
                                     "kj_name",   "skr_name", "ywy_name", "department_name",
                                     "skfs_name", "zfdate",   "zf_name",  "m_remark"};

// The columns of the fuzzy group, in its order.
const char *const FuzzyColumns[] = {"billcode",        "billdate",  "zg_name",
                                    "kj_name",         "skr_name",  "ywy_name",
                                    "department_name", "skfs_name", "m_remark"};

QString likeTerm(const QString &column, const QString &quoted)
{
    return " a." + column + " like '%" + quoted + "%'";
}

QString fuzzyCondition(const QString &quoted)
{
    QStringList terms;
    for (const char *column : FuzzyColumns)
        terms << likeTerm(QString::fromLatin1(column), quoted);
    // " (a.billcode like '%t%' or a.billdate like '%t%' or ... a.m_remark like '%t%')"
    QString text = terms.join(QStringLiteral(" or"));
    // Each term starts with a space, so position 1 puts the bracket behind it: " a.billcode like"
    // becomes " (a.billcode like". Without the brackets an "and" joined to this text would bind to
    // a single term of the group.
    text.insert(1, QLatin1Char('('));
    return text + QLatin1Char(')');
}

// A bill matches when at least one of its lines does; exists keeps it to one row in the list where
// a join would repeat it per matching line.
QString lineCondition(const QString &column, const QString &quoted)
{
    return " exists (select 1 from ss_saledetail x where a.saleid=x.saleid and x." + column +
           " like '%" + quoted + "%')";
}

} // namespace

QStringList BillFieldQueryItems()
{
    return {QStringLiteral("模糊查询"),       QStringLiteral("按单据编号查询"),
            QStringLiteral("按开单日期查询"), QStringLiteral("按开单人查询"),
            QStringLiteral("按主管查询"),     QStringLiteral("按会计查询"),
            QStringLiteral("按出纳查询"),     QStringLiteral("按报销人查询"),
            QStringLiteral("按业务部门查询"), QStringLiteral("按支付方式查询"),
            QStringLiteral("按作废日期查询"), QStringLiteral("按作废人查询"),
            QStringLiteral("按单据备注查询"), QStringLiteral("按项目编号查询"),
            QStringLiteral("按项目名称查询"), QStringLiteral("显示全部")};
}

std::optional<QString> BillFieldQueryCondition(int item, const QString &typed)
{
    const QString quoted = QuoteSqlText(typed);
    if (quoted.isEmpty())
        return QStringLiteral(" 1=1");
    if (item == FuzzyQueryItem)
        return fuzzyCondition(quoted);
    // Item 1 reads index 0 (billcode) and item 12 reads index 11 (m_remark).
    if (item >= 1 && item <= 12)
        return likeTerm(QString::fromLatin1(HeaderColumns[item - 1]), quoted);
    if (item == 13)
        return lineCondition(QStringLiteral("tablecode"), quoted);
    if (item == 14)
        return lineCondition(QStringLiteral("name"), quoted);
    // Reached by item 15 with a text and by an index outside the list, such as the -1 of a chooser
    // with no selection.
    return std::nullopt;
}

GridPageQuery BillListPageQuery(const QString &fields, const QString &condition, int page)
{
    GridPageQuery query;
    query.table = QStringLiteral("ss_sale a");
    query.fields = fields;
    query.order = QStringLiteral("saleid desc");
    query.keyField = QStringLiteral("saleid");
    query.condition = condition;
    query.page = page;
    return query;
}
