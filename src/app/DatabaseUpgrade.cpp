#include "app/DatabaseUpgrade.h"

#include "app/IntegerText.h"
#include "common/AppException.h"
#include "common/ErrorLog.h"
#include "common/Globals.h"
#include "data/Connections.h"
#include "data/DatabaseErrors.h"

#include <QSqlError>

#include <optional>

namespace
{

struct StoredVersion {
    qint64 rowId = 0;
    int version = 0;
};

// A failure while the script reader's own query ran, before it gave a result.
struct ReaderFailure {
    QString message;
};

// Where the script reader stands: whether it ever ran, and the recid of the row it last read
// in its current result (0 when that result holds no row).
struct ReaderPosition {
    bool opened = false;
    int recid = 0;
};

std::optional<StoredVersion> readStoredVersion(DbConnection &data)
{
    QSqlQuery q = data.exec(QStringLiteral(
        "select accountsetid,cfgvalues from xt_accountset where typeflag=1 and cfgkey='dbver'"));
    if (!q.next())
        return std::nullopt;
    StoredVersion stored;
    stored.rowId = q.value(0).toLongLong();
    const QString text = q.value(1).toString();
    if (q.value(1).isNull() || !TextToInt(text, stored.version))
        throw AppException(QStringLiteral("'") + text +
                           QStringLiteral("' is not a valid integer value"));
    return stored;
}

// Runs the commands of one phase for every pending version, in the order version, recid.
// position follows the reader: the row last read, 0 when its result holds no row.
void runPhase(DbConnection &data, DbConnection &scripts, bool firstPhase, int from, int to,
              ReaderPosition &position)
{
    for (int version = from; version <= to; ++version) {
        position.recid = 0;
        QSqlQuery reader(scripts.db());
        reader.setForwardOnly(true);
        reader.prepare(QStringLiteral("select recid,content from detaildb where ") +
                       (firstPhase ? QStringLiteral("flag<>0") : QStringLiteral("flag=0")) +
                       QStringLiteral(" and versionno=? order by recid asc"));
        reader.addBindValue(version);
        if (!reader.exec())
            throw ReaderFailure{DatabaseFailureText(reader.lastError())};
        position.opened = true;
        while (reader.next()) {
            position.recid = reader.value(0).toInt();
            const QString content = reader.value(1).toString();
            if (!content.isEmpty())
                data.exec(content);
        }
    }
}

void logFailure(const QString &tag, const QString &message, int recid)
{
    ErrorLogWriter(tag, message, recid, -1);
}

// One phase in its own transaction; a failure rolls it back, is logged and answers false.
bool runPhaseInTransaction(DbConnection &data, DbConnection &scripts, bool firstPhase,
                           const StoredVersion &stored, int target, ReaderPosition &position)
{
    const QString tag = firstPhase ? QStringLiteral("U_10000") : QStringLiteral("U_10001");
    try {
        data.begin();
        runPhase(data, scripts, firstPhase, stored.version + 1, target, position);
        if (!firstPhase)
            data.exec(QStringLiteral("update xt_accountset set cfgvalues=? where accountsetid=?"),
                      {QString::number(target), stored.rowId});
        data.commit();
        return true;
    } catch (const ReaderFailure &failure) {
        data.rollback();
        logFailure(QStringLiteral("U_10002"), failure.message, 0);
    } catch (const AppException &e) {
        data.rollback();
        if (position.opened)
            logFailure(tag, e.message(), position.recid);
        else
            logFailure(QStringLiteral("U_10002"), e.message(), 0);
    }
    return false;
}

} // namespace

void SchemaUpgrader()
{
    std::optional<DbConnection> data;
    std::optional<DbConnection> scripts;
    std::optional<StoredVersion> stored;
    try {
        data.emplace(DataConnectionDefName);
        stored = readStoredVersion(*data);
        if (!stored || BuiltInDatabaseVersion <= stored->version)
            return;
        scripts.emplace(UpdateConnectionDefName);
        // The update-configuration file is only read; a file that is not a database fails here.
        scripts->exec(QStringLiteral("select count(*) from sqlite_master"));
    } catch (const AppException &e) {
        logFailure(QStringLiteral("U_10002"), e.message(), 0);
        return;
    }
    ReaderPosition position;
    if (!runPhaseInTransaction(*data, *scripts, true, *stored, BuiltInDatabaseVersion, position))
        return;
    runPhaseInTransaction(*data, *scripts, false, *stored, BuiltInDatabaseVersion, position);
}
