/*
 * Writes one log row, drawing its key on the same connection as the insert, so that a rollback by
 * the caller takes back the row and the raised counter together.
 */
#include "data/OperationLog.h"

#include "common/Clock.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "data/DataAccess.h"

void WriteOperationLog(DbConnection &conn, const QString &eventText, const QString &billCode,
                       qint64 billId, int logFlag)
{
    const int logId = TableKeyGenerator(conn, QStringLiteral("xt_log"));
    conn.run(QStringLiteral("insert into xt_log(op_name,opdate,opcontent,billcode,billid,logflag,"
                            "logid)values(?,?,?,?,?,?,?)"),
             {OperatorName, NowStampTexts().time, eventText, billCode, billId, logFlag, logId});
}
