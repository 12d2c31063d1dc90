#pragma once
// Stand-in until the common routines' rights test is merged: the same declarations.

#include <QString>

bool HasRight(const QString &code);
bool IsAdministrator();
QString RightRefusalText(const QString &menuPath, const QString &operation);
QString AdministratorRefusalText();
