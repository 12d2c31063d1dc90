/*
 * Reads the operators who may log in, checks one operator's password and turns the matching
 * aa_staff row into a session. CheckOperatorCredentials works on a single read of that row: the
 * password is verified against it, an outdated hash is replaced on the way, and the same row then
 * fills the session, with the right list fetched by a second query. The session globals are left
 * alone until PublishOperatorSession is called with the finished session. A failed query comes
 * back as a text to show.
 */
#include "app/OperatorSession.h"

#include "app/StartupChecks.h"

#include "common/AppException.h"
#include "common/ErrorLog.h"
#include "common/Globals.h"
#include "common/MemTable.h"
#include "common/PasswordHash.h"
#include "data/Connections.h"
#include "data/DataAccess.h"

namespace
{

const QString WrongCredentials = QStringLiteral("操作员或密码有误，请重新输入！");
const QString LoginError = QStringLiteral("登录错误！");

// NULL counts as not set and any number other than 0 as set, so 2 gives true just as 1 does.
bool flagOf(const QVariant &value)
{
    return !value.isNull() && value.toInt() != 0;
}

// The operator's right codes joined by "-"; throws when they cannot be read.
QString readRights(int staffId)
{
    MemTable rights;
    if (QueryIntoTable(rights, DataConnectionDefName,
                       QStringLiteral("select tablecode from xt_authoritydetail where staffid=? "
                                      "order by tablecode asc"),
                       {staffId})
            .failed())
        throw AppException(QStringLiteral("right list"));
    QStringList codes;
    for (int row = 0; row < rights.rowCount(); ++row)
        codes << rights.text(row, QStringLiteral("tablecode"));
    // Codes A1 and B2 give "A1-B2". An operator without rows gets an empty text, the same value an
    // administrator's session holds, so rightsKind has to tell the two apart.
    return codes.join(QLatin1Char('-'));
}

// Stores a password kept from before hashing, or hashed with fewer rounds, as a hash of today's
// strength, once it has been verified.
void rehashPassword(int staffId, const QString &password, const QString &stored)
{
    try {
        DbConnection conn(DataConnectionDefName);
        // The old value in the condition protects a password changed since the row was read: the
        // update then matches no row instead of putting the old password back.
        conn.exec(QStringLiteral("update aa_staff set loginpwd=? where staffid=? and loginpwd=?"),
                  {HashPassword(password), staffId, stored});
    } catch (const AppException &e) {
        // Only logged, because the password has already been verified: the login goes on and the
        // stored value stays as it was.
        ErrorLogWriter(QStringLiteral("A_10002"), e.message(), -1, 0);
    }
}

// Needs at least one row and reads row 0 only. Throws when the right list cannot be read, so the
// caller gets no session.
OperatorSessionT sessionFromRow(const MemTable &staff)
{
    OperatorSessionT session;
    session.name = staff.text(0, QStringLiteral("name"));
    const bool administrator = flagOf(staff.value(0, QStringLiteral("gly_flag")));
    session.rightsKind = administrator ? QStringLiteral("管理员权限") : QStringLiteral("其他权限");
    session.staffId = staff.intValue(0, QStringLiteral("staffid"));
    session.department = staff.text(0, QStringLiteral("department_name"));
    // Without this column departmentId keeps its default 0.
    if (staff.hasField(QStringLiteral("departmentid")))
        session.departmentId = staff.intValue(0, QStringLiteral("departmentid"));
    session.idleMinutes = staff.intValue(0, QStringLiteral("idlemin"));
    session.printPreview = flagOf(staff.value(0, QStringLiteral("printpreview")));
    session.defaultPrint = flagOf(staff.value(0, QStringLiteral("defaultprint")));
    if (!administrator)
        session.rights = readRights(session.staffId);
    return session;
}

} // namespace

LoginOperatorList LoadLoginOperators()
{
    const QString sql = QStringLiteral("select staffid,tablecode,name,namecode,department_name,"
                                       "gly_flag from aa_staff where loginflag=1 and useflag=0 "
                                       "order by staffid asc");
    MemTable table;
    try {
        DbConnection conn(DataConnectionDefName);
        conn.selectInto(table, sql);
    } catch (const AppException &e) {
        ErrorLogWriter(QStringLiteral("A_10000"), e.message() + "(" + sql + ")", -1, 0);
        // Said as the start says it of the data file, so that the clerk learns what restores it.
        const QString fault = DataFileFaultMessage();
        return {{}, fault.isEmpty() ? StartupFailedText + e.message() : fault};
    }
    LoginOperatorList list;
    for (int row = 0; row < table.rowCount(); ++row) {
        LoginOperator op;
        op.staffId = table.intValue(row, QStringLiteral("staffid"));
        op.tablecode = table.text(row, QStringLiteral("tablecode"));
        op.name = table.text(row, QStringLiteral("name"));
        op.namecode = table.text(row, QStringLiteral("namecode"));
        op.department = table.text(row, QStringLiteral("department_name"));
        op.administrator = flagOf(table.value(row, QStringLiteral("gly_flag")));
        list.operators << op;
    }
    return list;
}

LoginCheckResult CheckOperatorCredentials(int staffId, const QString &password)
{
    LoginCheckResult result;
    try {
        MemTable staff;
        const bool read = !QueryIntoTable(staff, DataConnectionDefName,
                                          QStringLiteral("select * from aa_staff where staffid=? "
                                                         "and loginflag=1 and useflag=0"),
                                          {staffId})
                               .failed();
        // The query repeats the conditions of the login list, so an operator disabled after the
        // list was loaded is refused here.
        if (!read || staff.isEmpty()) {
            result.failureText = WrongCredentials;
            return result;
        }
        const QVariant stored = staff.value(0, QStringLiteral("loginpwd"));
        // Only NULL skips the verification; an empty but non-NULL loginpwd still goes to
        // VerifyPassword.
        if (!stored.isNull()) {
            const QString storedText = stored.toString();
            if (!VerifyPassword(password, storedText)) {
                result.failureText = WrongCredentials;
                return result;
            }
            if (!IsCurrentPasswordHash(storedText))
                rehashPassword(staffId, password, storedText);
        }
        result.session = sessionFromRow(staff);
    } catch (...) {
        // Catches the exception of readRights too, so an operator whose rights cannot be read is
        // refused instead of entering with an empty right text.
        result = LoginCheckResult{LoginError, {}};
    }
    return result;
}

void PublishOperatorSession(const OperatorSessionT &session)
{
    OperatorName = session.name;
    OperatorRightsKind = session.rightsKind;
    OperatorRights = session.rights;
    OperatorStaffId = session.staffId;
    OperatorDepartmentId = session.departmentId;
    OperatorDepartment = session.department;
    OperatorIdleMinutes = session.idleMinutes;
    OperatorPrintPreview = session.printPreview;
    OperatorDefaultPrint = session.defaultPrint;
    // Set last, when every value above already belongs to the new operator.
    LoginSucceeded = true;
}
