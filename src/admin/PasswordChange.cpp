/*
 * Changes or clears a staff member's login password in aa_staff. A change reads the stored value,
 * verifies the old password and hashes the new one, and only then opens a transaction for the
 * write, so no lock is held during the slow part. Both paths answer an empty text on success, and
 * exceptions end in the log and a failure text.
 */
#include "admin/PasswordChange.h"

#include "common/AppException.h"
#include "common/ErrorLog.h"
#include "common/Globals.h"
#include "common/PasswordHash.h"
#include "data/Connections.h"
#include "data/DataAccess.h"

namespace
{

bool oldPasswordMatches(const QVariant &stored, const QString &typed)
{
    if (stored.isNull())
        return true;
    return VerifyPassword(typed, stored.toString());
}

QString change(const QString &oldPassword, const QString &newPassword, int staffId)
{
    const QString wrong = QStringLiteral("旧密码错误！");
    QVariant stored;
    {
        // This scope closes the query and its connection before the verification and hashing
        // start.
        DbConnection conn(DataConnectionDefName);
        QSqlQuery read =
            conn.exec(QStringLiteral("select loginpwd from aa_staff where staffid=?"), {staffId});
        if (!read.next())
            return wrong;
        stored = read.value(0);
    }
    if (!oldPasswordMatches(stored, oldPassword))
        return wrong;
    // Hashing takes a while: it runs outside the transaction.
    const QString newStored =
        newPassword.isEmpty() ? QString(QLatin1String("")) : HashPassword(newPassword);
    DbConnection conn(DataConnectionDefName);
    Transaction transaction(conn);
    // Compare and set: the row changes only while it still holds the value verified above.
    QSqlQuery update = conn.exec(
        QStringLiteral("update aa_staff set loginpwd=? where staffid=? and loginpwd is ?"),
        {newStored, staffId, stored});
    // No row matches if the password was changed elsewhere in the meantime. The statement compares
    // with "is" because "=" would not match a stored null.
    if (update.numRowsAffected() < 1)
        return wrong;
    transaction.commit();
    return QString();
}

QString reset(int staffId)
{
    DbConnection conn(DataConnectionDefName);
    Transaction transaction(conn);
    QSqlQuery update =
        conn.exec(QStringLiteral("update aa_staff set loginpwd='' where staffid=?"), {staffId});
    // SQLite counts a matched row even if its value stays the same, so zero means there is no such
    // staffid.
    if (update.numRowsAffected() < 1)
        return QStringLiteral("操作员不存在！");
    transaction.commit();
    return QString();
}

} // namespace

QString ChangeLoginPassword(unsigned mode, const QString &oldPassword, const QString &newPassword,
                            int staffId)
{
    try {
        // Modes 0 and 1 clear the password and ignore both password arguments.
        return mode > 1 ? change(oldPassword, newPassword, staffId) : reset(staffId);
    } catch (const AppException &e) {
        ErrorLogWriter(QStringLiteral("A_10002"), e.logText(), -1, 0);
        return SaveFailureText(e);
    } catch (const std::exception &e) {
        ErrorLogWriter(QStringLiteral("A_10002"), QString::fromUtf8(e.what()), -1, 0);
    }
    return QStringLiteral("保存失败！");
}
