#pragma once
// The remembered login of the start-up and change-of-operator logins, kept in xt_userloginpwd:
// the operator's staff id and name, and the password encrypted by the secret protector.

#include <QString>

struct RememberedLoginT {
    int staffId = 0;
    QString name;
    QString password;
};

// Ticked: stores the login in every row (one row is inserted into an empty table).
// Not ticked: blanks every row. Failures are logged and never reach the login.
void SaveRememberedLogin(bool remember, const RememberedLoginT &login);

// The first row in ascending order of name; empty values when there is none or the read failed.
RememberedLoginT LoadRememberedLogin();
