#include "grids/GridSortKeys.h"

#include <QDate>

#include <gtest/gtest.h>

#include <vector>

namespace
{

int Sign(int c)
{
    return (c > 0) - (c < 0);
}

// The order of two values as the grid has always keyed them: through QVariant, empty values
// first, numbers as numbers, texts case-folded.
int VariantOrder(const QVariant &a, const QVariant &b, bool numeric)
{
    if (a.isNull() || b.isNull())
        return int(b.isNull()) - int(a.isNull());
    if (numeric)
        return a.toDouble() < b.toDouble() ? -1 : (a.toDouble() > b.toDouble() ? 1 : 0);
    return Sign(a.toString().toCaseFolded().compare(b.toString().toCaseFolded()));
}

// Every kind a column of each type stores (numbers, texts of one and more bytes, an empty and a
// null text, a null, a value kept beside the records) orders every pair as QVariant reads them.
TEST(GridSortKey, StoredValuesOrderAsTheirVariants)
{
    struct Case {
        FieldType type;
        std::vector<QVariant> values;
    };
    const std::vector<Case> cases = {
        {FieldType::Text,
         {QStringLiteral("b"), QStringLiteral("A"), QStringLiteral("a"), QStringLiteral("张三"),
          QStringLiteral("Straße"), QStringLiteral("STRASSE"), QString(""), QString(), QVariant(),
          7, 2.5, QDate(2026, 3, 1)}},
        {FieldType::Float,
         {2.5, -1.0, 0.0, 3, qint64(1) << 40, QVariant(), QStringLiteral("4"), QString(),
          QDate(2026, 3, 1)}},
        {FieldType::Integer, {3, -7, qint64(1) << 40, QVariant(), 2.75, QStringLiteral("x")}},
    };
    for (const Case &c : cases) {
        MemTable table;
        table.open({{"v", c.type}});
        for (const QVariant &v : c.values)
            table.appendLoadedRow({v});
        const GridSortKey key(table, 0);
        const bool numeric = c.type != FieldType::Text;
        for (int a = 0; a < table.rowCount(); ++a)
            for (int b = 0; b < table.rowCount(); ++b)
                EXPECT_EQ(Sign(key.compare(a, b)),
                          VariantOrder(table.value(a, 0), table.value(b, 0), numeric))
                    << "type " << int(c.type) << ", rows " << a << " and " << b;
    }
}

} // namespace
