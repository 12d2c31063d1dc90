#include "data/Connections.h"

#include "common/AppException.h"
#include "common/Closures.h"
#include "common/Globals.h"
#include "common/RegularFile.h"
#include "data/DataFileCompanions.h"
#include "data/DatabaseErrors.h"
#include "data/SqlFunctions.h"

#include <QAtomicInteger>
#include <QFile>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QSqlError>
#include <QThread>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

// One connection kept open on one thread. Only its own thread uses it, while holding the
// database gate shared; the gate's exclusive holder closes it while no one uses it.
struct KeptConnection {
    QString name;
    QString filePath;
    QSqlDatabase db;
    QHash<QString, QSqlQuery> statements;         // prepared once, by the caller's SQL text
    QHash<QString, sqlite3_stmt *> rawStatements; // the same for run() and selectInto()
    bool busy = false;                            // lent to a DbConnection (its own thread only)
    std::atomic<bool> closed = false;             // closed by the gate: reopen at the next use
};

namespace
{

struct ConnectionDef {
    QString name;
    QString filePath;
    QByteArray nativePath; // the file path as the system takes it
};

QMutex defsMutex;
std::vector<ConnectionDef> defs;
QAtomicInteger<quint64> connectionCounter;

constexpr int BusyTimeoutMs = 15000;
// Callers that write their values into the text make a new text each time: the cache is
// dropped when it grows past this, rather than holding every text ever run.
constexpr int MaxCachedStatements = 64;

// Drops the prepared statements of a connection; SQLite closes no connection that has any.
void dropStatements(KeptConnection &conn)
{
    conn.statements.clear();
    for (sqlite3_stmt *st : std::as_const(conn.rawStatements))
        sqlite3_finalize(st);
    conn.rawStatements.clear();
}

// Resets a kept statement at the end of its use and drops its values: a value bound without a
// copy (a caller's text bound SQLITE_STATIC) would point into memory that is gone by the next use.
struct ResetKept {
    sqlite3_stmt *st;
    ~ResetKept()
    {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
    }
};

bool returnsRows(const QString &sql)
{
    const QStringView text = QStringView(sql).trimmed();
    for (const char *word : {"select", "with", "pragma", "values", "explain"})
        if (text.startsWith(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    return false;
}

// Every kept connection of every thread, for the gate and the counters.
QMutex registryMutex;
std::vector<std::shared_ptr<KeptConnection>> registry;

void unregister(const std::shared_ptr<KeptConnection> &conn)
{
    std::erase(registry, conn);
}

// Closes a connection on its own thread and forgets its name. The caller holds registryMutex.
void dispose(KeptConnection &conn)
{
    dropStatements(conn);
    conn.db.close();
    conn.db = QSqlDatabase();
    QSqlDatabase::removeDatabase(conn.name);
}

// The connections of one thread; closed when the thread ends.
struct ThreadConnections {
    std::vector<std::shared_ptr<KeptConnection>> list;

    ~ThreadConnections() { closeIdle({}); }

    // Closes the idle connections (of one file, or all for an empty path).
    void closeIdle(const QString &filePath)
    {
        if (list.empty())
            return; // a thread that kept none: nothing to lock at its end
        QMutexLocker lock(&registryMutex);
        std::erase_if(list, [&](const std::shared_ptr<KeptConnection> &conn) {
            if (conn->busy || (!filePath.isEmpty() && conn->filePath != filePath))
                return false;
            unregister(conn);
            dispose(*conn);
            return true;
        });
    }
};

thread_local ThreadConnections threadConnections;

// A worker thread closes its connections as its body ends, before it counts as ended: whoever
// waits for the workers (a window's end, the program's) finds them closed.
[[maybe_unused]] const bool workerEndRoutineSet =
    (SetWorkerEndRoutine(&CloseThreadConnections), true);

// Two connections that switch a fresh file to WAL at the same moment can deadlock on the
// exclusive lock; SQLite then answers one of them "busy" at once, without waiting. The switch is
// tried again until the other connection has made it, and not at all when the file is in WAL.
// Answers the failure, nothing when the file is in WAL.
std::optional<DatabaseFailure> switchToWal(QSqlDatabase &db)
{
    QSqlQuery mode(db);
    if (!mode.exec(QStringLiteral("PRAGMA journal_mode")))
        return DatabaseFailure(mode.lastError(), SqliteHandle(db));
    const bool inWal = mode.next() && mode.value(0).toString().compare(QLatin1String("wal"),
                                                                       Qt::CaseInsensitive) == 0;
    mode.finish(); // an unfinished statement holds a read transaction, which bars the switch
    if (inWal)
        return std::nullopt;
    for (int attempt = 0;; ++attempt) {
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
            return std::nullopt;
        if (attempt * 10 >= BusyTimeoutMs)
            return DatabaseFailure(q.lastError(), SqliteHandle(db));
        QThread::msleep(10);
    }
}

std::shared_ptr<KeptConnection> openConnection(const QString &filePath)
{
    if (const std::optional<UnusableSharedFile> unusable = MakeSqliteCompanions(filePath))
        throw AppException(unusable->text());
    auto conn = std::make_shared<KeptConnection>();
    conn->filePath = filePath;
    conn->name = QStringLiteral("qv_conn_%1").arg(++connectionCounter);
    SetUpSqlDrivers();
    conn->db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), conn->name);
    conn->db.setDatabaseName(filePath);
    conn->db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(BusyTimeoutMs));
    const auto discard = [&] {
        conn->statements.clear();
        conn->db.close();
        conn->db = QSqlDatabase();
        QSqlDatabase::removeDatabase(conn->name);
    };
    // A failed open is judged by what is at the companions' names now: one put there since the
    // first look (a link, another user's link, a file of several names) is what SQLite met,
    // whatever code it answered.
    const auto fail = [&](const DatabaseFailure &failure) {
        discard();
        if (const std::optional<UnusableSharedFile> unusable = MakeSqliteCompanions(filePath))
            throw AppException(unusable->text());
        throw failure;
    };
    if (!conn->db.open())
        fail(DatabaseFailure(conn->db.lastError(), SqliteHandle(conn->db)));
    RegisterSqlFunctions(conn->db);
    // The first statement also proves that the file is a database at all.
    if (const std::optional<DatabaseFailure> walFailure = switchToWal(conn->db))
        fail(*walFailure);
    for (const char *pragma : {"PRAGMA foreign_keys=OFF", "PRAGMA synchronous=FULL"}) {
        QSqlQuery q(conn->db);
        if (!q.exec(QLatin1String(pragma))) {
            const DatabaseFailure failure(q.lastError(), SqliteHandle(conn->db));
            q = QSqlQuery();
            fail(failure);
        }
    }
    // Should another copy's last connection have removed the companions between the first call
    // and the open, SQLite made them again, in the user's primary group: they take the group now.
    // What is found there now is judged as the first look judged it: a file no connection may
    // use closes this one too.
    if (const std::optional<UnusableSharedFile> unusable = MakeSqliteCompanions(filePath)) {
        discard();
        throw AppException(unusable->text());
    }
    return conn;
}

