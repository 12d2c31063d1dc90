#pragma once
// Connection definitions and per-operation connections over the SQLite data files.
// A definition name maps to a database file; every operation opens its own connection on the
// calling thread (a uniquely named QSqlDatabase), works, and closes it. WAL journal and a busy
// timeout let a worker thread and the window read and write at once.

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariant>

#include <optional>

class MemTable;

// Registers (or replaces) one definition: the file name lives in AppFolder.
void AddPooledConnectionDef(const QString &driverId, const QString &fileName,
                            const QString &password, const QString &defName);
// Removes every definition.
void ClearConnectionDefs();
// The database file of a definition, or an empty text when the name is not registered.
QString ConnectionDefFile(const QString &defName);
// The names of the registered definitions, in the order they were added.
QStringList ConnectionDefNames();

// One connection of one operation. Throws AppException when it cannot be opened.
class DbConnection {
public:
    explicit DbConnection(const QString &defName);
    ~DbConnection();
    DbConnection(const DbConnection &) = delete;
    DbConnection &operator=(const DbConnection &) = delete;

    QSqlDatabase &db() { return db_; }
    const QString &filePath() const { return filePath_; }

    // Writes run in BEGIN IMMEDIATE transactions, so reads under them hold the write lock.
    void begin();
    void commit();
    void rollback();
    bool inTransaction() const { return inTransaction_; }

    // Runs a statement with its values bound by position; throws AppException with the
    // database's message on failure.
    QSqlQuery exec(const QString &sql, const QVariantList &binds = {});
    // The first column of the first row, or nothing when there is no row.
    std::optional<QVariant> scalar(const QString &sql, const QVariantList &binds = {});
    int scalarInt(const QString &sql, const QVariantList &binds = {});
    // Runs a select and copies its columns and rows into the table (replacing its content).
    // Reads straight from SQLite: the fast path for large results.
    void selectInto(MemTable &table, const QString &sql, const QVariantList &binds = {});

    // Named savepoints for work nested in another routine's transaction.
    void savepoint(const QString &name);
    void releaseSavepoint(const QString &name);
    void rollbackToSavepoint(const QString &name);
    // True while SQLite itself still holds the transaction open.
    bool transactionStillOpen();

private:
    void switchToWal();

    QString name_;
    QString filePath_;
    QSqlDatabase db_;
    bool inTransaction_ = false;
};

// A transaction that commits when told and rolls back in its destructor otherwise.
class Transaction {
public:
    explicit Transaction(DbConnection &conn) : conn_(conn) { conn_.begin(); }
    ~Transaction();
    void commit();

private:
    DbConnection &conn_;
    bool done_ = false;
};

// A savepoint that releases when told and rolls back to itself (and releases) otherwise.
class Savepoint {
public:
    Savepoint(DbConnection &conn, QString name);
    ~Savepoint();
    void release();

private:
    DbConnection &conn_;
    QString name_;
    bool done_ = false;
};
