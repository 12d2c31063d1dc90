#include "data/SqlValueList.h"

#include <gtest/gtest.h>

namespace
{

TEST(SqlValueList, PlainValuesAreReadBackWithTheirTypes)
{
    const auto values = ParseSqlValueList(" 'O''Brien餐费' , 12.5,-3, null,'', 1e3 ,'a,b',+7,NULL");
    ASSERT_TRUE(values.has_value());
    const QVariantList expected = {QStringLiteral("O'Brien餐费"),
                                   12.5,
                                   qint64(-3),
                                   QVariant(),
                                   QStringLiteral(""),
                                   1000.0,
                                   QStringLiteral("a,b"),
                                   qint64(7),
                                   QVariant()};
    ASSERT_EQ(values->size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*values)[i].typeId(), expected[i].typeId()) << i;
        EXPECT_EQ((*values)[i], expected[i]) << i;
    }
    EXPECT_EQ(ParseSqlValueList("  ")->size(), 0);
}

TEST(SqlValueList, AnythingButPlainValuesIsLeftToTheText)
{
    for (const char *text : {"1+2", "date('now')", "nullx", "'open", "1,,2", "1,", "-",
                             "99999999999999999999", "x'00'", "1 2", "1e", "(1)"})
        EXPECT_FALSE(ParseSqlValueList(QString::fromUtf8(text)).has_value()) << text;
}

} // namespace
