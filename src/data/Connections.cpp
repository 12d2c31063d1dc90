#include "data/Connections.h"

#include "common/AppException.h"
#include "common/Globals.h"
#include "data/SqlFunctions.h"

#include <QAtomicInteger>
#include <QFileInfo>
#include <QThread>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlError>

#include <vector>

namespace {

struct ConnectionDef {
    QString name;
    QString filePath;
};

QMutex defsMutex;
std::vector<ConnectionDef> defs;
QAtomicInteger<quint64> connectionCounter;

constexpr int BusyTimeoutMs = 15000;

QString errorText(const QSqlError &error)
{
    QString text = error.databaseText();
    if (text.isEmpty())
        text = error.text();
    return text;
}

} // namespace

void AddPooledConnectionDef(const QString &driverId, const QString &fileName,
                            const QString &password, const QString &defName)
{
    Q_UNUSED(driverId);
    Q_UNUSED(password); // SQLite files carry no password; they are created with mode 0600.
    if (defName.isEmpty() || fileName.isEmpty())
        return; // a definition that cannot be built is skipped; opening it fails later
    QMutexLocker lock(&defsMutex);
    const QString path = AppFolder + QLatin1Char('/') + fileName;
    for (auto &def : defs) {
        if (def.name == defName) {
            def.filePath = path;
            return;
        }
    }
    defs.push_back({defName, path});
}

void ClearConnectionDefs()
{
    QMutexLocker lock(&defsMutex);
    defs.clear();
}

QString ConnectionDefFile(const QString &defName)
{
    QMutexLocker lock(&defsMutex);
    for (const auto &def : defs)
        if (def.name == defName)
            return def.filePath;
    return {};
}

QStringList ConnectionDefNames()
{
    QMutexLocker lock(&defsMutex);
    QStringList names;
    for (const auto &def : defs)
        names << def.name;
    return names;
}

DbConnection::DbConnection(const QString &defName)
{
    filePath_ = ConnectionDefFile(defName);
    if (filePath_.isEmpty())
        throw AppException(QStringLiteral("连接定义不存在：") + defName);
    // SQLite would create a missing file; a missing data file is a failure here.
    if (!QFileInfo(filePath_).isFile())
        throw AppException(QStringLiteral("数据库文件不存在：") + filePath_);

    name_ = QStringLiteral("qv_conn_%1").arg(++connectionCounter);
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    db_.setDatabaseName(filePath_);
    db_.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
    if (!db_.open()) {
        const QString text = errorText(db_.lastError());
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
        throw AppException(text);
    }
    try {
        RegisterSqlFunctions(db_);
        // Also proves that the file is a database at all.
        if (scalar(QStringLiteral("PRAGMA journal_mode")).value_or(QVariant()).toString()
                .compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
            switchToWal();
        exec(QStringLiteral("PRAGMA foreign_keys=OFF"));
    } catch (...) {
        db_.close();
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
        throw;
    }
}

// Two connections that switch a fresh file to WAL at the same moment can deadlock on the
// exclusive lock; SQLite then answers one of them "busy" at once, without waiting. The switch is
// tried again until the other connection has made it.
void DbConnection::switchToWal()
{
    for (int attempt = 0;; ++attempt) {
        try {
            exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            return;
        } catch (const AppException &) {
            if (attempt * 10 >= BusyTimeoutMs)
                throw;
            QThread::msleep(10);
        }
    }
}

DbConnection::~DbConnection()
{
    rollback();
    db_.close();
    db_ = QSqlDatabase();
    QSqlDatabase::removeDatabase(name_);
}

void DbConnection::begin()
{
    exec(QStringLiteral("BEGIN IMMEDIATE"));
    inTransaction_ = true;
}

void DbConnection::commit()
{
    exec(QStringLiteral("COMMIT"));
    inTransaction_ = false;
}

void DbConnection::rollback()
{
    if (!inTransaction_)
        return;
    inTransaction_ = false;
    QSqlQuery q(db_);
    q.exec(QStringLiteral("ROLLBACK"));
}

bool DbConnection::transactionStillOpen()
{
    // Our own flag cannot tell: SQLite rolls a transaction back by itself on some errors.
    return !SqliteAutocommit(db_);
}

QSqlQuery DbConnection::exec(const QString &sql, const QVariantList &binds)
{
    QSqlQuery q(db_);
    q.setForwardOnly(true);
    const QString statement = TranslateAccessSql(sql);
    bool ok;
    if (binds.isEmpty()) {
        ok = q.exec(statement);
    } else {
        ok = q.prepare(statement);
        if (ok) {
            for (const QVariant &v : binds)
                q.addBindValue(v);
            ok = q.exec();
        }
    }
    if (!ok)
        throw AppException(errorText(q.lastError()));
    return q;
}

std::optional<QVariant> DbConnection::scalar(const QString &sql, const QVariantList &binds)
{
    QSqlQuery q = exec(sql, binds);
    if (!q.next())
        return std::nullopt;
    return q.value(0);
}

int DbConnection::scalarInt(const QString &sql, const QVariantList &binds)
{
    const auto v = scalar(sql, binds);
    return v ? v->toInt() : 0;
}

void DbConnection::selectInto(MemTable &table, const QString &sql, const QVariantList &binds)
{
    SqliteSelectInto(db_, table, sql, binds);
}

void DbConnection::savepoint(const QString &name) { exec("SAVEPOINT " + name); }
void DbConnection::releaseSavepoint(const QString &name) { exec("RELEASE SAVEPOINT " + name); }
void DbConnection::rollbackToSavepoint(const QString &name)
{
    exec("ROLLBACK TO SAVEPOINT " + name);
}

Transaction::~Transaction()
{
    if (!done_)
        conn_.rollback();
}

void Transaction::commit()
{
    conn_.commit();
    done_ = true;
}

Savepoint::Savepoint(DbConnection &conn, QString name) : conn_(conn), name_(std::move(name))
{
    conn_.savepoint(name_);
}

Savepoint::~Savepoint()
{
    if (done_)
        return;
    try {
        conn_.rollbackToSavepoint(name_);
        conn_.releaseSavepoint(name_);
    } catch (...) {
        // SQLite may already have ended the outer transaction; the caller finds out.
    }
}

void Savepoint::release()
{
    conn_.releaseSavepoint(name_);
    done_ = true;
}
