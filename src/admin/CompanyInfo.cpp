/*
 * Keeps the single company record in step with its table: it is loaded into a struct, checked,
 * then written back in one transaction. The id carried in the struct links the two halves, since 0
 * from a load makes the save insert and another id makes it update. A refusal travels back as text
 * and a database failure as an exception, which the save turns into text too.
 */
#include "admin/CompanyInfo.h"

#include "common/AppException.h"
#include "common/ErrorLog.h"
#include "common/Globals.h"
#include "common/MemTable.h"
#include "data/Connections.h"
#include "data/DataAccess.h"

namespace
{

const QString BrandWord = QStringLiteral("Quorvane");
const QString Columns = QStringLiteral("username,linkman,phone,fax,zip,adr,remark");

// The order must match both Columns and the set list in updateRow. Seven values come from here,
// and each caller appends the id as the eighth placeholder.
QVariantList values(const CompanyInfo &info)
{
    return {info.name, info.contact, info.phone, info.fax, info.zip, info.address, info.profile};
}

QString insertFirst(DbConnection &conn, const CompanyInfo &info)
{
    // An id of 0 can also come from a failed load, so the count keeps a second row from being
    // added beside an existing one.
    if (conn.scalarInt(QStringLiteral("select count(userinfoid) from xt_userinfo")) > 0)
        return QStringLiteral("公司名称重复！");
    const int id = TableKeyGenerator(conn, QStringLiteral("xt_userinfo"));
    QVariantList binds = values(info);
    binds << id;
    conn.exec(QStringLiteral("insert into xt_userinfo(") + Columns +
                  QStringLiteral(",userinfoid)values(?,?,?,?,?,?,?,?)"),
              binds);
    return QString();
}

QString updateRow(DbConnection &conn, const CompanyInfo &info)
{
    QVariantList binds = values(info);
    binds << info.id;
    conn.exec(QStringLiteral("update xt_userinfo set username=?,linkman=?,phone=?,fax=?,zip=?,"
                             "adr=?,remark=? where userinfoid=?"),
              binds);
    // An update that matches no row is not an SQL error, so this check follows it on the same
    // connection.
    RequireChangedRow(conn, QStringLiteral("xt_userinfo"),
                      QStringLiteral("userinfoid=") + QString::number(info.id));
    return QString();
}

} // namespace

CompanyInfo LoadCompanyInfo()
{
    MemTable table;
    OpenQueryIntoTable(table, QStringLiteral("xt_userinfo"), QStringLiteral("*"),
                       QStringLiteral("userinfoid asc"), QString(), QString());
    CompanyInfo info;
    if (table.isEmpty())
        return info;
    info.id = table.intValue(0, QStringLiteral("userinfoid"));
    info.name = table.text(0, QStringLiteral("username"));
    info.contact = table.text(0, QStringLiteral("linkman"));
    info.phone = table.text(0, QStringLiteral("phone"));
    info.fax = table.text(0, QStringLiteral("fax"));
    info.zip = table.text(0, QStringLiteral("zip"));
    info.address = table.text(0, QStringLiteral("adr"));
    info.profile = table.text(0, QStringLiteral("remark"));
    return info;
}

QString CheckCompanyName(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("公司名称不能为空，请重新输入！");
    // The match is case-sensitive and finds the word anywhere in the name.
    if (name.contains(BrandWord))
        return QStringLiteral("请正确填写您的公司或个人信息！");
    return QString();
}

QString SaveCompanyInfo(const CompanyInfo &info)
{
    try {
        DbConnection conn(DataConnectionDefName);
        Transaction transaction(conn);
        const QString answer = info.id == 0 ? insertFirst(conn, info) : updateRow(conn, info);
        // A refusal returns without a commit.
        if (answer.isEmpty())
            transaction.commit();
        return answer;
    } catch (const AppException &e) {
        ErrorLogWriter(QStringLiteral("A_10002"), e.message(), -1, 0);
        return SaveFailureText(e);
    }
}
