/*
 * Answers rights questions from two session globals, OperatorRightsKind and OperatorRights, and
 * builds the refusal texts on one shared head. Both globals are read afresh at each call, so a
 * change to either counts from the next question on.
 */
#include "common/Rights.h"

#include "common/Globals.h"

namespace
{

const QString RefusalHead = QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：");

} // namespace

bool IsAdministrator()
{
    return OperatorRightsKind.contains(QStringLiteral("管理员权限"), Qt::CaseSensitive);
}

bool HasRight(const QString &code)
{
    // Tested before the code is looked at, so an administrator passes even with an empty code.
    if (IsAdministrator())
        return true;
    if (code.isEmpty())
        return false;
    // Whole entries only, so that a malformed (shorter) code never matches part of another.
    const QStringList granted = OperatorRights.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    return granted.contains(code, Qt::CaseSensitive);
}

QString RightRefusalText(const QString &menuPath, const QString &operation)
{
    return RefusalHead + QStringLiteral("请联系管理员在") + menuPath + QStringLiteral("中添加【") +
           operation + QStringLiteral("】权限！");
}

QString AdministratorRefusalText()
{
    return RefusalHead +
           QStringLiteral("请联系管理员在基础数据->员工目录->员工资料中勾选管理员标志！");
}

QString PasswordResetRefusalText()
{
    return RefusalHead + QStringLiteral("增加管理员权限！");
}
