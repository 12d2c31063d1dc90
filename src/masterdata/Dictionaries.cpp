/*
 * Serves several small name lists through one set of routines, with a DictionaryKind supplying the
 * table, key column, label and optional type flag that the SQL is built from. Saving goes to an
 * insert or an update, each checking the name within its kind inside the transaction that writes.
 * After the commit the entry is read back into the result; a refusal or failure returns earlier
 * with only the answer set.
 */
#include "masterdata/Dictionaries.h"

#include "common/AppException.h"
#include "common/ErrorLog.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "data/DataAccess.h"

#include <QStringList>

QString DictionaryKind::condition() const
{
    // A flag of 1 gives "typeflag=1"; a negative flag means the kind has its table to itself and
    // gives no filter.
    return typeFlag >= 0 ? QStringLiteral("typeflag=%1").arg(typeFlag) : QString();
}

const QVector<DictionaryKind> &DictionaryKinds()
{
    // The last two kinds share aa_remark and differ only by flag, so statements that select by
    // kind have to include it. The vector is built once and lives until the program ends, so the
    // reference handed out stays valid.
    static const QVector<DictionaryKind> kinds = {
        {QStringLiteral("计量单位"), QStringLiteral("aa_unit"), QStringLiteral("unitid"),
         QStringLiteral("单位"), -1},
        {QStringLiteral("审批意见"), QStringLiteral("aa_advice"), QStringLiteral("adviceid"),
         QStringLiteral("意见"), -1},
        {QStringLiteral("支付方式"), QStringLiteral("aa_chargetype"),
         QStringLiteral("chargetypeid"), QStringLiteral("方式"), -1},
        {QStringLiteral("单据备注"), QStringLiteral("aa_remark"), QStringLiteral("remarkid"),
         QStringLiteral("备注"), 0},
        {QStringLiteral("单据说明"), QStringLiteral("aa_remark"), QStringLiteral("remarkid"),
         QStringLiteral("说明"), 1},
    };
    return kinds;
}

std::optional<DictionaryKind> DictionaryKindOf(const QString &caption)
{
    for (const DictionaryKind &k : DictionaryKinds()) {
        if (k.caption == caption)
            return k;
    }
    return std::nullopt;
}

std::optional<DictionaryKind> DictionaryKindOfTable(const QString &table)
{
    for (const DictionaryKind &k : DictionaryKinds()) {
        // Kinds with a flag are passed over because their table name alone does not settle the
        // kind: "aa_remark" finds nothing, "AA_UNIT" finds the units.
        if (k.typeFlag < 0 && k.table.compare(table, Qt::CaseInsensitive) == 0)
            return k;
    }
    return std::nullopt;
}

MemTable LoadDictionaryRows(const DictionaryKind &kind, ReadFailure *failure)
{
    MemTable rows;
    // Among rows with equal flags the higher key comes first.
    ReadFailure read =
        OpenQueryIntoTable(rows, kind.table, QStringLiteral("*"),
                           "defaultflag asc,useflag desc," + kind.keyColumn + " desc",
                           kind.keyColumn, kind.condition());
    if (failure)
        *failure = std::move(read);
    return rows;
}

MemTable LoadDictionaryEntry(const DictionaryKind &kind, int key)
{
    MemTable row;
    OpenQueryIntoTable(row, kind.table, QStringLiteral("*"), kind.keyColumn + " asc",
                       kind.keyColumn, kind.keyColumn + "=" + QString::number(key));
    return row;
}

