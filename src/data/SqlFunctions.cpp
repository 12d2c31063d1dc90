#include "data/SqlFunctions.h"

#include "common/AppException.h"
#include "common/Clock.h"
#include "common/MemTable.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <cmath>
#include <limits>

namespace {

sqlite3 *handleOf(QSqlDatabase &db)
{
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

QString argText(sqlite3_value *v)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(v));
    return text ? QString::fromUtf8(text, sqlite3_value_bytes(v)) : QString();
}

void resultText(sqlite3_context *ctx, const QString &s)
{
    const QByteArray utf8 = s.toUtf8();
    sqlite3_result_text(ctx, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

bool anyNull(int argc, sqlite3_value **argv)
{
    for (int i = 0; i < argc; ++i)
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL)
            return true;
    return false;
}

void fnDateDiff(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (anyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    const QDateTime d1 = ParseDateTimeText(argText(argv[1]));
    const QDateTime d2 = ParseDateTimeText(argText(argv[2]));
    if (!d1.isValid() || !d2.isValid()) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_result_int64(ctx, AccessDateDiff(argText(argv[0]), d1, d2));
}

void fnFormat(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (anyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    const QString pattern = argText(argv[1]);
    const int type = sqlite3_value_type(argv[0]);
    if (type == SQLITE_INTEGER || type == SQLITE_FLOAT) {
        // Numeric patterns "0", "0.00": the number of decimals after the point.
        const int point = pattern.indexOf('.');
        const int decimals = point < 0 ? 0 : int(pattern.size() - point - 1);
        resultText(ctx, QString::number(sqlite3_value_double(argv[0]), 'f', decimals));
        return;
    }
    const QDateTime dt = ParseDateTimeText(argText(argv[0]));
    if (!dt.isValid()) {
        resultText(ctx, argText(argv[0]));
        return;
    }
    resultText(ctx, AccessFormatDate(dt, pattern));
}

void fnLeft(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (anyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    resultText(ctx, argText(argv[0]).left(qMax(0, sqlite3_value_int(argv[1]))));
}

void fnRight(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (anyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    resultText(ctx, argText(argv[0]).right(qMax(0, sqlite3_value_int(argv[1]))));
}

void fnMid(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (anyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    const QString s = argText(argv[0]);
    const int start = qMax(1, sqlite3_value_int(argv[1]));
    const int length = argc > 2 ? qMax(0, sqlite3_value_int(argv[2])) : -1;
    resultText(ctx, s.mid(start - 1, length));
}

void fnLen(sqlite3_context *ctx, int argc, sqlite3_value **argv)
{
    if (anyNull(argc, argv)) {
        sqlite3_result_null(ctx);
        return;
    }
    sqlite3_result_int(ctx, int(argText(argv[0]).size()));
}

void fnDate(sqlite3_context *ctx, int, sqlite3_value **)
{
    resultText(ctx, Today().toString(QStringLiteral("yyyy-MM-dd")));
}

void fnNow(sqlite3_context *ctx, int, sqlite3_value **)
{
    resultText(ctx, Now().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
}

using SqlFn = void (*)(sqlite3_context *, int, sqlite3_value **);
struct FnDef {
    const char *name;
    int args;
    SqlFn fn;
    bool deterministic;
};

const FnDef functions[] = {
    {"datediff", 3, fnDateDiff, true}, {"format", 2, fnFormat, true},
    {"left", 2, fnLeft, true},         {"right", 2, fnRight, true},
    {"mid", 2, fnMid, true},           {"mid", 3, fnMid, true},
    {"len", 1, fnLen, true},           {"date", 0, fnDate, false},
    {"now", 0, fnNow, false},
};

qint64 floorDiv(qint64 a, qint64 b)
{
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

qint64 secondsOf(const QDateTime &dt)
{
    return dt.date().toJulianDay() * 86400 + dt.time().msecsSinceStartOfDay() / 1000;
}

} // namespace

void RegisterSqlFunctions(QSqlDatabase &db)
{
    sqlite3 *handle = handleOf(db);
    if (!handle)
        return;
    for (const auto &f : functions) {
        const int flags = SQLITE_UTF8 | (f.deterministic ? SQLITE_DETERMINISTIC : 0);
        sqlite3_create_function(handle, f.name, f.args, flags, nullptr, f.fn, nullptr, nullptr);
    }
}

bool SqliteAutocommit(QSqlDatabase &db)
{
    sqlite3 *handle = handleOf(db);
    return handle ? sqlite3_get_autocommit(handle) != 0 : true;
}

QDateTime ParseDateTimeText(const QString &text)
{
    QString t = text.trimmed();
    t.replace('/', '-');
    t.replace('T', ' ');
    static const char *const patterns[] = {"yyyy-M-d H:m:s", "yyyy-M-d H:m", "yyyy-M-d",
                                           "yyyy-M-d H:m:s.zzz"};
    for (const char *p : patterns) {
        const QDateTime dt = QDateTime::fromString(t, QLatin1String(p));
        if (dt.isValid())
            return dt;
    }
    return {};
}

qint64 AccessDateDiff(const QString &interval, const QDateTime &d1, const QDateTime &d2)
{
    const QString iv = interval.toLower();
    const QDate a = d1.date();
    const QDate b = d2.date();
    if (iv == "yyyy")
        return b.year() - a.year();
    if (iv == "q")
        return (b.year() * 4 + (b.month() - 1) / 3) - (a.year() * 4 + (a.month() - 1) / 3);
    if (iv == "m")
        return (b.year() * 12 + b.month()) - (a.year() * 12 + a.month());
    if (iv == "d" || iv == "y")
        return b.toJulianDay() - a.toJulianDay();
    if (iv == "w")
        return (b.toJulianDay() - a.toJulianDay()) / 7;
    if (iv == "ww") {
        // Sundays crossed: week starts measured from the Sunday on or before each date.
        const qint64 sa = a.toJulianDay() - (a.dayOfWeek() % 7);
        const qint64 sb = b.toJulianDay() - (b.dayOfWeek() % 7);
        return (sb - sa) / 7;
    }
    const qint64 s1 = secondsOf(d1);
    const qint64 s2 = secondsOf(d2);
    if (iv == "h")
        return floorDiv(s2, 3600) - floorDiv(s1, 3600);
    if (iv == "n")
        return floorDiv(s2, 60) - floorDiv(s1, 60);
    if (iv == "s")
        return s2 - s1;
    return 0;
}

QString AccessFormatDate(const QDateTime &value, const QString &pattern)
{
    QString out;
    const QDate d = value.date();
    const QTime t = value.time();
    int i = 0;
    auto run = [&](QChar c) {
        int n = 0;
        while (i + n < pattern.size() && pattern[i + n].toLower() == c)
            ++n;
        return n;
    };
    auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    while (i < pattern.size()) {
        const QChar c = pattern[i].toLower();
        int n = 1;
        if (c == 'y') {
            n = run('y');
            out += n >= 4 ? QString::number(d.year()) : two(d.year() % 100);
        } else if (c == 'm') {
            n = run('m');
            out += n >= 2 ? two(d.month()) : QString::number(d.month());
        } else if (c == 'd') {
            n = run('d');
            out += n >= 2 ? two(d.day()) : QString::number(d.day());
        } else if (c == 'h') {
            n = run('h');
            out += n >= 2 ? two(t.hour()) : QString::number(t.hour());
        } else if (c == 'n') {
            n = run('n');
            out += n >= 2 ? two(t.minute()) : QString::number(t.minute());
        } else if (c == 's') {
            n = run('s');
            out += n >= 2 ? two(t.second()) : QString::number(t.second());
        } else if (c == 'q') {
            out += QString::number((d.month() - 1) / 3 + 1);
        } else {
            out += pattern[i];
        }
        i += n;
    }
    return out;
}

namespace {

struct Statement {
    sqlite3_stmt *stmt = nullptr;
    ~Statement() { sqlite3_finalize(stmt); }
};

[[noreturn]] void raiseSqlite(sqlite3 *handle)
{
    throw AppException(QString::fromUtf8(sqlite3_errmsg(handle)));
}

void bindValue(sqlite3 *handle, sqlite3_stmt *stmt, int index, const QVariant &v)
{
    int rc;
    if (v.isNull()) {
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
        case QMetaType::QByteArray: {
            const QByteArray bytes = v.toByteArray();
            rc = sqlite3_bind_blob(stmt, index, bytes.constData(), int(bytes.size()),
                                   SQLITE_TRANSIENT);
            break;
        }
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

QVariant columnValue(sqlite3_stmt *stmt, int column)
{
    switch (sqlite3_column_type(stmt, column)) {
    case SQLITE_INTEGER: {
        const qint64 v = sqlite3_column_int64(stmt, column);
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

} // namespace

void SqliteSelectInto(QSqlDatabase &db, MemTable &table, const QString &sql,
                      const QVariantList &binds)
{
    sqlite3 *handle = handleOf(db);
    if (!handle)
        throw AppException(QStringLiteral("数据库连接未打开"));
    Statement st;
    const QByteArray utf8 = sql.toUtf8();
    if (sqlite3_prepare_v2(handle, utf8.constData(), int(utf8.size()), &st.stmt, nullptr) !=
        SQLITE_OK)
        raiseSqlite(handle);
    for (int i = 0; i < binds.size(); ++i)
        bindValue(handle, st.stmt, i + 1, binds[i]);

    const int columns = sqlite3_column_count(st.stmt);
    QVector<MemField> fields(columns);
    QVector<bool> typed(columns);
    for (int c = 0; c < columns; ++c) {
        fields[c].name = QString::fromUtf8(sqlite3_column_name(st.stmt, c));
        typed[c] = sqlite3_column_decltype(st.stmt, c) != nullptr;
        fields[c].type = declaredType(st.stmt, c);
    }
    MemTable loaded;
    loaded.open(fields);
    bool first = true;
    int rc;
    while ((rc = sqlite3_step(st.stmt)) == SQLITE_ROW) {
        QVector<QVariant> values(columns);
        for (int c = 0; c < columns; ++c)
            values[c] = columnValue(st.stmt, c);
        if (first) {
            // Expression columns have no declared type: take the first row's.
            for (int c = 0; c < columns; ++c)
                if (!typed[c] && sqlite3_column_type(st.stmt, c) != SQLITE_NULL)
                    fields[c].type = storageType(sqlite3_column_type(st.stmt, c));
            first = false;
        }
        loaded.appendLoadedRow(std::move(values));
    }
    if (rc != SQLITE_DONE)
        raiseSqlite(handle);
    loaded.setFieldTypes(fields);
    table.assign(loaded);
}
