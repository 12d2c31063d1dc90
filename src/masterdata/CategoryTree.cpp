/*
 * Reads the item categories as a flat table, nests them for display, and writes single categories
 * back. BuildCategoryForest turns loaded rows into parallel vectors of nodes and parent indexes.
 * An added category gets a level code that begins with its parent's, so a parent's child codes can
 * be found by prefix and length alone. Changing a category leaves its parent and level code as
 * they are.
 */
#include "masterdata/CategoryTree.h"

#include "common/AppException.h"
#include "common/ErrorLog.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "data/DataAccess.h"

namespace
{

// The 36 digits of a level code, lowest first. This order must agree with the byte order by which
// max(levelcode) compares, or the code found as highest would not be the last one given.
const QString LevelAlphabet = QStringLiteral("0123456789abcdefghijklmnopqrstuvwxyz");

} // namespace

// Scans the whole parent vector on each call, so asking for the children of every node costs the
// square of the node count.
QVector<int> CategoryForest::childrenOf(int node) const
{
    QVector<int> children;
    for (int i = 0; i < parent.size(); ++i) {
        if (parent[i] == node)
            children << i;
    }
    return children;
}

MemTable LoadCategoryRows(ReadFailure *failure)
{
    MemTable rows;
    ReadFailure read =
        OpenQueryIntoTable(rows, CategoryTable, QStringLiteral("*"),
                           QStringLiteral("tablecode asc"), CategoryKeyColumn, QString());
    if (failure)
        *failure = std::move(read);
    return rows;
}

CategoryForest BuildCategoryForest(const MemTable &rows, bool withRoot)
{
    const ItemCategoryTree arranged = ArrangeItemCategories(rows);
    CategoryForest forest{arranged.nodes, arranged.parent};
    if (withRoot)
        return forest;
    // Without the root its children form the top level.
    forest.nodes.removeFirst();
    forest.parent.removeFirst();
    // With the root gone every index moves down by one. Parents -1, 0, 0, 1 are 0, 0, 1 after the
    // removal and become -1, -1, 0 here; a row already at -1 stays there.
    for (int &p : forest.parent)
        p = p <= 0 ? -1 : p - 1;
    return forest;
}

std::optional<QString> NextLevelCode(const QString &parentCode, const QString &highestChild)
{
    if (highestChild.isEmpty())
        return parentCode + QStringLiteral("01");
    // Each level adds two characters, so below "01" only a four-character code can be continued.
    if (highestChild.size() != parentCode.size() + 2)
        return std::nullopt;
    const int f = LevelAlphabet.indexOf(highestChild.at(highestChild.size() - 2));
    const int l = LevelAlphabet.indexOf(highestChild.at(highestChild.size() - 1));
    if (f < 0 || l < 0)
        return std::nullopt;
    const int last = int(LevelAlphabet.size()) - 1;
    if (f == last && l == last)
        return std::nullopt;
    // The last two characters count as a number in base 36: "0109" gives 0*36+9+1 = 10 and so
    // "010a", while "010z" gives 36 and so "0110".
    const int next = f * int(LevelAlphabet.size()) + l + 1;
    return parentCode + LevelAlphabet.at(next / LevelAlphabet.size()) +
           LevelAlphabet.at(next % LevelAlphabet.size());
}

QString AddCategory(const QString &name, const QString &nameCode, int parentKey,
                    const QString &typedCode)
{
    try {
        DbConnection conn(DataConnectionDefName);
        // The code is computed and inserted under one write lock, so two adds never share it.
        Transaction tx(conn);
        QString parentCode;
        std::optional<QVariant> highest;
        if (parentKey == -1) {
            highest = conn.scalar(
                QStringLiteral("select max(levelcode) from aa_goodstype where parentid=-1"));
        } else {
            parentCode = conn.scalar(QStringLiteral("select levelcode from aa_goodstype where "
                                                    "goodstypeid=?"),
                                     {parentKey})
                             .value_or(QVariant())
                             .toString();
            // Byte order (the column's binary collation): digits before letters.
            highest = conn.scalar(QStringLiteral("select max(levelcode) from aa_goodstype where "
                                                 "length(levelcode)=? and substr(levelcode,1,?)=?"),
                                  {parentCode.size() + 2, parentCode.size(), parentCode});
        }
        // max() over no rows is NULL, which turns into an empty text here and lets the first child
        // start at "01".
        const QString highestCode = highest.value_or(QVariant()).toString();
        const auto levelCode = NextLevelCode(parentCode, highestCode);
        if (!levelCode) {
            // NextLevelCode answers nothing both for a full level and for a code it cannot
            // continue. The ending "zz" tells them apart: it is shown as an overflow, anything
            // else is logged.
            if (!highestCode.endsWith(QLatin1String("zz"))) {
                ErrorLogWriter(QStringLiteral("A_10001"),
                               QStringLiteral("unexpected level code ") + highestCode, -1, 0);
                return QStringLiteral("保存失败！");
            }
            return QStringLiteral("节点溢出！");
        }
        // A typed code replaces only tablecode; the levelcode column gets the computed code either
        // way, since later adds search by it.
        const QString code = typedCode.isEmpty() ? *levelCode : typedCode;
        if (conn.scalarInt(QStringLiteral("select count(goodstypeid) from aa_goodstype where "
                                          "tablecode=?"),
                           {code}) > 0)
            return QStringLiteral("编号重复，请重新输入！");
        // The parent may have been deleted since the dialog listed it. A parent of -1 is the top
        // level and has no row to look for. The refusals up to here come before the key is drawn
        // and the row inserted.
        if (parentKey >= 1 &&
            conn.scalarInt(QStringLiteral("select count(goodstypeid) from aa_goodstype where "
                                          "goodstypeid=?"),
                           {parentKey}) == 0)
            return QStringLiteral("您所选择的隶属于(父项)已被其他用户删除，请重新选择！");
        const int key = TableKeyGenerator(conn, CategoryTable);
        conn.exec(QStringLiteral("insert into aa_goodstype(name,namecode,parentid,tablecode,"
                                 "levelcode,goodstypeid)values(?,?,?,?,?,?)"),
                  {name, nameCode, parentKey, code, *levelCode, key});
        tx.commit();
        return {};
    } catch (const AppException &e) {
        ErrorLogWriter(QStringLiteral("A_10001"), e.logText(), -1, 0);
        return SaveFailureText(e);
    }
}

QString ChangeCategory(int key, const QString &name, const QString &nameCode, const QString &code,
                       bool nameChanged, bool codeChanged)
{
    QString assignments;
    if (nameChanged)
        assignments =
            "name=" + SqlTextLiteral(name) + ",namecode=" + SqlTextLiteral(nameCode) + ",";
    // tablecode is assigned even when unchanged, so the list is never empty and the comma after
    // namecode always has something behind it.
    assignments += "tablecode=" + SqlTextLiteral(code);
    const QString keyCondition = CategoryKeyColumn + "=" + QString::number(key);
    // The row itself is left out, so a change of letter case alone is no clash.
    const QString clash = codeChanged ? "tablecode=" + SqlTextLiteral(code) + " and " +
                                            CategoryKeyColumn + "<>" + QString::number(key)
                                      : CategoryKeyColumn + "<0";
    return UpdateWithDuplicateCheck(CategoryTable, assignments, keyCondition, clash, keyCondition,
                                    CategoryKeyColumn);
}
