/*
 * Exercises the database layer on real SQLite files in a program folder: the named connection
 * definitions, opening by thread, the Access functions that SQL text may call, and the several
 * ways of running a statement. Most tests use ConnectionsTest, whose folder must exist before a
 * connection is opened, and evaluate expressions through selectOne or selectText on the data
 * connection. The tests of kept statements stay on one connection, since a prepared statement
 * belongs to the connection that made it. Translation of SQL text is checked without a database,
 * and the program's end in a process of its own.
 */
#include "ProgramFolder.h"

#include "common/AppException.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "common/MemTable.h"
#include "data/Connections.h"
#include "data/DataModule.h"
#include "data/SqlFunctions.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <limits>
#include <thread>

namespace
{

// Each call opens the data connection by name and evaluates the expression as a one-row select. A
// missing row and a null value both come back as a null QVariant.
QVariant selectOne(const QString &expression)
{
    DbConnection conn(DataConnectionDefName);
    return conn.scalar("select " + expression).value_or(QVariant());
}

// A null becomes <null>, because toString() would turn it into the same empty text that
// left('abc',0) rightly gives.
QString selectText(const QString &expression)
{
    const QVariant v = selectOne(expression);
    return v.isNull() ? QStringLiteral("<null>") : v.toString();
}

// googletest makes a new fixture object for each test, so each one gets a ProgramFolder of its
// own.
class ConnectionsTest : public ::testing::Test
{
  protected:
    ProgramFolder folder;
};

TEST_F(ConnectionsTest, SecondRegistrationKeepsExactlyTheThreeNames)
{
    const QStringList expected = {DataConnectionDefName, GridConfigConnectionDefName,
                                  UpdateConnectionDefName};
    // The definitions exist before the call below, which makes that call the second registration;
    // names added twice would lengthen the list.
    EXPECT_EQ(ConnectionDefNames(), expected);
    TheDataModule->DefineConnectionPool();
    EXPECT_EQ(ConnectionDefNames(), expected);
    EXPECT_EQ(ConnectionDefFile(DataConnectionDefName), folder.file("TP_datacfg16.1.db"));
    EXPECT_EQ(ConnectionDefFile(GridConfigConnectionDefName), folder.file("TP_gridcfg16.1.db"));
    EXPECT_EQ(ConnectionDefFile(UpdateConnectionDefName), folder.file("TP_updatecfg16.1.db"));
    // A definition made again must still open, not merely be listed.
    DbConnection conn(DataConnectionDefName);
    EXPECT_EQ(conn.scalarInt("select 1"), 1);
}

TEST_F(ConnectionsTest, MissingFileFailsOnlyWhenOpened)
{
    // The file goes before the definitions are made again, so that defining them has to manage
    // without it; the error is due when the connection is opened.
    ASSERT_TRUE(QFile::remove(folder.file("TP_gridcfg16.1.db")));
    TheDataModule->DefineConnectionPool();
    EXPECT_EQ(ConnectionDefNames().size(), 3);
    EXPECT_THROW(DbConnection conn(GridConfigConnectionDefName), AppException);
    // SQLite must not have made an empty file in its place.
    EXPECT_FALSE(QFileInfo::exists(folder.file("TP_gridcfg16.1.db")));
    // The missing grid file must not keep the data file from opening.
    DbConnection data(DataConnectionDefName);
    EXPECT_EQ(data.scalarInt("select 2"), 2);
}

TEST_F(ConnectionsTest, DefinitionThatCannotBeBuiltLeavesTheOthers)
{
    // The name is a global that the next lines empty, so a copy is needed, both to try the old
    // name and to put it back.
    const QString gridName = GridConfigConnectionDefName;
    GridConfigConnectionDefName.clear();
    TheDataModule->DefineConnectionPool();
    EXPECT_EQ(ConnectionDefNames(), QStringList({DataConnectionDefName, UpdateConnectionDefName}));
    // Defining again has dropped the old grid definition too, so its former name no longer opens
    // anything.
    EXPECT_THROW(DbConnection conn(gridName), AppException);
    DbConnection update(UpdateConnectionDefName);
    EXPECT_EQ(update.scalarInt("select 3"), 3);
    // The global outlives the test, and later tests in the same process read it.
    GridConfigConnectionDefName = gridName;
}

TEST_F(ConnectionsTest, UnknownDefinitionNameThrows)
{
    EXPECT_THROW(DbConnection conn("no_such_definition"), AppException);
}

// Four workers insert ten rows each while opening the connection by the same name. A connection
// shared between threads would mix their transactions, and rows could be lost or calls fail.
TEST_F(ConnectionsTest, EachThreadOpensItsOwnConnection)
{
    folder.execData("create table t_thread(n integer)");
    std::vector<std::thread> workers;
    // w is captured by value because the loop changes it while the workers run. The values w * 100
    // + i do not overlap: 0 to 9, 100 to 109 and so on.
    for (int w = 0; w < 4; ++w)
        workers.emplace_back([w] {
            for (int i = 0; i < 10; ++i) {
                DbConnection conn(DataConnectionDefName);
                // Each insert has its own short transaction, so the workers take turns at the
                // single write lock that SQLite allows for a file.
                Transaction tx(conn);
                conn.exec("insert into t_thread values(?)", {w * 100 + i});
                tx.commit();
            }
        });
    // The rows can be counted once the workers have finished, and a std::thread destroyed before
    // it is joined ends the program.
    for (auto &t : workers)
        t.join();
    DbConnection conn(DataConnectionDefName);
    EXPECT_EQ(conn.scalarInt("select count(*) from t_thread"), 40);
}

TEST_F(ConnectionsTest, DataFilesAndTheirJournalAreOwnerOnly)
{
    folder.execData("create table t_mode(n integer); insert into t_mode values(1)");
    // Kept open during the check: SQLite removes the -wal file when the last connection to the
    // database closes.
    DbConnection conn(DataConnectionDefName);
    conn.exec("insert into t_mode values(2)");
    const auto ownerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
    for (const QString &name : {QString("TP_datacfg16.1.db"), QString("TP_datacfg16.1.db-wal")}) {
        // The -wal file exists just in write-ahead mode, so its absence is no failure.
        if (!QFileInfo::exists(folder.file(name)))
            continue;
        // Qt reports the rights of the current user as flags of their own, beside those of owner,
        // group and others. They are masked out, so that what is left must be the owner's read and
        // write and nothing for the others.
        const auto perms = QFileInfo(folder.file(name)).permissions();
        EXPECT_EQ(perms & ~(QFileDevice::ReadUser | QFileDevice::WriteUser), ownerOnly)
            << name.toStdString();
    }
}

// expected counts from the first date to the second and is negative when the second is earlier.
struct DateDiffCase {
    const char *interval;
    const char *from;
    const char *to;
    qint64 expected;
};

TEST_F(ConnectionsTest, DateDiffCountsBoundariesAsAccessDoes)
{
    // Most intervals count the boundaries crossed, however short the span: two seconds around
    // midnight are one day, one second before the hour is one hour. w is the exception and divides
    // days by seven: 9 days back give -1. m is the month, so minutes are n, and y counts days as d
    // does. The interval may be in capitals, and a date may be written with slashes or without
    // seconds.
    const DateDiffCase cases[] = {
        // Weeks start on Sunday: Saturday to Sunday crosses one.
        {"ww", "2026-12-12", "2026-12-13", 1},
        {"ww", "2026-12-13", "2026-12-19", 0},
        {"ww", "2026-12-13", "2026-12-12", -1},
        {"ww", "2026-12-06", "2026-12-20", 2},
        {"WW", "2026-12-12 23:00:00", "2026-12-13 01:00:00", 1},
        // Days count midnights, not 24-hour spans.
        {"d", "2026-03-01 23:59:59", "2026-03-02 00:00:01", 1},
        {"d", "2026-03-02 00:00:00", "2026-03-02 23:59:59", 0},
        {"d", "2026-03-05", "2026-03-01", -4},
        {"d", "2026/3/1", "2026-03-02 08:00", 1},
        {"y", "2025-12-31", "2026-01-01", 1},
        {"m", "2026-01-31", "2026-02-01", 1},
        {"m", "2025-12-15", "2026-01-15", 1},
        {"m", "2026-03-31", "2026-03-01", 0},
        {"q", "2026-03-31", "2026-04-01", 1},
        {"yyyy", "2025-12-31", "2026-01-01", 1},
        {"yyyy", "2026-01-01", "2026-12-31", 0},
        // Whole weeks, truncated toward zero.
        {"w", "2026-12-07", "2026-12-13", 0},
        {"w", "2026-12-07", "2026-12-14", 1},
        {"w", "2026-12-16", "2026-12-07", -1},
        {"h", "2026-03-01 10:59:59", "2026-03-01 11:00:00", 1},
        {"n", "2026-03-01 10:59:59", "2026-03-01 11:00:00", 1},
        {"s", "2026-03-01 10:59:59", "2026-03-01 11:00:01", 2},
        {"h", "2026-03-01 01:00:00", "2026-02-28 23:59:59", -2},
    };
    for (const auto &c : cases) {
        const QString sql = QString("datediff('%1','%2','%3')").arg(c.interval, c.from, c.to);
        EXPECT_EQ(selectOne(sql).toLongLong(), c.expected) << sql.toStdString();
    }
}

TEST_F(ConnectionsTest, DateDiffOfNullOrNonDateIsNull)
{
    EXPECT_EQ(selectText("datediff('d',null,'2026-03-01')"), "<null>");
    EXPECT_EQ(selectText("datediff('d','not a date','2026-03-01')"), "<null>");
    // 30 February has the form of a date but is none. It gives null and is not carried over into
    // March.
    EXPECT_EQ(selectText("datediff('d','2026-02-30','2026-03-01')"), "<null>");
}

TEST_F(ConnectionsTest, DateAndNowComeFromTheProgramClock)
{
    // Fixes the clock on a Sunday, so the results do not depend on the day the test runs.
    SetFixedNow(QDateTime(QDate(2026, 3, 1), QTime(10, 0, 5)));
    EXPECT_EQ(selectText("date()"), "2026-03-01");
    EXPECT_EQ(selectText("now()"), "2026-03-01 10:00:05");
    // One midnight lies between 23:00 on 28 February and the start of 1 March, though that is one
    // hour.
    EXPECT_EQ(selectOne("datediff('d','2026-02-28 23:00:00',date())").toInt(), 1);
    // 28 February is a Saturday and the fixed day a Sunday, so one week boundary is crossed.
    EXPECT_EQ(selectOne("datediff('ww','2026-02-28',date())").toInt(), 1);
    // SQLite's own forms of date() stay available.
    EXPECT_EQ(selectText("date('2026-03-01','+1 day')"), "2026-03-02");
}

TEST_F(ConnectionsTest, FormatOfDates)
{
    // mm means the month unless it follows hours: in yyyy-mm-dd hh:mm:ss the first gives 03 and
    // the second 07, while nn is the minute. A single m or d has no leading zero, q is the
    // quarter, and text in double quotes is copied. Text that is no date comes back unchanged.
    const char *const cases[][3] = {
        {"'2026-03-05'", "yyyy", "2026"},
        {"'2026-03-05'", "mm", "03"},
        {"'2026-03-05 14:07:09'", "dd", "05"},
        {"'2026-03-05'", "yyyy-mm", "2026-03"},
        {"'2026-03-05'", "yyyymmdd", "20260305"},
        {"'2026-03-05'", "m/d", "3/5"},
        {"'2026-03-05 14:07:09'", "yyyy-mm-dd hh:mm:ss", "2026-03-05 14:07:09"},
        {"'2026-03-05 14:07:09'", "hh:nn", "14:07"},
        {"'2026-03-05'", "yy", "26"},
        {"'2026-03-05'", "q", "1"},
        {"'2026/3/5'", "yyyy\"年\"m\"月\"", "2026年3月"},
        {"'not a date'", "yyyy", "not a date"},
    };
    for (const auto &c : cases) {
        const QString sql = QString("format(%1,'%2')").arg(c[0], c[1]);
        EXPECT_EQ(selectText(sql), QString::fromUtf8(c[2])) << sql.toStdString();
    }
    EXPECT_EQ(selectText("format(null,'yyyy')"), "<null>");
}

TEST_F(ConnectionsTest, FormatOfNumbersRoundsHalfAwayFromZero)
{
    // 2.675 and 1.005 are stored as doubles slightly below the half, so rounding the binary value
    // would give 2.67 and 1.00; the decimal digits have to be rounded. A carry can add a group,
    // 999.996 to 1,000.00, and a negative that rounds to zero loses its sign. A percent sign
    // multiplies by 100 first: 0.256 is 25.6, shown as 26%. Number text is formatted as a number.
    const char *const cases[][3] = {
        {"2.675", "0.00", "2.68"},
        {"1.005", "0.00", "1.01"},
        {"-2.5", "0", "-3"},
        {"2.5", "0", "3"},
        {"1234567.891", "#,##0.00", "1,234,567.89"},
        {"999.996", "#,##0.00", "1,000.00"},
        {"7", "0000", "0007"},
        {"0.256", "0%", "26%"},
        {"-0.001", "0.00", "0.00"},
        {"'12.5'", "0.00", "12.50"},
        {"3", "0.00", "3.00"},
        {"0.5", "#.00", ".50"},
    };
    for (const auto &c : cases) {
        const QString sql = QString("format(%1,'%2')").arg(c[0], c[1]);
        EXPECT_EQ(selectText(sql), c[2]) << sql.toStdString();
    }
}

TEST_F(ConnectionsTest, FormatOfDayNumbers)
{
    // The fraction of a negative day number is a time after midnight, as in Access.
    EXPECT_EQ(selectText("format(-1.25,'yyyy-mm-dd hh:nn')"), "1899-12-29 06:00");
    // Day 0 is 30 December 1899, which makes 45292 the first day of 2024, and the half day is
    // noon.
    EXPECT_EQ(selectText("format(45292.5,'yyyy-mm-dd hh:nn')"), "2024-01-01 12:00");
}

// A double holds about 15 to 17 digits, so the 18 digits of the first number are rounded to 15 and
// filled with zeros: ...345678 ends as ...346,000. 1e20 must be written out in full, not with an
// exponent.
TEST_F(ConnectionsTest, FormatOfLargeNumbersShowsFifteenSignificantDigits)
{
    EXPECT_EQ(selectText("format(123456789012345678,'#,##0')"), "123,456,789,012,346,000");
    EXPECT_EQ(selectText("format(1e20,'0.00')"), "100000000000000000000.00");
}

TEST_F(ConnectionsTest, TextFunctions)
{
    // mid counts from 1 and runs to the end of the text when no length is given; a length beyond
    // the text takes what there is. The nested call computes 6 - 2 = 4 and takes 0012. Lengths are
    // in characters, so three Chinese characters give 3, not their nine UTF-8 bytes. The last case
    // is a quoted text that looks like a call and must stay as it is.
    const char *const cases[][2] = {
        {"left('abcdef',2)", "ab"},   {"LEFT ('abcdef',2)", "ab"},
        {"right('abcdef',2)", "ef"},  {"Right('BX0012',Len('BX0012')-2)", "0012"},
        {"left('abc',0)", ""},        {"left('abc',10)", "abc"},
        {"mid('abcdef',2,3)", "bcd"}, {"mid('abcdef',3)", "cdef"},
        {"len('报销单')", "3"},       {"left('报销单',2)", "报销"},
        {"left(null,2)", "<null>"},   {"'left(x)'", "left(x)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(selectText(c[0]), QString::fromUtf8(c[1])) << c[0];
}

// LEFT is both a function in Access and a join keyword in SQLite. One statement uses it in both
// senses, so renaming too much breaks the joins and renaming too little breaks the call.
TEST_F(ConnectionsTest, JoinsKeepWorkingBesideTheRenamedCalls)
{
    folder.execData("create table t_a(id integer, code text);"
                    "create table t_b(id integer, name text);"
                    "insert into t_a values(1,'AB01');insert into t_a values(2,'CD02');"
                    "insert into t_b values(1,'one')");
    DbConnection conn(DataConnectionDefName);
    QSqlQuery q = conn.exec("select left(a.code,2), b.name from t_a a left join t_b b "
                            "on a.id=b.id left outer join t_b c on c.id=a.id order by a.id");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "AB");
    EXPECT_EQ(q.value(1).toString(), "one");
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), "CD");
    // t_b has no row for id 2, and the left join still returns the row of t_a with a null name.
    EXPECT_TRUE(q.value(1).isNull());
}

