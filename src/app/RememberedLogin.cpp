#include "app/RememberedLogin.h"

#include "common/AppException.h"
#include "common/ErrorLog.h"
#include "common/Globals.h"
#include "common/MemTable.h"
#include "common/SecretProtector.h"
#include "data/Connections.h"
#include "data/DataAccess.h"

namespace
{

// An empty text, stored as '' and never as NULL: a blanked login holds empty texts.
const QString EmptyText = QStringLiteral("");

// The remembered password is kept only in the protected form of the secret protector; when it
// cannot be protected, no password is kept.
QString protectPassword(const QString &password)
{
    bool ok = true;
    const QString stored = ProtectSecret(password, &ok);
    // An empty password is protected as no text at all.
    return ok && !stored.isEmpty() ? stored : EmptyText;
}

void writeRememberedRows(const QVariant &staffId, const QString &name, const QString &pwd,
                         bool insertIntoEmptyTable)
{
    DbConnection conn(DataConnectionDefName);
    Transaction tx(conn);
    const int rows = conn.scalarInt(QStringLiteral("select count(*) from xt_userloginpwd"));
    if (rows > 0) {
        conn.exec(QStringLiteral("update xt_userloginpwd set name=?,pwd=?,staffid=?"),
                  {name, pwd, staffId});
    } else if (insertIntoEmptyTable) {
        try {
            conn.exec(QStringLiteral("insert into xt_userloginpwd(name,pwd,staffid)values(?,?,?)"),
                      {name, pwd, staffId});
        } catch (const AppException &e) {
            ErrorLogWriter(QStringLiteral("Clt_LoginUser_10000"), e.message(), -1, 0);
            return;
        }
    }
    tx.commit();
}

} // namespace

void SaveRememberedLogin(bool remember, const RememberedLoginT &login)
{
    try {
        if (remember)
            writeRememberedRows(login.staffId, login.name, protectPassword(login.password), true);
        else
            writeRememberedRows(QVariant(QMetaType(QMetaType::Int)), EmptyText, EmptyText, false);
    } catch (const AppException &e) {
        ErrorLogWriter(QStringLiteral("A_10002"), e.message(), -1, 0);
    }
}

RememberedLoginT LoadRememberedLogin()
{
    MemTable table;
    RememberedLoginT login;
    OpenQueryIntoTable(table, QStringLiteral("xt_userloginpwd"), QStringLiteral("*"),
                       QStringLiteral("name asc"), QString(), QString());
    if (table.isEmpty())
        return login;
    login.staffId = table.intValue(0, QStringLiteral("staffid"));
    login.name = table.text(0, QStringLiteral("name"));
    login.password = UnprotectSecret(table.text(0, QStringLiteral("pwd")));
    return login;
}
