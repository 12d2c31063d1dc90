/*
 * Adds to the master tables the goods, unit, payment method and approval advice rows that a saved
 * bill names and they lack. AutoAddItems handles one header or one line; AutoAddItemsForLines
 * searches a range of line keys first and hands the ones it finds to AutoAddItems one at a time.
 * The searches run outside the savepoint because they only decide whether there is work; the
 * additions run inside RunLoggedUnderSavepoint. The names are read from ss_sale and ss_saledetail,
 * so those rows must be written on the same connection before either function is called.
 */
#include "data/AutoAdditions.h"

#include "common/AppException.h"
#include "common/Clock.h"
#include "common/ErrorLog.h"
#include "common/Globals.h"
#include "common/Pinyin.h"
#include "data/BillNumbering.h"
#include "data/Connections.h"
#include "data/DataAccess.h"
#include "data/GuardedAddition.h"
#include "data/LookupEntries.h"

namespace
{

constexpr int ItemNumberingRule = 1;
const QString AutoAddedMark = QStringLiteral("[系统自动新增]");

// The texts of a line row that decide what has to be added. A null column arrives here as an empty
// text, so the checks below need only isEmpty().
struct BillLine {
    QString code;
    QString name;
    QString unit;
};

// A code, where there is one, decides alone: a line with code "A1" counts as missing when no goods
// row has that tablecode, even if another goods row has the line's name.
bool itemExists(DbConnection &conn, const BillLine &line)
{
    if (line.code.isEmpty())
        return conn.scalar(QStringLiteral("select goodsid from aa_goods where name=?"), {line.name})
            .has_value();
    return conn
        .scalar(QStringLiteral("select goodsid from aa_goods where tablecode=?"), {line.code})
        .has_value();
}

// The item row is copied from the line row itself (name, unit, price, remark).
void insertItemFromLine(DbConnection &conn, qint64 lineId, const BillLine &line,
                        const QString &code)
{
    const int goodsId = TableKeyGenerator(conn, QStringLiteral("aa_goods"));
    const QDateTime now = Now();
    // The placeholders are bound in the order they stand in the text, so the mark comes fourth and
    // the line key last. A null d_remark is turned into an empty text first, because in SQLite
    // null || text is null and the mark would be lost with it.
    conn.exec(QStringLiteral("insert into aa_goods(goodsid,tablecode,name,namecode,unit_name,price,"
                             "remark,startdate,updatetime,updateop) "
                             "select ?,?,name,?,unit_name,price,"
                             "iif(d_remark is null,'',d_remark)||?,?,?,? "
                             "from ss_saledetail where saledetailid=?"),
              {goodsId, code, PinyinInitials(line.name), AutoAddedMark,
               now.date().toString(QStringLiteral("yyyy-MM-dd")),
               now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), OperatorName, lineId});
}

// Deals with the item first and the unit after it. The unit is looked at even when the item exists
// already, since a known item can be billed in a new unit. A key without a row ends the work with
// nothing added.
void addLineItem(DbConnection &conn, qint64 lineId)
{
    QSqlQuery query = conn.exec(QStringLiteral("select tablecode,name,unit_name from ss_saledetail "
                                               "where saledetailid=?"),
                                {lineId});
    if (!query.next())
        return;
    const BillLine line{query.value(0).toString(), query.value(1).toString(),
                        query.value(2).toString()};
    // The values are copied by now; finishing releases the read on ss_saledetail before the
    // statements below write to that table.
    query.finish();

    if (!itemExists(conn, line)) {
        // Only a line without a code uses up a number, and only after no goods row was found under
        // its name.
        const QString code = line.code.isEmpty()
                                 ? BillNumberGenerator(conn, ItemNumberingRule, QString())
                                 : line.code;
        // Without a code no goods row is written and the line keeps its empty code. This is logged
        // rather than thrown, so the step goes on to the unit below.
        if (code.isEmpty()) {
            ErrorLogWriter(QStringLiteral("B_10007"),
                           QStringLiteral("费用项目编号生成失败，未自动新增费用项目：") + line.name,
                           -1, 0);
        } else {
            // The goods row is made before the line gets its code, and both happen under the same
            // savepoint, so a failure in between leaves neither.
            insertItemFromLine(conn, lineId, line, code);
            if (line.code.isEmpty())
                conn.exec(
                    QStringLiteral("update ss_saledetail set tablecode=? where saledetailid=?"),
                    {code, lineId});
        }
    }
    if (!line.unit.isEmpty())
        EnsureLookupEntry(line.unit, conn, QStringLiteral("aa_unit"), QStringLiteral("unitid"));
}