// A select with bound values keeps its statement on the connection: each run must still read
// the rows and columns as they are now, and a run that failed must not spoil the next one.
TEST_F(ConnectionsTest, KeptSelectStatementsReadTheDataAsItIsNow)
{
    folder.execData("create table t_s(id integer, name text);"
                    "insert into t_s values(1,'one');insert into t_s values(2,'two')");
    DbConnection conn(DataConnectionDefName);
    // The text is the same in each call below, so the kept statement is the one that gets used
    // again.
    const QString byId = QStringLiteral("select * from t_s where id>=? order by id");
    MemTable rows;
    conn.selectInto(rows, byId, {2});
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.text(0, "name"), "two");

    // Adds a row between two runs of the select; rows left from its first run would show as a
    // count of 1.
    conn.run(QStringLiteral("insert into t_s values(?,?)"), {3, QStringLiteral("three")});
    conn.selectInto(rows, byId, {2});
    ASSERT_EQ(rows.rowCount(), 2);
    EXPECT_EQ(rows.text(1, "name"), "three");

    // select * was prepared when the table had two columns. The new column must appear, so the
    // column list cannot be kept from the first run.
    conn.exec(QStringLiteral("alter table t_s add column amt real"));
    conn.run(QStringLiteral("update t_s set amt=?"), {12.5});
    conn.selectInto(rows, byId, {3});
    ASSERT_EQ(rows.fieldCount(), 3);
    EXPECT_EQ(rows.value(0, "amt").toDouble(), 12.5);

    // With no match the rows of the previous call are gone, but the three columns are still
    // described, as a grid without rows needs them.
    conn.selectInto(rows, byId, {9});
    EXPECT_EQ(rows.rowCount(), 0);
    EXPECT_EQ(rows.fieldCount(), 3);

    // The smallest 64-bit integer has no positive counterpart, so abs() fails for it; the same
    // statement must then work for -5.
    const QString absolute = QStringLiteral("select abs(?) as v");
    EXPECT_THROW(conn.selectInto(rows, absolute, {std::numeric_limits<qint64>::min()}),
                 AppException); // integer overflow, found while stepping
    conn.selectInto(rows, absolute, {-5});
    ASSERT_EQ(rows.rowCount(), 1);
    EXPECT_EQ(rows.value(0, "v").toInt(), 5);
}