namespace
{

// The name test within the kind: the table, and in aa_remark the remark kind.
QString nameClashSql(const DictionaryKind &kind)
{
    // The name is the only bound value unless the caller appends a condition, as updateEntry does
    // to leave out its own key. The text must therefore end inside the where clause.
    QString sql = "select count(" + kind.keyColumn + ") from " + kind.table + " where name=?";
    if (kind.typeFlag >= 0)
        sql += " and typeflag=" + QString::number(kind.typeFlag);
    return sql;
}

DictionarySaveResult insertEntry(const DictionaryKind &kind, const DictionaryInput &in)
{
    DictionarySaveResult result;
    // Declared outside the try block because the read back after it needs the key.
    int key = 0;
    try {
        DbConnection conn(DataConnectionDefName);
        Transaction tx(conn);
        if (conn.scalarInt(nameClashSql(kind), {in.name}) > 0) {
            result.answer = kind.label + QStringLiteral("重复！");
            return result;
        }
        key = TableKeyGenerator(conn, kind.table);
        // Columns and values are parallel lists, and the placeholders are counted from the
        // columns: five for a plain kind, six once typeflag joins. Whatever is added to one list
        // must be added to the other.
        QStringList columns = {"name", "namecode", "defaultflag", "useflag", kind.keyColumn};
        QVariantList values = {in.name, in.nameCode, in.isDefault ? 1 : 0, in.stopped ? 1 : 0, key};
        if (kind.typeFlag >= 0) {
            columns << QStringLiteral("typeflag");
            values << kind.typeFlag;
        }
        conn.exec("insert into " + kind.table + "(" + columns.join(',') + ")values(" +
                      QStringList(columns.size(), QStringLiteral("?")).join(',') + ")",
                  values);
        tx.commit();
    } catch (const AppException &e) {
        ErrorLogWriter(QStringLiteral("A_10001"), e.logText(), -1, 0);
        result.answer = SaveFailureText(e);
        return result;
    }
    // Reached only after the commit, when the block's connection and transaction are already gone.
    result.saved = LoadDictionaryEntry(kind, key);
    return result;
}

DictionarySaveResult updateEntry(const DictionaryKind &kind, const DictionaryInput &in, int key,
                                 const MemTable &loaded)
{
    DictionarySaveResult result;
    // Without a loaded row the texts compare as empty and the flags as off, so only filled boxes
    // and set flags are written.
    const bool hasRow = loaded.rowCount() > 0;
    QStringList sets;
    QVariantList values;
    const bool nameChanged = (hasRow ? loaded.text(0, "name") : QString()) != in.name;
    if (nameChanged) {
        sets << QStringLiteral("name=?");
        values << in.name;
    }
    if ((hasRow ? loaded.text(0, "namecode") : QString()) != in.nameCode) {
        sets << QStringLiteral("namecode=?");
        values << in.nameCode;
    }
    if ((hasRow && loaded.intValue(0, "defaultflag") != 0) != in.isDefault) {
        sets << QStringLiteral("defaultflag=?");
        values << (in.isDefault ? 1 : 0);
    }
    if ((hasRow && loaded.intValue(0, "useflag") != 0) != in.stopped) {
        sets << QStringLiteral("useflag=?");
        values << (in.stopped ? 1 : 0);
    }
    // Answers before a connection is opened, and keeps the update below from being built with an
    // empty set list.
    if (sets.isEmpty()) {
        result.answer = NothingChangedAnswer;
        return result;
    }
    try {
        DbConnection conn(DataConnectionDefName);
        Transaction tx(conn);
        const QString keyCondition = " where " + kind.keyColumn + "=?";
        RequireStoredRow(conn, kind.table, kind.keyColumn, key);
        // The entry itself is left out, so a change of letter case alone is no clash.
        if (nameChanged && conn.scalarInt(nameClashSql(kind) + " and " + kind.keyColumn + "<>?",
                                          {in.name, key}) > 0) {
            result.answer = QStringLiteral("保存失败！名称重复！");
            return result;
        }
        // The key has to be bound last, as its placeholder stands in the where clause. A changed
        // name and default flag on a unit give "set name=?,defaultflag=? where unitid=?" with the
        // name, the flag and the key.
        values << key;
        conn.exec("update " + kind.table + " set " + sets.join(',') + keyCondition, values);
        tx.commit();
    } catch (const AppException &e) {
        ErrorLogWriter(QStringLiteral("A_10002"), e.message(), -1, 0);
        result.answer = SaveFailureText(e);
        return result;
    }
    result.saved = LoadDictionaryEntry(kind, key);
    return result;
}

} // namespace

// An insert ignores key and loaded: it draws its own key and has no earlier row to compare with.
DictionarySaveResult SaveDictionaryEntry(const DictionaryKind &kind, const DictionaryInput &input,
                                         bool update, int key, const MemTable &loaded)
{
    return update ? updateEntry(kind, input, key, loaded) : insertEntry(kind, input);
}

// The key alone selects the row, without the type flag, also for the two kinds that share a table.
QString DeleteDictionaryEntry(const DictionaryKind &kind, int key)
{
    return DeleteRows(kind.table, kind.keyColumn + "=" + QString::number(key));
}
