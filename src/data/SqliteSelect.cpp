/*
 * Moves values between Qt and SQLite: binds variants to a statement, runs a select and copies its
 * rows into a MemTable. SqliteSelectInto translates and prepares the SQL, then leaves binding and
 * reading to SqliteReadInto, which also serves statements the caller keeps. Column types come from
 * the declarations in the schema, or from the first row where there is none. Failures are thrown
 * with the handle's current error.
 */
#include "data/SqlFunctions.h"

#include "common/AppException.h"
#include "common/MemTable.h"
#include "data/DatabaseErrors.h"

#include <QDateTime>
#include <QVariant>

#include <sqlite3.h>

#include <limits>

namespace
{

// Finalizes the statement on every way out, also when reading throws. After a failed prepare stmt
// is null, which sqlite3_finalize accepts.
struct Statement {
    sqlite3_stmt *stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

// Call it straight after the failing call, since a later call on the handle may replace its error.
// The exception is built before the stack unwinds, so a Statement finalized on the way out cannot
// disturb it.
[[noreturn]] void raiseSqlite(sqlite3 *handle)
{
    throw DatabaseFailure(handle);
}

} // namespace

namespace
{

// Null as Qt's SQL drivers bind it: a null variant, or a null text, byte array, date or time.
bool isBoundAsNull(const QVariant &v)
{
    // In Qt 6 a variant that holds a null QString is not null itself, so the value inside has to
    // be asked as well. An empty but non-null text is not NULL and is bound as an empty text.
    if (v.isNull())
        return true;
    switch (v.typeId()) {
    case QMetaType::QString:
        return static_cast<const QString *>(v.constData())->isNull();
    case QMetaType::QByteArray:
        return static_cast<const QByteArray *>(v.constData())->isNull();
    case QMetaType::QDate:
        return static_cast<const QDate *>(v.constData())->isNull();
    case QMetaType::QTime:
        return static_cast<const QTime *>(v.constData())->isNull();
    case QMetaType::QDateTime:
        return static_cast<const QDateTime *>(v.constData())->isNull();
    default:
        return false;
    }
}

} // namespace

// Parameters count from 1. The null test comes first, because a null text would otherwise reach
// the default branch and be stored as an empty text.
void SqliteBindValue(sqlite3 *handle, sqlite3_stmt *stmt, int index, const QVariant &v)
{
    int rc;
    if (isBoundAsNull(v)) {
        rc = sqlite3_bind_null(stmt, index);
    } else {
        switch (v.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::ULongLong:
        case QMetaType::Bool:
        case QMetaType::Short:
        case QMetaType::Long:
            rc = sqlite3_bind_int64(stmt, index, v.toLongLong());
            break;
        case QMetaType::Double:
        case QMetaType::Float:
            rc = sqlite3_bind_double(stmt, index, v.toDouble());
            break;
        // The bytes are local to this block, so SQLITE_TRANSIENT has SQLite take its own copy
        // before they go.
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
            rc = sqlite3_bind_blob(stmt, index, bytes.constData(), int(bytes.size()),
                                   SQLITE_TRANSIENT);
            break;
        }
        // Everything else goes in as the text QVariant makes of it; a QDate, for instance, becomes
        // "2024-03-05".
        default: {
            const QByteArray utf8 = v.toString().toUtf8();
            rc = sqlite3_bind_text(stmt, index, utf8.constData(), int(utf8.size()),
                                   SQLITE_TRANSIENT);
        }
        }
    }
    if (rc != SQLITE_OK)
        raiseSqlite(handle);
}

namespace
{

// Looks for parts of the declared name, so "BIGINT" is Integer, "DECIMAL(10,2)" is Float and
// "VARCHAR(20)" is Text. INT is tested first and wins where several would match. The Text given
// for a column without a declaration is provisional: SqliteReadInto may replace it.
FieldType declaredType(sqlite3_stmt *stmt, int column)
{
    const char *decl = sqlite3_column_decltype(stmt, column);
    if (!decl)
        return FieldType::Text;
    const QByteArray d = QByteArray(decl).toUpper();
    if (d.contains("INT"))
        return FieldType::Integer;
    if (d.contains("REAL") || d.contains("FLOA") || d.contains("DOUB") || d.contains("NUMERIC") ||
        d.contains("DECIMAL"))
        return FieldType::Float;
    if (d.contains("BLOB"))
        return FieldType::Blob;
    return FieldType::Text;
}

// The caller leaves out SQLITE_NULL, so the default stands for text.
FieldType storageType(int sqliteType)
{
    switch (sqliteType) {
    case SQLITE_INTEGER:
        return FieldType::Integer;
    case SQLITE_FLOAT:
        return FieldType::Float;
    case SQLITE_BLOB:
        return FieldType::Blob;
    default:
        return FieldType::Text;
    }
}

} // namespace

