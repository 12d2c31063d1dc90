#pragma once
// The credential check and the operator session. The check identifies the operator by staff id
// and compares the password with the stored salted hash in C++ (a NULL loginpwd means no
// password). The session is filled into a local value on the worker thread and published on
// the GUI thread only when it is complete.

#include <QString>
#include <QVector>

struct OperatorSessionT {
    QString name;
    QString rightsKind; // "管理员权限" or "其他权限"
    QString rights;     // right codes in ascending order joined by "-"; empty for administrators
    int staffId = 0;
    int departmentId = 0;
    QString department;
    int idleMinutes = 0;
    bool printPreview = false;
    bool defaultPrint = false;
};

// An employee who may log in, as the operator list shows them.
struct LoginOperator {
    int staffId = 0;
    QString tablecode;
    QString name;
    QString namecode;
    QString department;
    bool administrator = false;
};

// The operators the login lists, or why they cannot be read.
struct LoginOperatorList {
    QVector<LoginOperator> operators;
    // Empty when they were read. Else what the start would say of the data file (a damaged one:
    // "数据文件已损坏：" with its name and how to restore it, DataFileFaultMessage), or, where
    // its check finds no fault, "系统启动失败！详细信息：" and the query's reason.
    QString failureText;
};

// Employees with loginflag 1 and useflag 0, ordered by staffid. A failed query is logged and
// answers its failure text, never an empty list alone.
LoginOperatorList LoadLoginOperators();

struct LoginCheckResult {
    QString failureText; // empty on success
    OperatorSessionT session;
};

// Checks the operator and the password and fills a complete session. Answers
// "操作员或密码有误，请重新输入！" for an unknown, locked or disabled operator, a wrong password
// or a failed query; "登录错误！" when anything else fails, the right list included.
LoginCheckResult CheckOperatorCredentials(int staffId, const QString &password);

// Replaces every session value at once and sets LoginSucceeded. GUI thread.
void PublishOperatorSession(const OperatorSessionT &session);
