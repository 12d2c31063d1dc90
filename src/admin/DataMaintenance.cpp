/*
 * Runs one chosen treatment over the tables of the data file, on one connection and in one
 * transaction, so the tables change together or not at all. The table names are read first, then
 * each table goes through a dispatcher to the function for the mode, which decides by name prefix
 * and columns whether the table concerns it. Failures travel up as exceptions and become the
 * mode's text at the entry point. Only a repair goes on after the commit, with a compaction of the
 * file.
 */
#include "admin/DataMaintenance.h"

#include <QSqlRecord>

#include "admin/DataCompaction.h"
#include "common/AppException.h"
#include "common/Globals.h"
#include "common/Pinyin.h"
#include "data/Connections.h"

namespace
{

// Matched by exact name and passed over in each mode.
const QStringList AccessSystemTables = {
    QStringLiteral("MSysAccessObjects"), QStringLiteral("MSysAccessXML"),
    QStringLiteral("MSysACEs"),          QStringLiteral("MSysObjects"),
    QStringLiteral("MSysQueries"),       QStringLiteral("MSysRelationships")};

// Table names come from the file itself; quoting keeps odd names (spaces, keywords) working.
// Backquotes, not double quotes: SQLite reads an unknown double-quoted name as a text literal,
// which would hide a missing key column.
QString quoted(const QString &name)
{
    // A backquote inside the name is doubled, so a`b becomes `a``b`.
    QString text = name;
    text.replace(QLatin1Char('`'), QLatin1String("``"));
    return QLatin1Char('`') + text + QLatin1Char('`');
}

// The prefix of a name: its first three characters, or the whole name when shorter.
QString prefixOf(const QString &name)
{
    return name.left(3);
}

// aa_goods -> goodsid
QString keyColumnOf(const QString &table)
{
    // Drops the first three characters whatever they are, so callers check the prefix before they
    // rely on the result.
    return table.mid(3) + QStringLiteral("id");
}

bool skippedByKeyModes(const QString &table)
{
    return table == QLatin1String("xt_tablekey") || table == QLatin1String("xt_gridcfg") ||
           table == QLatin1String("aa_stafflvcfg");
}

QStringList columnsOf(DbConnection &conn, const QString &table)
{
    // The condition is never true, so no row is read, yet the result still describes the columns.
    QSqlQuery probe =
        conn.exec(QStringLiteral("select * from ") + quoted(table) + QStringLiteral(" where 1=0"));
    QStringList names;
    const QSqlRecord record = probe.record();
    for (int i = 0; i < record.count(); ++i)
        names << record.fieldName(i);
    return names;
}

// Records the highest key in use for one table. If the largest goodsid in aa_goods is 57, the row
// written is (aa_goods, 57); an empty table gives 0 through coalesce. A table of this naming
// pattern without its key column makes the statement fail, which ends the whole run.
void renewKey(DbConnection &conn, const QString &table)
{
    if (skippedByKeyModes(table) || table.size() < 3 || table.at(2) != QLatin1Char('_'))
        return;
    const int maxKey =
        conn.scalarInt(QStringLiteral("select coalesce(max(") + quoted(keyColumnOf(table)) +
                       QStringLiteral("),0) from ") + quoted(table));
    // A plain insert is enough because runInTransaction empties xt_tablekey before the first
    // table.
    conn.exec(QStringLiteral("insert into xt_tablekey(tablename,maxkey)values(?,?)"),
              {table, maxKey});
}

// Recomputes namecode from name for each row of an aa_ table that has both columns; other tables
// are left alone without an error.
void renewMnemonics(DbConnection &conn, const QString &table)
{
    if (skippedByKeyModes(table) || !table.startsWith(QLatin1String("aa_")))
        return;
    const QStringList columns = columnsOf(conn, table);
    if (!columns.contains(QLatin1String("name")) || !columns.contains(QLatin1String("namecode")))
        return;
    const QString key = quoted(keyColumnOf(table));
    QSqlQuery rows =
        conn.exec(QStringLiteral("select ") + key + QStringLiteral(",name from ") + quoted(table));
    QList<std::pair<QVariant, QString>> codes;
    // The codes are gathered before the first update, because changing a table while a select
    // still walks it leaves open which rows SQLite returns.
    while (rows.next())
        codes.append({rows.value(0), PinyinInitials(rows.value(1).toString())});
    rows.finish();
    const QString update = QStringLiteral("update ") + quoted(table) +
                           QStringLiteral(" set namecode=? where ") + key + QStringLiteral("=?");
    for (const auto &[id, code] : codes)
        conn.run(update, {code, id});
}

// Rewrites the rows through a temporary copy. The original table is emptied but not dropped, so
// its constraints, defaults and indexes stay, which a table made by "create table as select" would
// lack. Both "select *" steps rely on the copy having the same column order.
void repairTable(DbConnection &conn, const QString &table)
{
    if (table.contains(QStringLiteral("粘贴错误")))
        return;
    const QString copy = quoted(QStringLiteral("tmp_") + table);
    const QString name = quoted(table);
    conn.exec(QStringLiteral("create table ") + copy + QStringLiteral(" as select * from ") + name);
    conn.exec(QStringLiteral("delete from ") + name);
    conn.exec(QStringLiteral("insert into ") + name + QStringLiteral(" select * from ") + copy);
    conn.exec(QStringLiteral("drop table ") + copy);
}

void initialiseBasic(DbConnection &conn, const QString &table)
{
    // Staff rows survive with only their department name cleared, and aa_picfile is left for the
    // business mode to empty.
    if (table == QLatin1String("aa_staff"))
        conn.exec(QStringLiteral("update aa_staff set department_name=''"));
    else if (table != QLatin1String("aa_picfile") && prefixOf(table) == QLatin1String("aa_"))
        conn.exec(QStringLiteral("delete from ") + quoted(table));
}

// The value is SQL text placed in the statement, not a bound parameter, so "null" sets a real
// null.
struct BalanceReset {
    const char *column;
    const char *value;
};

QList<BalanceReset> balancesOf(const QString &table)
{
    if (table == QLatin1String("aa_company"))
        return {{"t_s_amt", "0"}, {"t_f_amt", "0"}, {"t_balance", "0"},        {"yjamt", "0"},
                {"ysamt", "0"},   {"qkamt", "0"},   {"newchargedate", "null"}, {"t_g_qty", "0"},
                {"t_c_qty", "0"}};
    if (table == QLatin1String("aa_house"))
        return {{"yjamt", "0"}, {"ysamt", "0"}, {"qkamt", "0"}, {"newchargedate", "null"}};
    if (table == QLatin1String("aa_goods"))
        return {{"curstock", "0"}, {"f_curstock", "0"}, {"sotck", "0"}};
    if (table == QLatin1String("aa_chargeaccount"))
        return {{"qc_amt", "0"}, {"dq_amt", "0"}};
    return {};
}

void initialiseBusiness(DbConnection &conn, const QString &table)
{
    static const QStringList keptPrefixes = {"aa_", "pr_", "sm_", "xt_"};
    static const QStringList alwaysEmptied = {"aa_picfile", "aa_goodschangestock", "sm_sms",
                                              "sm_smstmp", "xt_log"};
    // An unknown prefix means business data and is emptied. aa_goods is kept and only has its
    // stock columns reset below, while aa_picfile is emptied despite its aa_ prefix.
    if (!keptPrefixes.contains(prefixOf(table)) || alwaysEmptied.contains(table))
        conn.exec(QStringLiteral("delete from ") + quoted(table));
    const QList<BalanceReset> balances = balancesOf(table);
    if (balances.isEmpty())
        return;
    // The table's own column order decides the order of the updates.
    for (const QString &column : columnsOf(conn, table))
        for (const BalanceReset &reset : balances)
            if (column == QLatin1String(reset.column))
                conn.exec(QStringLiteral("update ") + table + QStringLiteral(" set ") + column +
                          QLatin1Char('=') + QLatin1String(reset.value));
}

void treatTable(DbConnection &conn, int mode, const QString &table)
{
    switch (mode) {
    case RenewTableKeys:
        renewKey(conn, table);
        break;
    case RenewMnemonicCodes:
        renewMnemonics(conn, table);
        break;
    case RepairTables:
        repairTable(conn, table);
        break;
    case InitialiseBasicData:
        initialiseBasic(conn, table);
        break;
    case InitialiseBusinessData:
        initialiseBusiness(conn, table);
        break;
    default:
        break;
    }
}

QString successText(int mode)
{
    if (mode == RenewTableKeys || mode == RenewMnemonicCodes)
        return QStringLiteral("刷新成功！");
    if (mode == RepairTables)
        return QStringLiteral("修复成功！");
    return QString();
}

// Only the two initialisation modes show the reason; the others answer a fixed text and drop the
// message.
QString failureText(int mode, const QString &message)
{
    switch (mode) {
    case RenewTableKeys:
    case RenewMnemonicCodes:
        return QStringLiteral("刷新失败！");
    case RepairTables:
        return QStringLiteral("修复失败！");
    case InitialiseBasicData:
        return QStringLiteral("初始化基础失败！详情：") + message + QStringLiteral("\r\n！");
    case InitialiseBusinessData:
        return QStringLiteral("初始化业务失败！详情：") + message + QStringLiteral("\r\n！");
    default:
        return QString();
    }
}

// The run inside one transaction; throws AppException on any failure (rolled back by the
// connection when it is destroyed).
void runInTransaction(int mode)
{
    DbConnection conn(DataConnectionDefName);
    // Foreign-key checks would make emptying depend on the order of the tables; the pragma has
    // no effect inside a transaction, so it is set before BEGIN.
    conn.exec(QStringLiteral("PRAGMA foreign_keys=OFF"));
    conn.begin();
    // The list is complete before any table is treated, so the tmp_ copies a repair creates are
    // not visited themselves.
    const QStringList tables = DataTableNames(conn);
    // Emptied once, before the loop; doing it per table would delete the counters already renewed.
    if (mode == RenewTableKeys)
        conn.exec(QStringLiteral("delete from xt_tablekey"));
    for (QString table : tables) {
        table.remove(QChar(0x60));
        if (AccessSystemTables.contains(table))
            continue;
        treatTable(conn, mode, table);
    }
    conn.commit();
}

} // namespace

QStringList DataTableNames(DbConnection &conn)
{
    // An underscore is a wildcard in LIKE. Without the escape, a table named sqlite1data would be
    // left out as well.
    QSqlQuery q = conn.exec(QStringLiteral(
        "select name from sqlite_master where type='table' and name not like 'sqlite\\_%' "
        "escape '\\' order by rowid"));
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    return names;
}

QString RunDataMaintenance(int mode)
{
    try {
        // The repair is already committed when the compaction starts, so a failed compaction does
        // not undo it and gets its own text.
        runInTransaction(mode);
    } catch (const AppException &e) {
        return failureText(mode, e.message());
    } catch (const std::exception &e) {
        return failureText(mode, QString::fromUtf8(e.what()));
    }
    if (mode == RepairTables) {
        // The run's transaction has ended above: the compaction waits for no write of its own.
        const QString failure = CompactProgramDataFile();
        if (!failure.isEmpty())
            return QStringLiteral("修复成功！但压缩数据失败，请稍后再压缩数据。\n") + failure;
    }
    return successText(mode);
}
