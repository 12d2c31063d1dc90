#pragma once
// Connection definitions and the connections kept per thread over the SQLite data files.
// A definition name maps to a database file. Each thread keeps its connections open between
// operations: a DbConnection borrows an idle one of the calling thread (or opens one, named
// uniquely), and gives it back when destroyed. The connection stays open, with its pragmas set,
// its functions registered and its prepared statements cached, until the thread ends or the
// database gate (DatabaseGate.h) closes every connection of the process.
// WAL journal and a busy timeout let a worker thread and the window read and write at once.
// Every connection is opened after the data file's companions are seen to (DataFileCompanions.h).

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

#include "data/DatabaseGate.h"

class MemTable;
struct KeptConnection;
struct sqlite3;
struct sqlite3_stmt;

// Makes Qt's list of SQL drivers, once. Qt makes it at its first use without a lock and
// registers its clean-up for the program's end there: two threads that make their first
// connections at the same moment could both register it, and the program's end then ran that
// clean-up for ever. The definitions below make the list on the thread that adds them, before any
// worker opens a connection; a QSqlDatabase made outside this file is made after a call.
void SetUpSqlDrivers();

// Registers (or replaces) one definition: the file name lives in AppFolder.
void AddPooledConnectionDef(const QString &driverId, const QString &fileName,
                            const QString &password, const QString &defName);
// Removes every definition.
void ClearConnectionDefs();
// The database file of a definition, or an empty text when the name is not registered.
QString ConnectionDefFile(const QString &defName);
// The names of the registered definitions, in the order they were added.
QStringList ConnectionDefNames();

// The connections kept open on every thread together (for tests and diagnostics).
int KeptConnectionCount();
// Closes every idle connection of the calling thread; the thread reopens them at its next use.
// A thread's connections are closed by themselves when the thread ends.
void CloseThreadConnections();
// Closes every kept connection of every thread. Only the database gate calls this, while it
// holds the gate exclusively (no connection is in use then).
void CloseEveryKeptConnection();

// One operation's use of a connection of the calling thread, holding the database gate shared
// for its lifetime. A connection in use is never lent twice: a DbConnection made while another
// one of the same thread is alive gets a connection of its own, as before. Throws AppException
// when no connection can be opened. A transaction still open when it is destroyed is rolled
// back.
class DbConnection
{
  public:
    explicit DbConnection(const QString &defName);
    ~DbConnection();
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    QSqlDatabase &db();
    const QString &filePath() const { return filePath_; }

    // Writes run in BEGIN IMMEDIATE transactions, so reads under them hold the write lock.
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const { return inTransaction_; }

    // Runs a statement with its values bound by position; throws AppException with the
    // database's message on failure. A statement with bound values that is not a select is
    // prepared once per connection and reused.
    QSqlQuery exec(const QString &sql, const QVariantList &binds = {});
    // Runs a statement that returns no rows (insert, update, delete) with its values bound by
    // position, straight on SQLite: prepared once per connection and reused. The fast path for
    // statements run many times; throws AppException with the database's message on failure.
    void run(const QString &sql, const QVariantList &binds);
    // The same with the values bound by the caller straight on the SQLite statement, for
    // statements run for many rows; every parameter must be bound each time.
    void runWith(const QString &sql, const std::function<void(sqlite3 *, sqlite3_stmt *)> &bind);
    // The same statement run `count` times in a row, the values of run i bound by bind(i, ...):
    // the statement is looked up once for all of them.
    void runEach(const QString &sql, qsizetype count,
                 const std::function<void(qsizetype, sqlite3 *, sqlite3_stmt *)> &bind);
    // The first column of the first row, or nothing when there is no row, read straight from
    // SQLite (an integer as int, or qlonglong beyond an int; NULL as an invalid QVariant).
    // Statements with bound values are prepared once per connection and reused.
    std::optional<QVariant> scalar(const QString &sql, const QVariantList &binds = {});
    // Every column of the first row, or nothing when there is no row; prepared once per
    // connection like scalar().
    std::optional<QVariantList> firstRow(const QString &sql, const QVariantList &binds);
    int scalarInt(const QString &sql, const QVariantList &binds = {});
    // The rows the last insert, update or delete that ended on this connection changed (those
    // of its triggers not counted): 0 after an update whose row is gone.
    qint64 changedRows();
    // The first row of a select whose values the caller binds straight on the SQLite statement
    // (every parameter, each time), handed to `read` while the statement stands on it; false
    // when there is no row. Prepared once per connection; the values bound may be the caller's
    // own bytes, which need to last only until it returns.
    bool readFirstRow(const QString &sql,
                      const std::function<void(sqlite3 *, sqlite3_stmt *)> &bind,
                      const std::function<void(sqlite3_stmt *)> &read);
    // Runs a select with its values bound by position and hands its rows in turn to `read`
    // while the statement stands on each (its columns are those of the first row handed over),
    // read straight from SQLite: for a caller that makes rows of its own of them, with no
    // table in between. Prepared once per connection and reused; throws AppException with the
    // database's message on failure, which may come after some rows were handed over.
    void readEachRow(const QString &sql, const QVariantList &binds,
                     const std::function<void(sqlite3_stmt *)> &read);
    // Runs a select and copies its columns and rows into the table (replacing its content).
    // Reads straight from SQLite: the fast path for large results. A statement with bound
    // values is prepared once per connection and reused.
    void selectInto(MemTable &table, const QString &sql, const QVariantList &binds = {});

    // Named savepoints for work nested in another routine's transaction.
    void savepoint(const QString &name);
    void releaseSavepoint(const QString &name);
    void rollbackToSavepoint(const QString &name);
    // True while SQLite itself still holds the transaction open.
    bool transactionStillOpen();

  private:
    QSqlQuery &cachedStatement(const QString &sql);
    // The statement of run(), runWith(), a bound selectInto() and of the transaction and
    // savepoint statements, prepared once per connection.
    sqlite3_stmt *keptStatement(const QString &sql);
    // The same with the values bound by position, none left of the values bound before.
    sqlite3_stmt *keptStatementWith(const QString &sql, const QVariantList &binds);
    // Steps the statement to its end, resets it and drops its values; throws AppException on
    // failure.
    static void runKept(sqlite3_stmt *st);
    // The kept statement standing on its first row (the caller resets it), or null when there
    // is none; throws AppException on failure.
    sqlite3_stmt *firstRowOf(const QString &sql, const QVariantList &binds);
    // scalar() of a text without bound values: prepared for this one read and finalized.
    std::optional<QVariant> scalarOnce(const QString &sql);
    QSqlQuery runBound(QSqlQuery &q, const QVariantList &binds);

    SharedDatabaseUse gateUse_; // first member: taken before, let go after everything else
    QString filePath_;
    std::shared_ptr<KeptConnection> kept_;
    bool inTransaction_ = false;
};

// A transaction that commits when told and rolls back in its destructor otherwise.
class Transaction
{
  public:
    explicit Transaction(DbConnection &conn) : conn_(conn) { conn_.begin(); }
    ~Transaction();
    void commit();

  private:
    DbConnection &conn_;
    bool done_ = false;
};

// A savepoint that releases when told and rolls back to itself (and releases) otherwise.
class Savepoint
{
  public:
    Savepoint(DbConnection &conn, QString name);
    ~Savepoint();
    void release();

  private:
    DbConnection &conn_;
    QString name_;
    bool done_ = false;
};