// Checks that the type SQLite stores depends on the value alone and not on the call that bound it.
TEST_F(ConnectionsTest, EveryWayOfRunningBindsNullAlike)
{
    // The column has no declared type, so SQLite stores a value with the type it was bound with.
    folder.execData("create table bound(v)");
    struct Case {
        const char *label;
        QVariant value;
        const char *stored; // typeof() of the value as stored
    } cases[] = {
        {"null variant", QVariant(), "null"},
        {"null text", QVariant(QString()), "null"},
        {"empty text", QVariant(QStringLiteral("")), "text"},
        {"null date", QVariant(QDate()), "null"},
        {"whole number", QVariant(qint64(7)), "integer"},
        {"decimal", QVariant(2.5), "real"},
    };
    DbConnection conn(DataConnectionDefName);
    for (const Case &c : cases) {
        conn.exec("delete from bound");
        // Through Qt's driver, straight on SQLite, and read back by both.
        conn.exec("insert into bound values(?)", {c.value});
        conn.run("insert into bound values(?)", {c.value});
        conn.runWith("insert into bound values(?)", [&](sqlite3 *handle, sqlite3_stmt *st) {
            SqliteBindValue(handle, st, 1, c.value);
        });
        // Three inserts by three routes give one joined text such as null,null,null, so a single
        // route that differs shows. The condition 1=? makes the reading select one with a bound
        // value too.
        EXPECT_EQ(
            conn.scalar("select group_concat(typeof(v)) from bound where 1=?", {1})->toString(),
            QStringList(3, c.stored).join(','))
            << c.label;
        // Here the value goes straight into a select and no table is involved.
        EXPECT_EQ(conn.firstRow("select typeof(?)", {c.value})->at(0).toString(), c.stored)
            << c.label;
    }
}

