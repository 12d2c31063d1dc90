#pragma once
// Operation-log rows (xt_log): bill state changes (void, un-void, delete) and saves.

#include <QString>

class DbConnection;

// Adds one xt_log row about a bill inside the caller's transaction: the operator's name, the
// time of the write, the event text (for example "【作废】单据"), the bill's code and key, the
// log flag (0 for a bill state change; a save stores its billflag) and the next key of "xt_log".
// Catches nothing: a failure reaches the caller, which rolls its transaction back.
void WriteOperationLog(DbConnection &conn, const QString &eventText, const QString &billCode,
                       qint64 billId, int logFlag = 0);