// An idle connection of this thread on the file, opened when there is none.
std::shared_ptr<KeptConnection> borrowConnection(const QString &filePath)
{
    auto &list = threadConnections.list;
    for (auto it = list.begin(); it != list.end();) {
        KeptConnection &conn = **it;
        if (conn.closed.load()) {
            // Closed by the gate since the last use: forget it and open anew below.
            QMutexLocker lock(&registryMutex);
            unregister(*it);
            dispose(conn);
            it = list.erase(it);
            continue;
        }
        if (!conn.busy && conn.filePath == filePath) {
            conn.busy = true;
            return *it;
        }
        ++it;
    }
    auto conn = openConnection(filePath);
    conn->busy = true;
    QMutexLocker lock(&registryMutex);
    registry.push_back(conn);
    list.push_back(conn);
    return conn;
}

void dropThreadConnections(const QString &filePath)
{
    threadConnections.closeIdle(filePath);
}

} // namespace

int KeptConnectionCount()
{
    QMutexLocker lock(&registryMutex);
    return int(std::count_if(registry.begin(), registry.end(),
                             [](const auto &conn) { return !conn->closed.load(); }));
}

void CloseThreadConnections()
{
    threadConnections.closeIdle({});
}

void CloseEveryKeptConnection()
{
    QMutexLocker lock(&registryMutex);
    for (const auto &conn : registry) {
        // Only the holder's own thread can still be using one: that one stays open.
        if (conn->closed.load() || conn->busy)
            continue;
        // The owner thread is idle (the gate is held exclusively): its statements and its
        // connection are closed here; the name is removed on the owner's next use.
        dropStatements(*conn);
        conn->db.close();
        conn->closed.store(true);
    }
}

