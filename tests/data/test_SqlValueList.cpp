/*
 * Tests the reader that splits the text of an SQL value list into typed literals, and the binder
 * that puts them into a prepared statement. Accepted lists make a round trip through SQLite, so
 * that value and storage class are judged by the database itself. Lists holding anything beyond
 * plain values must be refused with false.
 */
#include "data/SqlFunctions.h"
#include "data/SqlValueList.h"

#include <QVariantList>

#include <sqlite3.h>

#include <gtest/gtest.h>

namespace
{

// The literals of a list bound to "select ?,?,..." on a database in memory and read back as
// SQLite holds them: the value and its storage class per column.
struct BoundColumn {
    QVariant value;
    int storageClass = 0;
};
// Builds one placeholder per literal, so three literals give "select ?,?,?", and binds from
// parameter 1. If the step yields no row the result is empty, which the caller's size check
// catches.
std::vector<BoundColumn> bindAndReadBack(const std::vector<SqlLiteral> &literals)
{
    sqlite3 *db = nullptr;
    EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    QByteArray sql = "select ";
    for (size_t i = 0; i < literals.size(); ++i)
        sql += i ? ",?" : "?";
    sqlite3_stmt *st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr), SQLITE_OK);
    // Declared outside the binding call so that it outlives the step and the finalize; text bound
    // by pointer into it would stay valid that long.
    QByteArray texts;
    BindSqlLiterals(db, st, literals, 1, texts);
    std::vector<BoundColumn> columns;
    if (sqlite3_step(st) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(st); ++c)
            columns.push_back({SqliteColumnValue(st, c), sqlite3_column_type(st, c)});
    sqlite3_finalize(st);
    sqlite3_close(db);
    return columns;
}

TEST(SqlValueList, PlainValuesAreBoundWithTheirTypes)
{
    std::vector<SqlLiteral> literals;
    // Covers blanks around items, a doubled quote, a comma inside quotes, both signs and NULL in
    // either case. An exponent makes a number real, so 1e3 reads back as 1000.0, while +7 stays an
    // integer.
    const QString list = " 'O''Brien餐费' , 12.5,-3, null,'', 1e3 ,'a,b',+7,NULL";
    ASSERT_TRUE(ReadSqlValueList(list, literals));
    const std::vector<BoundColumn> expected = {
        {QStringLiteral("O'Brien餐费"), SQLITE_TEXT},
        {12.5, SQLITE_FLOAT},
        {-3, SQLITE_INTEGER},
        {QVariant(), SQLITE_NULL},
        {QStringLiteral(""), SQLITE_TEXT}, // '' is an empty text, never NULL
        {1000.0, SQLITE_FLOAT},
        {QStringLiteral("a,b"), SQLITE_TEXT},
        {7, SQLITE_INTEGER},
        {QVariant(), SQLITE_NULL}};
    const std::vector<BoundColumn> bound = bindAndReadBack(literals);
    // Must stop the test on a mismatch, because the loop indexes both vectors by the expected
    // size.
    ASSERT_EQ(bound.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(bound[i].storageClass, expected[i].storageClass) << i;
        EXPECT_EQ(bound[i].value, expected[i].value) << i;
    }

    // A new list replaces the literals of the last one.
    ASSERT_TRUE(ReadSqlValueList(u"'x',2", literals));
    EXPECT_EQ(literals.size(), 2u);
    // A blank list is valid and means no values, unlike "1," below, whose last item is empty.
    ASSERT_TRUE(ReadSqlValueList(u"  ", literals));
    EXPECT_TRUE(literals.empty());
}

TEST(SqlValueList, AnythingButPlainValuesIsLeftToTheText)
{
    std::vector<SqlLiteral> literals;
    // Expressions, calls, unknown words, an unclosed quote, empty items, a sign or exponent
    // without digits, a blob and two values without a comma. The twenty-digit number exceeds the
    // 64-bit integer range.
    for (const char *text : {"1+2", "date('now')", "nullx", "'open", "1,,2", "1,", "-",
                             "99999999999999999999", "x'00'", "1 2", "1e", "(1)"})
        EXPECT_FALSE(ReadSqlValueList(QString::fromUtf8(text), literals)) << text;
}

} // namespace