// True when the header names a payment method or an approval advice that is missing.
bool headerNamesMissing(DbConnection &conn, qint64 saleId)
{
    // An empty or null name is never missing, because coalesce turns null into '' and '' is
    // skipped. A key without an ss_sale row gives no result, which reads as nothing missing.
    return conn
        .scalar(QStringLiteral("select 1 from ss_sale s where s.saleid=? and ("
                               "(coalesce(s.skfs_name,'')<>'' and not exists"
                               "(select 1 from aa_chargetype c where c.name=s.skfs_name)) or "
                               "(coalesce(s.spyj_name,'')<>'' and not exists"
                               "(select 1 from aa_advice a where a.name=s.spyj_name)))"),
                {saleId})
        .has_value();
}

// Hands on both names where they are not empty, because the check before it tells only that one of
// them is missing, not which.
void addHeaderNames(DbConnection &conn, qint64 saleId)
{
    QSqlQuery query = conn.exec(
        QStringLiteral("select skfs_name,spyj_name from ss_sale where saleid=?"), {saleId});
    if (!query.next())
        return;
    const QString paymentMethod = query.value(0).toString();
    const QString approvalAdvice = query.value(1).toString();
    query.finish();
    if (!paymentMethod.isEmpty())
        EnsureLookupEntry(paymentMethod, conn, QStringLiteral("aa_chargetype"),
                          QStringLiteral("chargetypeid"));
    if (!approvalAdvice.isEmpty())
        EnsureLookupEntry(approvalAdvice, conn, QStringLiteral("aa_advice"),
                          QStringLiteral("adviceid"));
}

} // namespace

void AutoAddItems(qint64 key, int mode, DbConnection &conn)
{
    // Most headers name what exists already: one statement tells, without a savepoint.
    if (mode == 0) {
        try {
            if (!headerNamesMissing(conn, key))
                return;
        } catch (const AppException &) {
            // Only a shortcut: the whole way below finds and logs what is wrong.
        }
    }
    // Line mode has no shortcut of its own: itemExists looks again under the savepoint, so a line
    // whose item is already there adds no goods row.
    RunLoggedUnderSavepoint(conn, QStringLiteral("auto_add_items"), QStringLiteral("B_10007"), [&] {
        if (mode == 0)
            addHeaderNames(conn, key);
        else
            addLineItem(conn, key);
    });
}

namespace
{

// True when some line of the range names an item or a unit that is missing. The lines of a bill
// name a few items many times: each distinct code, name and unit is looked up once.
bool linesNameSomethingMissing(qint64 firstKey, qint64 lastKey, DbConnection &conn)
{
    // The name is set to null where a code exists, because the code alone decides there. Lines "A1
    // / Taxi" and "A1 / Bus" with the same unit therefore collapse into one row and cost one
    // lookup.
    return conn
        .scalar(QStringLiteral(
                    "select 1 from (select distinct coalesce(tablecode,'') as code,"
                    "iif(coalesce(tablecode,'')='',name,null) as name,"
                    "coalesce(unit_name,'') as unit from ss_saledetail "
                    "where saledetailid between ? and ?) d where "
                    "case when d.code='' "
                    "then not exists(select 1 from aa_goods g where g.name=d.name) "
                    "else not exists(select 1 from aa_goods g where g.tablecode=d.code) end "
                    "or (d.unit<>'' and not exists(select 1 from aa_unit u where u.name=d.unit)) "
                    "limit 1"),
                {firstKey, lastKey})
        .has_value();
}

} // namespace

void AutoAddItemsForLines(qint64 firstKey, qint64 lastKey, DbConnection &conn)
{
    // A first key above the last, such as 5 and 4, stands for no lines at all.
    if (firstKey > lastKey)
        return;
    QVector<qint64> keys;
    try {
        if (!linesNameSomethingMissing(firstKey, lastKey, conn))
            return;
        // This condition must stay the same as the one in linesNameSomethingMissing: a line that
        // only this statement would find is never reached once the first search has answered no.
        QSqlQuery query = conn.exec(
            QStringLiteral(
                "select d.saledetailid from ss_saledetail d where d.saledetailid between ? and ? "
                "and (case when coalesce(d.tablecode,'')='' "
                "then not exists(select 1 from aa_goods g where g.name=d.name) "
                "else not exists(select 1 from aa_goods g where g.tablecode=d.tablecode) end "
                "or (coalesce(d.unit_name,'')<>'' "
                "and not exists(select 1 from aa_unit u where u.name=d.unit_name))) "
                "order by d.saledetailid"),
            {firstKey, lastKey});
        // The keys are gathered before the first addition, so the select is closed by the time
        // AutoAddItems writes to the tables it reads.
        while (query.next())
            keys << query.value(0).toLongLong();
    } catch (const AppException &) {
        // The search is only a shortcut: without it every line goes the whole way.
        keys.clear();
        // A failure may come after some keys were read, so the list starts afresh and no line runs
        // twice. A key in the range without a row does no harm, as addLineItem returns at once for
        // it.
        for (qint64 key = firstKey; key <= lastKey; ++key)
            keys << key;
    }
    // Later lines see what earlier ones added: of two lines without a code that both name a new
    // item "Taxi", the first creates the goods row and the second finds it by name.
    for (const qint64 key : keys)
        AutoAddItems(key, 1, conn);
}