// A text bound without a copy points into the caller's memory, gone once the call returns: the
// kept statement holds no value of a call that ended, however the call ended.
TEST_F(ConnectionsTest, KeptStatementsKeepNoValueOfAnEndedCall)
{
    folder.execData("create table bound(v)");
    const QString insert = QStringLiteral("insert into bound values(?)");
    DbConnection conn(DataConnectionDefName);
    // Walks through the statements still prepared on the connection, looking for the insert by its
    // text. The expanded text shows the values bound at that moment, and a parameter without one
    // reads NULL.
    const auto keptText = [&] {
        sqlite3 *handle = SqliteHandle(conn.db());
        for (sqlite3_stmt *st = sqlite3_next_stmt(handle, nullptr); st;
             st = sqlite3_next_stmt(handle, st))
            if (QString::fromUtf8(sqlite3_sql(st)) == insert) {
                // SQLite allocates this text for the caller, so it is copied to a QString and then
                // released with sqlite3_free.
                char *expanded = sqlite3_expanded_sql(st);
                const QString text = QString::fromUtf8(expanded);
                sqlite3_free(expanded);
                return text;
            }
        return QStringLiteral("<not kept>");
    };
    const QByteArray value = "caller's text";
    const auto bindText = [&](sqlite3 *, sqlite3_stmt *st) {
        // SQLITE_STATIC makes SQLite keep the pointer without copying the bytes, so the binding
        // stays valid just as long as value does.
        sqlite3_bind_text(st, 1, value.constData(), int(value.size()), SQLITE_STATIC);
    };
    // First of three endings: the insert succeeds, and the binding must be gone afterwards.
    conn.runWith(insert, bindText);
    EXPECT_EQ(keptText(), "insert into bound values(NULL)");

    // The trigger makes the same insert fail while it runs, after its value has been bound.
    conn.exec("create trigger refuse before insert on bound begin select raise(abort,'no'); end");
    EXPECT_THROW(conn.runWith(insert, bindText), AppException);
    EXPECT_EQ(keptText(), "insert into bound values(NULL)");
    // Here the callback itself throws after binding, so the statement is not run at all, yet the
    // binding must still be cleared.
    EXPECT_THROW(conn.runWith(insert,
                              [&](sqlite3 *handle, sqlite3_stmt *st) {
                                  bindText(handle, st);
                                  throw AppException(QStringLiteral("bind failed"));
                              }),
                 AppException);
    EXPECT_EQ(keptText(), "insert into bound values(NULL)");
    // The one row is from the first call; neither of the failed calls has stored anything.
    EXPECT_EQ(conn.scalarInt("select count(*) from bound"), 1);
}

