#pragma once
// The rights test of the operator session, and the refusal texts that windows show when it
// answers no.

#include <QString>

// True for an administrator, or when the operator's right list holds the code as one of its
// entries. Shows nothing.
bool HasRight(const QString &code);
// True when the operator's rights kind is the administrator kind ("管理员权限").
bool IsAdministrator();

// The refusal of a command that needs a right: the menu path where the administrator grants it
// (for example "员工目录->员工资料->费用报销开单") and the operation's name.
QString RightRefusalText(const QString &menuPath, const QString &operation);
// The refusal of a command reserved to administrators.
QString AdministratorRefusalText();
// The refusal of resetting an employee's login password.
QString PasswordResetRefusalText();
