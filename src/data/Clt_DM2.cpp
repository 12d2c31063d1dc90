#include "data/Clt_DM2.h"

#include "common/Globals.h"
#include "data/Connections.h"

TClt_DM1 *Clt_DM1 = nullptr;

QString DataFileName() { return "TP_datacfg" + VersionText() + ".db"; }
QString GridConfigFileName() { return "TP_gridcfg" + VersionText() + ".db"; }
QString UpdateConfigFileName() { return "TP_updatecfg" + VersionText() + ".db"; }

TClt_DM1::TClt_DM1()
{
    Clt_DM1 = this;
    DefineConnectionPool();
}

TClt_DM1::~TClt_DM1()
{
    if (Clt_DM1 == this)
        Clt_DM1 = nullptr;
}

void TClt_DM1::DefineConnectionPool()
{
    ClearConnectionDefs();
    const QString driver = QStringLiteral("QSQLITE");
    AddPooledConnectionDef(driver, DataFileName(), QString(), DataConnectionDefName);
    AddPooledConnectionDef(driver, GridConfigFileName(), QString(), GridConfigConnectionDefName);
    AddPooledConnectionDef(driver, UpdateConfigFileName(), QString(), UpdateConnectionDefName);
}