void SetUpSqlDrivers()
{
    static std::once_flag once;
    std::call_once(once, [] { QSqlDatabase::drivers(); });
}

void AddPooledConnectionDef(const QString &driverId, const QString &fileName,
                            const QString &password, const QString &defName)
{
    SetUpSqlDrivers();
    Q_UNUSED(driverId);
    Q_UNUSED(password); // SQLite files carry no password; they are created with mode 0600.
    if (defName.isEmpty() || fileName.isEmpty())
        return; // a definition that cannot be built is skipped; opening it fails later
    QMutexLocker lock(&defsMutex);
    const QString path = AppFolder + QLatin1Char('/') + fileName;
    for (auto &def : defs) {
        if (def.name == defName) {
            def.filePath = path;
            def.nativePath = QFile::encodeName(path);
            return;
        }
    }
    defs.push_back({defName, path, QFile::encodeName(path)});
}

void ClearConnectionDefs()
{
    QMutexLocker lock(&defsMutex);
    defs.clear();
}

namespace
{

// The definition of the name (a copy), or nothing when the name is not registered.
std::optional<ConnectionDef> findDefinition(const QString &defName)
{
    QMutexLocker lock(&defsMutex);
    for (const auto &def : defs)
        if (def.name == defName)
            return def;
    return std::nullopt;
}

} // namespace

QString ConnectionDefFile(const QString &defName)
{
    const std::optional<ConnectionDef> def = findDefinition(defName);
    return def ? def->filePath : QString();
}

QStringList ConnectionDefNames()
{
    QMutexLocker lock(&defsMutex);
    QStringList names;
    for (const auto &def : defs)
        names << def.name;
    return names;
}

QSqlDatabase &DbConnection::db()
{
    return kept_->db;
}

DbConnection::DbConnection(const QString &defName)
{
    const std::optional<ConnectionDef> def = findDefinition(defName);
    if (!def || def->filePath.isEmpty())
        throw AppException(QStringLiteral("连接定义不存在：") + defName);
    filePath_ = def->filePath;
    // SQLite would create a missing file; a missing data file is a failure here. Checked at
    // every use, since a kept connection would go on working on a file removed under it.
    if (!IsRegularFile(def->nativePath)) {
        dropThreadConnections(filePath_);
        throw AppException(QStringLiteral("数据库文件不存在：") + filePath_);
    }
    kept_ = borrowConnection(filePath_);
}

DbConnection::~DbConnection()
{
    rollback();
    // A transaction begun by hand must not outlive the operation on a kept connection.
    if (kept_->db.isOpen() && !SqliteAutocommit(kept_->db)) {
        QSqlQuery q(kept_->db);
        q.exec(QStringLiteral("ROLLBACK"));
    }
    kept_->busy = false;
}

void DbConnection::begin()
{
    runKept(keptStatement(QStringLiteral("BEGIN IMMEDIATE")));
    inTransaction_ = true;
}

void DbConnection::commit()
{
    runKept(keptStatement(QStringLiteral("COMMIT")));
    inTransaction_ = false;
}

void DbConnection::rollback()
{
    if (!inTransaction_)
        return;
    inTransaction_ = false;
    QSqlQuery q(kept_->db);
    q.exec(QStringLiteral("ROLLBACK"));
}

bool DbConnection::transactionStillOpen()
{
    // Our own flag cannot tell: SQLite rolls a transaction back by itself on some errors.
    return !SqliteAutocommit(kept_->db);
}

QSqlQuery &DbConnection::cachedStatement(const QString &sql)
{
    auto found = kept_->statements.find(sql);
    if (found != kept_->statements.end())
        return *found;
    if (kept_->statements.size() >= MaxCachedStatements)
        kept_->statements.clear();
    QSqlQuery q(kept_->db);
    q.setForwardOnly(true);
    if (!q.prepare(TranslateAccessSql(sql)))
        throw DatabaseFailure(q.lastError(), SqliteHandle(kept_->db));
    return *kept_->statements.insert(sql, q);
}

