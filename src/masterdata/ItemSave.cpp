/*
 * Saves one item into aa_goods inside a transaction and then reads the row back through the item
 * query. SaveItem picks the path: an insert that writes the filled boxes, or an update that writes
 * only what differs from the loaded row. Both collect names and values side by side in Columns and
 * bind the values as parameters. An AppException from the transaction is logged and becomes the
 * answer, and the saved row is filled only after a commit.
 */
#include "masterdata/ItemSave.h"

#include "common/AppException.h"
#include "common/Clock.h"
#include "common/ErrorLog.h"
#include "common/Globals.h"
#include "data/BillNumbering.h"
#include "data/Connections.h"
#include "data/DataAccess.h"

#include <QStringList>

namespace
{

const QString ItemTable = QStringLiteral("aa_goods");

QString nowText()
{
    return Now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

// Names and values must stay the same length and order, because the placeholders are bound by
// position.
struct Columns {
    QStringList names;
    QVariantList values;
    void add(const QString &name, const QVariant &value)
    {
        names << name;
        values << value;
    }
    // Leaves an empty text out of the insert, so the column takes the table's own default. The
    // update path doesn't use this, because there an emptied box has to overwrite the stored text.
    void addText(const QString &name, const QString &value)
    {
        if (!value.isEmpty())
            add(name, value);
    }
};

ItemSaveResult insertItem(const ItemInput &in)
{
    ItemSaveResult result;
    int key = 0;
    try {
        DbConnection conn(DataConnectionDefName);
        // Counted, keyed and numbered under the write lock.
        Transaction tx(conn);
        const QString countSql =
            QStringLiteral("select count(goodsid) from aa_goods where tablecode=?");
        // A typed number is tested before a key is drawn, so a duplicate ends the save early. An
        // empty one skips the test and is generated further down.
        if (!in.code.isEmpty() && conn.scalarInt(countSql, {in.code}) > 0) {
            result.answer = ItemNumberLabel + QStringLiteral("重复！");
            return result;
        }
        key = TableKeyGenerator(conn, ItemTable);
        QString code = in.code;
        if (code.isEmpty()) {
            code = BillNumberGenerator(conn, 1, QString());
            // Thrown so that the handler below logs it and turns it into the answer, like a
            // database failure.
            if (code.isEmpty())
                throw AppException(QStringLiteral("numbering rule 1 gave no item number"));
            // The generated number is tested too, since an earlier item may have been given the
            // same number by hand.
            if (conn.scalarInt(countSql, {code}) > 0) {
                result.answer = ItemNumberLabel + QStringLiteral("重复！");
                return result;
            }
        }
        Columns c;
        c.addText(QStringLiteral("name"), in.name);
        c.addText(QStringLiteral("namecode"), in.nameCode);
        c.add(QStringLiteral("goodstypeid"), in.categoryId);
        c.addText(QStringLiteral("unit_name"), in.unitName);
        c.add(QStringLiteral("price"), in.price);
        for (int i = 0; i < 6; ++i)
            c.addText(QStringLiteral("suserdef%1").arg(i + 1), in.userDefined[i]);
        c.addText(QStringLiteral("remark"), in.remark);
        c.add(QStringLiteral("useflag"), in.stopped ? 1 : 0);
        c.add(QStringLiteral("startdate"), Today().toString(QStringLiteral("yyyy-MM-dd")));
        c.add(QStringLiteral("updatetime"), nowText());
        c.add(QStringLiteral("updateop"), OperatorName);
        c.add(QStringLiteral("tablecode"), code);
        c.add(QStringLiteral("goodsid"), key);
        // One "?" for each collected column: three names give "?,?,?".
        const QString marks = QStringList(c.names.size(), QStringLiteral("?")).join(',');
        conn.exec("insert into aa_goods(" + c.names.join(',') + ")values(" + marks + ")", c.values);
        tx.commit();
    } catch (const AppException &e) {
        ErrorLogWriter(QStringLiteral("A_10001"), e.message(), -1, 0);
        result.answer = SaveFailureText(e);
        return result;
    }
    // Reached only after the commit; the failure and duplicate paths have returned before this
    // with no saved row.
    result.saved = LoadItemRow(key);
    return result;
}

// Compares each box with the loaded row and updates the columns that differ. Without a loaded row
// the old values count as empty, 0 and false, so every filled box is written.
ItemSaveResult updateItem(const ItemInput &in, int key, const MemTable &loaded)
{
    ItemSaveResult result;
    auto text = [&](const char *field) {
        return loaded.rowCount() ? loaded.text(0, QString::fromLatin1(field)) : QString();
    };
    Columns c;
    auto compareText = [&](const char *field, const QString &box) {
        if (text(field) != box)
            c.add(QString::fromLatin1(field), box);
    };
    compareText("name", in.name);
    compareText("namecode", in.nameCode);
    // Must be worked out apart from compareText, because the duplicate test below runs only for a
    // changed number. The comparison is exact, so A1 against a1 is a change.
    const bool codeChanged = text("tablecode") != in.code;
    compareText("tablecode", in.code);
    if ((loaded.rowCount() ? loaded.intValue(0, QStringLiteral("goodstypeid")) : 0) !=
        in.categoryId)
        c.add(QStringLiteral("goodstypeid"), in.categoryId);
    compareText("unit_name", in.unitName);
    for (int i = 0; i < 6; ++i) {
        const QByteArray field = QStringLiteral("suserdef%1").arg(i + 1).toLatin1();
        compareText(field.constData(), in.userDefined[i]);
    }
    // Compared exactly, without a tolerance, so even a tiny difference in the price is written.
    if ((loaded.rowCount() ? loaded.floatValue(0, QStringLiteral("price")) : 0.0) != in.price)
        c.add(QStringLiteral("price"), in.price);
    compareText("remark", in.remark);
    // Any non-zero stored flag counts as stopped, so a ticked box rewrites the column only when it
    // held 0.
    if ((loaded.rowCount() ? loaded.intValue(0, QStringLiteral("useflag")) != 0 : false) !=
        in.stopped)
        c.add(QStringLiteral("useflag"), in.stopped ? 1 : 0);
    // These two are added unconditionally, which keeps the SET list from being empty when no box
    // differs.
    c.add(QStringLiteral("updatetime"), nowText());
    c.add(QStringLiteral("updateop"), OperatorName);
    try {
        DbConnection conn(DataConnectionDefName);
        Transaction tx(conn);
        RequireStoredRow(conn, QStringLiteral("aa_goods"), QStringLiteral("goodsid"), key);
        // The item itself is left out, so a change of letter case alone is no clash.
        if (codeChanged &&
            conn.scalarInt(QStringLiteral("select count(goodsid) from aa_goods where tablecode=? "
                                          "and goodsid<>?"),
                           {in.code, key}) > 0) {
            result.answer = QStringLiteral("保存失败！编号重复！");
            return result;
        }
        QStringList sets;
        for (const QString &name : c.names)
            sets << name + "=?";
        // The key goes last, because its placeholder in the where clause follows those of the SET
        // list.
        QVariantList binds = c.values;
        binds << key;
        conn.exec("update aa_goods set " + sets.join(',') + " where goodsid=?", binds);
        tx.commit();
    } catch (const AppException &e) {
        ErrorLogWriter(QStringLiteral("A_10002"), e.message(), -1, 0);
        result.answer = SaveFailureText(e);
        return result;
    }
    result.saved = LoadItemRow(key);
    return result;
}

} // namespace

MemTable LoadItemRow(int key)
{
    MemTable row;
    OpenQueryIntoTable(row, ItemQuerySource, ItemQueryFields, QStringLiteral("goodsid asc"),
                       QStringLiteral("goodsid"), "goodsid=" + QString::number(key));
    return row;
}

ItemSaveResult SaveItem(const ItemInput &input, ItemSaveAction action, int key,
                        const MemTable &loaded)
{
    // Only this action uses the key and the loaded row; an insert draws its own key and ignores
    // both.
    if (action == ItemSaveAction::SaveChangeAndClose)
        return updateItem(input, key, loaded);
    return insertItem(input);
}

// SaveItem doesn't call this, so the price has to be clamped before it goes into ItemInput. With
// negative amounts not allowed, -5 becomes 0 and 5 stays 5.
double ClampItemPrice(double price, bool negativeAllowed)
{
    return (price < 0 && !negativeAllowed) ? 0.0 : price;
}