// Callers read a scalar without caring how it was run: with and without bound values it comes
// with the same type, and a failure with SQLite's own message.
TEST_F(ConnectionsTest, ScalarAnswersAlikeWithAndWithoutBoundValues)
{
    // Each expected value also fixes the type: 7 fits an int, 5000000000 needs 64 bits. The binary
    // value is given with its length because its first byte is zero and would otherwise end it.
    struct Case {
        const char *expression;
        QVariant expected;
    } cases[] = {
        {"7", QVariant(7)},
        {"5000000000", QVariant(qint64(5000000000))},
        {"2.5", QVariant(2.5)},
        {"'文本'", QVariant(QStringLiteral("文本"))},
        {"left('abc',2)", QVariant(QStringLiteral("ab"))},
        {"x'00ff'", QVariant(QByteArray("\x00\xff", 2))},
        {"null", QVariant()},
    };
    DbConnection conn(DataConnectionDefName);
    for (const Case &c : cases) {
        const QString select = QStringLiteral("select ") + c.expression;
        const auto plain = conn.scalar(select);
        // 1=? with 1 bound keeps the row and changes nothing else, but it sends the select along
        // the way for bound values.
        const auto bound = conn.scalar(select + " where 1=?", {1});
        ASSERT_TRUE(plain && bound) << c.expression;
        // Types are compared apart from values because QVariant treats an int 7 and a 64-bit 7 as
        // equal.
        EXPECT_EQ(plain->typeId(), c.expected.typeId()) << c.expression;
        EXPECT_EQ(bound->typeId(), c.expected.typeId()) << c.expression;
        EXPECT_EQ(*plain, c.expected) << c.expression;
        EXPECT_EQ(*bound, c.expected) << c.expression;
    }
    // No row gives an empty optional, whereas the null case above gives a row whose value is null.
    EXPECT_FALSE(conn.scalar("select 1 where 0").has_value());
    EXPECT_EQ(conn.scalarInt("select count(*) from aa_picfile"), 0);

    // Returns the message of the exception, or a text of its own when nothing is thrown, so that a
    // missing failure shows in the comparison.
    const auto failure = [&](const QString &sql) {
        try {
            conn.scalar(sql);
        } catch (const AppException &e) {
            return e.message();
        }
        return QStringLiteral("<no failure>");
    };
    EXPECT_EQ(failure("select nosuch"), "no such column: nosuch");
    EXPECT_EQ(failure("select 1; delete from aa_picfile"),
              "Unable to execute multiple statements at a time");
}