QSqlQuery DbConnection::runBound(QSqlQuery &q, const QVariantList &binds)
{
    for (int i = 0; i < binds.size(); ++i)
        q.bindValue(i, binds[i]);
    if (!q.exec()) {
        const DatabaseFailure failure(q.lastError(), SqliteHandle(kept_->db));
        q.finish();
        throw failure;
    }
    return q;
}

QSqlQuery DbConnection::exec(const QString &sql, const QVariantList &binds)
{
    // A select's rows are read by the caller, who may run the same text again before it has
    // finished: selects get a statement of their own.
    if (!binds.isEmpty() && !returnsRows(sql))
        return runBound(cachedStatement(sql), binds);
    QSqlQuery q(kept_->db);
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
        throw DatabaseFailure(q.lastError(), SqliteHandle(kept_->db));
    return q;
}

sqlite3_stmt *DbConnection::keptStatement(const QString &sql)
{
    sqlite3 *handle = SqliteHandle(kept_->db);
    if (!handle)
        throw AppException(QStringLiteral("数据库连接未打开"));
    sqlite3_stmt *st = kept_->rawStatements.value(sql);
    if (st)
        return st;
    if (kept_->rawStatements.size() >= MaxCachedStatements) {
        for (sqlite3_stmt *old : std::as_const(kept_->rawStatements))
            sqlite3_finalize(old);
        kept_->rawStatements.clear();
    }
    const QByteArray utf8 = TranslateAccessSql(sql).toUtf8();
    if (sqlite3_prepare_v3(handle, utf8.constData(), int(utf8.size()), SQLITE_PREPARE_PERSISTENT,
                           &st, nullptr) != SQLITE_OK) {
        const DatabaseFailure failure(handle);
        sqlite3_finalize(st);
        throw failure;
    }
    kept_->rawStatements.insert(sql, st);
    return st;
}

void DbConnection::runKept(sqlite3_stmt *st)
{
    const ResetKept reset{st};
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    }
    if (rc != SQLITE_DONE)
        throw DatabaseFailure(sqlite3_db_handle(st));
}

sqlite3_stmt *DbConnection::keptStatementWith(const QString &sql, const QVariantList &binds)
{
    sqlite3_stmt *st = keptStatement(sql);
    sqlite3 *handle = sqlite3_db_handle(st);
    sqlite3_clear_bindings(st);
    for (int i = 0; i < binds.size(); ++i)
        SqliteBindValue(handle, st, i + 1, binds[i]);
    return st;
}

void DbConnection::run(const QString &sql, const QVariantList &binds)
{
    runKept(keptStatementWith(sql, binds));
}

void DbConnection::runWith(const QString &sql,
                           const std::function<void(sqlite3 *, sqlite3_stmt *)> &bind)
{
    runEach(sql, 1,
            [&](qsizetype, sqlite3 *handle, sqlite3_stmt *statement) { bind(handle, statement); });
}

void DbConnection::runEach(const QString &sql, qsizetype count,
                           const std::function<void(qsizetype, sqlite3 *, sqlite3_stmt *)> &bind)
{
    sqlite3_stmt *st = keptStatement(sql);
    sqlite3 *handle = sqlite3_db_handle(st);
    const ResetKept reset{st}; // what was bound before a failure is not kept either
    for (qsizetype i = 0; i < count; ++i) {
        bind(i, handle, st);
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE)
            throw DatabaseFailure(handle);
        sqlite3_reset(st);
    }
}

sqlite3_stmt *DbConnection::firstRowOf(const QString &sql, const QVariantList &binds)
{
    sqlite3_stmt *st = keptStatementWith(sql, binds);
    sqlite3 *handle = sqlite3_db_handle(st);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW)
        return st;
    if (rc == SQLITE_DONE) {
        sqlite3_reset(st);
        return nullptr;
    }
    const DatabaseFailure failure(handle);
    sqlite3_reset(st);
    throw failure;
}

