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

QString TClt_DM1::NewVersionNotice(int checkResult, const QString &pageText) const
{
    QString state = QStringLiteral("最新版本");
    QString detail = QStringLiteral("未知");
    if (checkResult == 2) {
        state = QStringLiteral("发现新版本");
        detail = "V" + VersionText() + "(Build" + UpdateInfoTitle.toHtmlEscaped() + ")";
    } else if (checkResult == 1) {
        state = QStringLiteral("已是最新版本");
        detail = "V" + VersionText() + "(Build" + QString::number(BuildNumber) + ")";
    }
    QString text = pageText;
    text.replace(QStringLiteral("$xt_checknewver1$"), state);
    text.replace(QStringLiteral("$xt_checknewver1_01$"), detail);
    return text;
}