TEST(TranslateAccessSql, RenamesOnlyCallsOutsideQuotesAndComments)
{
    // A name is renamed when it stands alone before a bracket, with or without a space between.
    // Part of a longer name, a name after a dot, one in square brackets and a join are left as
    // they are. The doubled quote in 'it''s left(' does not end the text, so the call inside stays
    // while the one after it is renamed.
    const char *const cases[][2] = {
        {"select left(a,1) from t", "select qv_left(a,1) from t"},
        {"select RIGHT (a,1)", "select qv_right (a,1)"},
        {"a left join b", "a left join b"},
        {"select 'left(a)', \"right(\"", "select 'left(a)', \"right(\""},
        {"select 'it''s left(' , left(x,1)", "select 'it''s left(' , qv_left(x,1)"},
        {"select [left](1)", "select [left](1)"},
        {"select t.left(1)", "select t.left(1)"},
        {"select leftover(1), aleft(2)", "select leftover(1), aleft(2)"},
        {"-- left(x)\nselect 1", "-- left(x)\nselect 1"},
        {"/* right(x) */ select right(x,1)", "/* right(x) */ select qv_right(x,1)"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TranslateAccessSql(c[0]), c[1]) << c[0];
}

// Qt makes its list of SQL drivers at its first use without a lock, and registers the list's
// clean-up for the program's end there: two workers opening the first connections of a program at
// the same moment could both register it, and the program's end then ran the clean-up for ever.
// The list is made once, on the thread that defines the connections, before any worker opens one;
// the program then ends.
TEST(FirstConnectionsAtOnce, QtsSqlCleanUpIsRegisteredOnceBeforeTheWorkersAndTheProgramEnds)
{
    const QTemporaryDir folder;
    // A process of its own is needed: the driver list is made once in a process, which the other
    // tests here may already have done, and the end of the program is part of what is checked.
    QProcess program;
    program.start(QStringLiteral(QV_FIRST_CONNECTIONS_AT_ONCE), {folder.path()});
    ASSERT_TRUE(program.waitForStarted());
    const bool ended = program.waitForFinished(120000); // a program that never ends fails here
    if (!ended) {
        // A program that hangs is stopped and waited for before the assertion below leaves the
        // test, so that it does not outlive it.
        program.kill();
        program.waitForFinished();
    }
    ASSERT_TRUE(ended);
    // The exit code means something just after a normal exit, so a crash is ruled out first.
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0) << program.readAllStandardError().toStdString();
    // The program reports how often the clean-up was registered and whether that was on the main
    // thread; trimming removes the line end.
    EXPECT_EQ(program.readAllStandardOutput().trimmed().toStdString(),
              "registered 1, on the main thread 1");
}

} // namespace
