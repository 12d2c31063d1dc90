#pragma once
// The operator's own login password: changed after the old one is verified, or reset to none.

#include <QString>

enum PasswordSaveMode { ResetPassword = 0, ChangePassword = 2 };

// Mode above 1 changes (the old password must verify against the stored value: NULL accepts
// anything, the empty text only an empty entry, a hash or an older plain value the same
// password), any other mode resets to no password. The new password is stored hashed (the
// empty text for none), and only while the stored value is still the one verified. Answers the
// empty text on success, else the text to show; a database error answers "保存失败！" and is
// logged.
QString ChangeLoginPassword(unsigned mode, const QString &oldPassword, const QString &newPassword,
                            int staffId);