std::optional<QVariant> DbConnection::scalarOnce(const QString &sql)
{
    sqlite3 *handle = SqliteHandle(kept_->db);
    if (!handle)
        throw AppException(QStringLiteral("数据库连接未打开"));
    struct Finalize {
        sqlite3_stmt *st = nullptr;
        ~Finalize() { sqlite3_finalize(st); }
    } statement;
    const QByteArray utf8 = TranslateAccessSql(sql).toUtf8();
    const char *tail = nullptr;
    if (sqlite3_prepare_v2(handle, utf8.constData(), int(utf8.size()), &statement.st, &tail) !=
        SQLITE_OK)
        throw DatabaseFailure(handle);
    // One statement only, as the Qt driver allows: the rest of a text is never passed over.
    if (!QByteArrayView(tail, utf8.constData() + utf8.size() - tail).trimmed().isEmpty())
        throw AppException(QStringLiteral("Unable to execute multiple statements at a time"));
    if (!statement.st)
        return std::nullopt; // a text of no statement
    const int rc = sqlite3_step(statement.st);
    if (rc == SQLITE_ROW)
        return SqliteColumnValue(statement.st, 0);
    if (rc != SQLITE_DONE)
        throw DatabaseFailure(handle);
    return std::nullopt;
}

std::optional<QVariant> DbConnection::scalar(const QString &sql, const QVariantList &binds)
{
    // A text with its values written in is a new text each time: not kept.
    if (binds.isEmpty())
        return scalarOnce(sql);
    sqlite3_stmt *st = firstRowOf(sql, binds);
    if (!st)
        return std::nullopt;
    const QVariant value = SqliteColumnValue(st, 0);
    sqlite3_reset(st); // ends the read at once, as a statement of its own would when destroyed
    return value;
}

std::optional<QVariantList> DbConnection::firstRow(const QString &sql, const QVariantList &binds)
{
    sqlite3_stmt *st = firstRowOf(sql, binds);
    if (!st)
        return std::nullopt;
    QVariantList row;
    for (int c = 0; c < sqlite3_column_count(st); ++c)
        row << SqliteColumnValue(st, c);
    sqlite3_reset(st);
    return row;
}

qint64 DbConnection::changedRows()
{
    sqlite3 *handle = SqliteHandle(kept_->db);
    return handle ? sqlite3_changes64(handle) : 0;
}

bool DbConnection::readFirstRow(const QString &sql,
                                const std::function<void(sqlite3 *, sqlite3_stmt *)> &bind,
                                const std::function<void(sqlite3_stmt *)> &read)
{
    sqlite3_stmt *st = keptStatement(sql);
    sqlite3 *handle = sqlite3_db_handle(st);
    const ResetKept reset{st}; // ends the read and drops the caller's values
    bind(handle, st);
    const int rc = sqlite3_step(st);
    if (rc == SQLITE_ROW) {
        read(st);
        return true;
    }
    if (rc != SQLITE_DONE)
        throw DatabaseFailure(handle);
    return false;
}

void DbConnection::readEachRow(const QString &sql, const QVariantList &binds,
                               const std::function<void(sqlite3_stmt *)> &read)
{
    sqlite3_stmt *st = keptStatement(sql);
    sqlite3 *handle = sqlite3_db_handle(st);
    const ResetKept reset{st};
    for (int i = 0; i < binds.size(); ++i)
        SqliteBindValue(handle, st, i + 1, binds[i]);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        read(st);
    if (rc != SQLITE_DONE)
        throw DatabaseFailure(handle);
}

int DbConnection::scalarInt(const QString &sql, const QVariantList &binds)
{
    const auto v = scalar(sql, binds);
    return v ? v->toInt() : 0;
}

void DbConnection::selectInto(MemTable &table, const QString &sql, const QVariantList &binds)
{
    // Texts with their values written in are seldom run twice: only those with bound values
    // keep their statement.
    if (binds.isEmpty()) {
        SqliteSelectInto(kept_->db, table, sql, binds);
        return;
    }
    sqlite3_stmt *st = keptStatement(sql);
    const ResetKept reset{st};
    SqliteReadInto(sqlite3_db_handle(st), st, binds, table);
}

void DbConnection::savepoint(const QString &name)
{
    runKept(keptStatement("SAVEPOINT " + name));
}
void DbConnection::releaseSavepoint(const QString &name)
{
    runKept(keptStatement("RELEASE SAVEPOINT " + name));
}
void DbConnection::rollbackToSavepoint(const QString &name)
{
    runKept(keptStatement("ROLLBACK TO SAVEPOINT " + name));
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
