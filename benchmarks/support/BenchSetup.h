#pragma once
// Small pieces the benchmarks share: the screenless platform, whole-number settings from the
// environment, forward-only statements, the empty shape of the claim lines, the administrator
// signed in and the end of the workers.

#include "common/Closures.h"
#include "common/Globals.h"
#include "common/MemTable.h"
#include "data/Connections.h"

#include <QSqlQuery>
#include <QString>

// The end of a benchmark that ran windows, as the program ends: no worker, kept or not, is left
// running while the application and the statics go.
inline void EndWorkersAsTheProgramDoes()
{
    WaitForBackgroundThreads(60000);
    EndKeptWorker(5000);
    CloseThreadConnections();
}

// The benchmarks work as the administrator, who may do everything they time.
inline void SignInAsBenchAdministrator()
{
    OperatorName = QStringLiteral("管理员");
    OperatorStaffId = 1;
    OperatorRightsKind = QStringLiteral("管理员权限");
}

// The data module's shared styles need a GUI application; no screen is needed.
inline void UseOffscreenPlatformUnlessSet()
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
}

// A positive whole number from the environment, or the fallback.
inline int EnvInt(const char *name, int fallback)
{
    const int v = qEnvironmentVariableIntValue(name);
    return v > 0 ? v : fallback;
}

inline void PrepareForwardOnly(QSqlQuery &q, const QString &sql)
{
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        qFatal("prepare failed");
}

// The columns of ss_saledetail with no rows, to append a bill's lines to.
inline MemTable EmptyClaimLines()
{
    MemTable structure;
    DbConnection conn(DataConnectionDefName);
    conn.selectInto(structure, "select * from ss_saledetail where 1=0");
    return structure;
}
