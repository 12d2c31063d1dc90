/*
 * Builds the SQL of the bill-line statistics from the panel's conditions and runs it into a
 * MemTable. BuildConditionText yields a condition that fits both the detail and the summary query,
 * since both join the tables under the same aliases. The builders only join texts and touch no
 * database; RunStatisticsQuery does the reading. LoadDetailStatistics first reads the column names
 * of both tables, so that a layout can ask only for fields that exist.
 */
#include "statistics/StatisticsQuery.h"

#include "common/AppException.h"
#include "common/ErrorLog.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "data/DataAccess.h"

namespace
{

QString dateText(const QDate &date)
{
    // Year first and zero-padded, so comparing these texts in SQL gives the order of the dates.
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

// " and <column> between the two dates", both days whole for dates without a time.
QString dateRange(const QString &column, const QDate &from, const QDate &to)
{
    // A stored value with a time is longer than the bare end date and sorts after it, so it would
    // drop out on the last day. The void date is therefore not built with this.
    return " and " + column + ">='" + dateText(from) + "' and " + column + "<='" + dateText(to) +
           "'";
}

// Only the value is quoted; the column goes in as it stands, so it must be a name fixed in the
// code.
void appendEquals(QString &text, bool ticked, const QString &column, const QString &value)
{
    if (ticked && !value.isEmpty())
        text += " and " + column + "='" + QuoteSqlText(value) + "'";
}

// Finds the value anywhere in the column. By default SQLite's like ignores the case of ASCII
// letters, unlike the = of appendEquals.
void appendLike(QString &text, bool ticked, const QString &column, const QString &value)
{
    if (ticked && !value.isEmpty())
        text += " and " + column + " like '%" + QuoteSqlText(value) + "%'";
}

} // namespace

StatisticsConditions StatisticsConditions::Defaults(const QDate &today)
{
    // The ticks and the bill state keep the initial values of the struct; only the dates depend on
    // today.
    StatisticsConditions c;
    const QDate first(today.year(), today.month(), 1);
    c.billDateFrom = c.voidDateFrom = first;
    c.billDateTo = c.voidDateTo = today;
    return c;
}

QString StartConditionText(const QDate &from, const QDate &to)
{
    // Begins without "and", so it can stand directly after "where", as BuildSummaryQuery puts it.
    return " b.billdate>='" + dateText(from) + "' and b.billdate<='" + dateText(to) +
           "' and b.billstate=0";
}

QString BuildConditionText(const StatisticsConditions &c)
{
    // Lets every fragment begin with " and " and keeps the condition valid when none is added.
    // With only the state ticked, as not voided, the result is "1=1 and b.billstate=0".
    QString text = QStringLiteral("1=1");
    if (c.billDateTicked)
        text += dateRange(QStringLiteral("b.billdate"), c.billDateFrom, c.billDateTo);
    // The void date carries the time of the voiding: the range ends below the next day, so
    // that bills voided during the end day count.
    if (c.voidDateTicked)
        text += " and b.zfdate>='" + dateText(c.voidDateFrom) + "' and b.zfdate<'" +
                dateText(c.voidDateTo.addDays(1)) + "'";
    appendLike(text, c.billCodeTicked, QStringLiteral("b.billcode"), c.billCode);
    appendEquals(text, c.issuerTicked, QStringLiteral("b.op_name"), c.issuer);
    // The panel's items are not the stored codes: NotVoided is 1 but selects state 0. AllStates
    // adds nothing, even when ticked.
    if (c.billStateTicked && c.billState == StatisticsConditions::NotVoided)
        text += QStringLiteral(" and b.billstate=0");
    else if (c.billStateTicked && c.billState == StatisticsConditions::Voided)
        text += QStringLiteral(" and b.billstate=2");
    appendEquals(text, c.supervisorTicked, QStringLiteral("b.zg_name"), c.supervisor);
    appendEquals(text, c.accountantTicked, QStringLiteral("b.kj_name"), c.accountant);
    appendEquals(text, c.cashierTicked, QStringLiteral("b.skr_name"), c.cashier);
    appendEquals(text, c.claimantTicked, QStringLiteral("b.ywy_name"), c.claimant);
    appendEquals(text, c.departmentTicked, QStringLiteral("b.department_name"), c.department);
    appendEquals(text, c.paymentTicked, QStringLiteral("b.skfs_name"), c.payment);
    appendLike(text, c.remarkTicked, QStringLiteral("b.m_remark"), c.remark);
    // These last three test the line, not the bill: of a bill with three lines of which one
    // matches, only that line is listed or summed.
    appendLike(text, c.itemCodeTicked, QStringLiteral("a.tablecode"), c.itemCode);
    appendLike(text, c.itemNameTicked, QStringLiteral("a.name"), c.itemName);
    appendLike(text, c.lineRemarkTicked, QStringLiteral("a.d_remark"), c.lineRemark);
    return text;
}

const QVector<StatisticsKey> &StatisticsKeys()
{
    // The position is the key's identity: BuildSummaryQuery takes it as an index. The month has to
    // stay last, behind the nine that the detail statistics offer.
    static const QVector<StatisticsKey> keys = {
        {QStringLiteral("项目编号统计"), QStringLiteral("tablecode"),
         QStringLiteral("a.tablecode")},
        {QStringLiteral("项目名称统计"), QStringLiteral("name"), QStringLiteral("a.name")},
        {QStringLiteral("项目类别统计"), QStringLiteral("goodstype_name"),
         QStringLiteral("a.goodstype_name")},
        {QStringLiteral("主管统计"), QStringLiteral("zg_name"), QStringLiteral("b.zg_name")},
        {QStringLiteral("会计统计"), QStringLiteral("kj_name"), QStringLiteral("b.kj_name")},
        {QStringLiteral("出纳统计"), QStringLiteral("skr_name"), QStringLiteral("b.skr_name")},
        {QStringLiteral("报销人统计"), QStringLiteral("ywy_name"), QStringLiteral("b.ywy_name")},
        {QStringLiteral("业务部门统计"), QStringLiteral("department_name"),
         QStringLiteral("b.department_name")},
        {QStringLiteral("支付方式统计"), QStringLiteral("skfs_name"),
         QStringLiteral("b.skfs_name")},
        {QStringLiteral("年月统计"), QString(), BillMonthExpression},
    };
    return keys;
}

QString DetailFieldList(const QStringList &layoutFields, const QStringList &lineColumns,
                        const QStringList &billColumns)
{
    QStringList list = {QStringLiteral("a.saledetailid"), QStringLiteral("a.saleid")};
    // Holds the bare names, without "a." or "b.", so a repeated field is recognised whichever
    // table it came from.
    QStringList taken = {QStringLiteral("saledetailid"), QStringLiteral("saleid")};
    for (const QString &field : layoutFields) {
        // Layout names may differ in case and spaces: "Qty" and " qty " become one column.
        const QString name = field.trimmed().toLower();
        if (name.isEmpty() || taken.contains(name))
            continue;
        // The line is asked first, so a column that both tables have comes from the line. For the
        // fields BillCode and qty, with billcode only in the bill, the list is
        // "a.saledetailid,a.saleid,b.billcode,a.qty".
        if (lineColumns.contains(name, Qt::CaseInsensitive))
            list << "a." + name;
        else if (billColumns.contains(name, Qt::CaseInsensitive))
            list << "b." + name;
        else
            continue;
        taken << name;
    }
    return list.join(',');
}

QString DetailStatisticsSql(const QString &fieldList, const QString &condition,
                            const QString &groupExpression)
{
    // The key "b.zg_name" gives "order by b.zg_name,b.billcode,a.tablecode asc". The left join
    // keeps lines without a bill only while the condition does not compare a bill column, as null
    // matches no comparison.
    const QString groupOrder = groupExpression.isEmpty() ? QString() : groupExpression + ",";
    return "select " + fieldList +
           " from ss_saledetail a left join ss_sale b on a.saleid=b.saleid " +
           WhereClause(condition) + " order by " + groupOrder + "b.billcode,a.tablecode asc";
}

SummaryQuery BuildSummaryQuery(int keyIndex, bool byMonth, const QString &condition)
{
    const auto &keys = StatisticsKeys();
    // An index outside the list falls back to the first key.
    const StatisticsKey &key = keys.value(keyIndex, keys.first());
    SummaryQuery q;
    q.caption = key.caption;
    if (byMonth)
        q.caption += QStringLiteral("【按年月分组小计】");
    // Both stay empty without the month split. With it, the month is selected and grouped ahead of
    // the key; for the month key itself both columns then hold the same month.
    const QString monthColumn = byMonth ? "(" + BillMonthExpression + ") as by_date," : QString();
    const QString monthGroup = byMonth ? BillMonthExpression + "," : QString();
    const QString outer =
        byMonth ? QStringLiteral("x.by_date,x.by_name") : QStringLiteral("x.by_name");
    // The condition goes straight after "where" and so must not be empty; BuildConditionText gives
    // at least "1=1".
    const QString source =
        "(select " + monthColumn + key.expression +
        " as by_name,sum(a.qty) as qty,sum(a.amt) as amt from ss_saledetail a left join ss_sale "
        "b on a.saleid=b.saleid where " +
        condition + " group by " + monthGroup + key.expression + ") x";
    // In SQL a sum over nothing but nulls is null; such a group shows 0 instead.
    const QString fields = "iif(x.qty is null,0,x.qty) as by_totalqty,"
                           "iif(x.amt is null,0,x.amt) as by_totalamt," +
                           outer;
    // Newest month first, the keys ascending within it.
    const QString order =
        byMonth ? QStringLiteral("by_date desc,by_name asc") : QStringLiteral("by_name asc");
    q.sql = "select " + fields + " from " + source + " where 1=1 order by " + order;
    return q;
}

bool RunStatisticsQuery(MemTable &table, const QString &sql, ReadFailure *failure)
{
    ReadFailure read = QueryIntoTable(table, DataConnectionDefName, sql);
    // Taken before read is moved into *failure, as the moved-from object can no longer be asked.
    // *failure is written on success too, which replaces an earlier failure.
    const bool ok = !read.failed();
    if (failure)
        *failure = std::move(read);
    return ok;
}

namespace
{

QStringList tableColumns(DbConnection &conn, const QString &table)
{
    QStringList names;
    QSqlQuery q = conn.exec("select name from pragma_table_info('" + table + "')");
    while (q.next())
        names << q.value(0).toString().toLower();
    return names;
}

} // namespace

bool LoadDetailStatistics(MemTable &table, const QStringList &layoutFields,
                          const QString &condition, const QString &groupExpression,
                          ReadFailure *failure)
{
    // Declared outside the try because the query needs it afterwards; the connection ends with the
    // block, before the query runs.
    QString fields;
    try {
        DbConnection conn(DataConnectionDefName);
        fields = DetailFieldList(layoutFields, tableColumns(conn, QStringLiteral("ss_saledetail")),
                                 tableColumns(conn, QStringLiteral("ss_sale")));
    } catch (const AppException &e) {
        // Leaves the same result as a failed query: the table closed, an entry in the log and the
        // cause in *failure.
        table.close();
        ErrorLogWriter(QStringLiteral("A_10000"), e.message(), -1, 0);
        if (failure)
            *failure = ReadFailureOf(e, DataConnectionDefName);
        return false;
    }
    return RunStatisticsQuery(table, DetailStatisticsSql(fields, condition, groupExpression),
                              failure);
}
