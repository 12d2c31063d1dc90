#include "common/Rights.h"

#include "common/Globals.h"

#include <QStringList>

namespace {
const QString RefusalHead = QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：");
}

bool IsAdministrator()
{
    return OperatorRightsKind.contains(QStringLiteral("管理员权限"));
}

bool HasRight(const QString &code)
{
    return IsAdministrator() ||
           (!code.isEmpty() && OperatorRights.split(QLatin1Char('-')).contains(code));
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