// The value straight into the table's row, as SqliteColumnValue would give it.
void SqliteAddColumnValue(MemTable &table, sqlite3_stmt *stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER:
        table.addInteger(sqlite3_column_int64(stmt, column));
        break;
    case SQLITE_FLOAT:
        table.addDouble(sqlite3_column_double(stmt, column));
        break;
    case SQLITE_TEXT:
        table.addUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, column)),
                      sqlite3_column_bytes(stmt, column));
        break;
    case SQLITE_NULL:
        table.addNull();
        break;
    // What remains is a blob, which takes the way through a QVariant.
    default:
        table.addValue(SqliteColumnValue(stmt, column));
    }
}

void SqliteSelectInto(QSqlDatabase &db, MemTable &table, const QString &sql,
                      const QVariantList &binds)
{
    sqlite3 *handle = SqliteHandle(db);
    if (!handle)
        throw AppException(QStringLiteral("数据库连接未打开"));
    // Owns the statement here, as SqliteReadInto neither resets nor finalizes the one it is given.
    Statement st;
    const QByteArray utf8 = TranslateAccessSql(sql).toUtf8();
    if (sqlite3_prepare_v2(handle, utf8.constData(), int(utf8.size()), &st.stmt, nullptr) !=
        SQLITE_OK)
        raiseSqlite(handle);
    SqliteReadInto(handle, st.stmt, binds, table);
}

// Steps through the whole result into a table of its own and hands it over only at the end, so a
// failure halfway leaves the caller's table as it was.
void SqliteReadInto(sqlite3 *handle, sqlite3_stmt *stmt, const QVariantList &binds, MemTable &table)
{
    for (int i = 0; i < binds.size(); ++i)
        SqliteBindValue(handle, stmt, i + 1, binds[i]);

    // The columns are read after the first step: a kept statement is prepared again by its step
    // when the tables changed since, and "*" may then stand for other columns.
    int rc = sqlite3_step(stmt);
    const int columns = sqlite3_column_count(stmt);
    QVector<MemField> fields(columns);
    QVector<bool> typed(columns);
    for (int c = 0; c < columns; ++c) {
        fields[c].name = QString::fromUtf8(sqlite3_column_name(stmt, c));
        // Remembered apart from the type, because declaredType answers Text both for a declared
        // text column and for an expression.
        typed[c] = sqlite3_column_decltype(stmt, c) != nullptr;
        fields[c].type = declaredType(stmt, c);
    }
    // Opened with the declared types, since the rows are loaded while the types of expression
    // columns are still to be settled.
    MemTable loaded;
    loaded.open(fields);
    bool first = true;
    for (; rc == SQLITE_ROW; rc = sqlite3_step(stmt)) {
        // For "select count(*)" the column starts as Text and becomes Integer here. Where the
        // first row holds NULL the column stays Text, whatever later rows hold.
        if (first) {
            // Expression columns have no declared type: take the first row's.
            for (int c = 0; c < columns; ++c)
                if (!typed[c] && sqlite3_column_type(stmt, c) != SQLITE_NULL)
                    fields[c].type = storageType(sqlite3_column_type(stmt, c));
            first = false;
        }
        loaded.beginLoadedRow();
        for (int c = 0; c < columns; ++c)
            SqliteAddColumnValue(loaded, stmt, c);
        loaded.endLoadedRow();
    }
    // The loop ends on any code but SQLITE_ROW, also on a failed first step; only SQLITE_DONE
    // means that the result is complete.
    if (rc != SQLITE_DONE)
        raiseSqlite(handle);
    // The types found in the first row changed only the local list, so the table is given them
    // before it is handed over.
    loaded.setFieldTypes(fields);
    table.assign(loaded);
}

// Each text or blob is copied, because SQLite's pointer holds only until the next step, reset or
// finalize.
QVariant SqliteColumnValue(sqlite3_stmt *stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: {
        const qint64 v = sqlite3_column_int64(stmt, column);
        // 2147483647 comes back as an int and 2147483648 as a qlonglong, so the variant's type can
        // differ from row to row in one column.
        if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max())
            return int(v);
        return v;
    }
    case SQLITE_FLOAT:
        return sqlite3_column_double(stmt, column);
    case SQLITE_TEXT: {
        const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(stmt, column));
        return QString::fromUtf8(text, sqlite3_column_bytes(stmt, column));
    }
    case SQLITE_BLOB: {
        const auto *data = static_cast<const char *>(sqlite3_column_blob(stmt, column));
        return QByteArray(data, sqlite3_column_bytes(stmt, column));
    }
    default:
        return QVariant();
    }
}
