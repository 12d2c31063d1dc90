// The right codes of the rights grid and how its marks become pending rights rows.
#include "common/MemTable.h"
#include "masterdata/RightsCatalogue.h"

#include <gtest/gtest.h>

namespace
{

// Rows go in through appendLoadedRow, so they count as stored ones: inserted() passes them over,
// and removing one later shows up in deleted().
MemTable rightsTable(const QStringList &codes)
{
    MemTable t;
    t.open({{"authoritydetailid", FieldType::Integer},
            {"staffid", FieldType::Integer},
            {"tablecode", FieldType::Text}});
    int id = 1;
    for (const QString &code : codes)
        t.appendLoadedRow({id++, 9, code});
    return t;
}

QStringList inserted(const MemTable &t)
{
    QStringList codes;
    for (int r = 0; r < t.rowCount(); ++r)
        if (t.rowState(r) == MemTable::RowState::Inserted)
            codes << t.text(r, "tablecode");
    return codes;
}

// A removed row is no longer among the rows that rowCount covers, so its code has to be read
// through deletedValue.
QStringList deleted(const MemTable &t)
{
    QStringList codes;
    for (int i = 0; i < t.deletedRows().size(); ++i)
        codes << t.deletedValue(i, "tablecode").toString();
    return codes;
}

} // namespace

TEST(RightsCatalogue, CodesAreGroupModuleAndOperation)
{
    // Three digits for the module and two for the operation follow the leading 01: module 3 and
    // operation 2 give 01 + 003 + 02.
    EXPECT_EQ(RightCode(3, 2), "0100302");
    EXPECT_EQ(RightCode(17, 3), "0101703");
    // Modules count from 1 but the list from 0, so index 16 holds the name of module 17.
    EXPECT_EQ(RightsModuleNames().size(), 19);
    EXPECT_EQ(RightsModuleNames().at(16), "权限设置");
    EXPECT_EQ(RightsOperationNames().size(), 8);
    EXPECT_EQ(RightsOperationNames().last(), "反作废");
}

TEST(RightsCatalogue, OnlyCodesOfTheGridAreShown)
{
    // Module 19 with operation 9 is the last cell. Refused are module 20, operations 1 and 10,
    // another leading group, a code of six characters and one with a letter in it.
    struct Case {
        const char *code;
        bool shown;
    } cases[] = {{"0100302", true},  {"0101909", true}, {"0102002", false}, {"0100301", false},
                 {"0200302", false}, {"010030", false}, {"01003x2", false}, {"0100310", false}};
    for (const Case &c : cases) {
        int m = 0, o = 0;
        EXPECT_EQ(ParseGridRightCode(QString::fromLatin1(c.code), &m, &o), c.shown) << c.code;
    }
}

TEST(RightsMarks, ToggledCellsBecomePendingRowsAndOtherCodesSurvive)
{
    MemTable rights = rightsTable({"0100302", "0100303", "0102002"});
    RightsMarks marks;
    marks.load({"0100302", "0100303", "0102002"});
    EXPECT_TRUE(marks.marked(3, 2));
    EXPECT_FALSE(marks.hasChanges());

    marks.toggle(3, 2); // revoke a loaded right
    marks.toggle(5, 4); // grant a new one
    marks.toggle(6, 6); // toggled twice: no change
    marks.toggle(6, 6);
    EXPECT_TRUE(marks.hasChanges());
    marks.applyTo(rights);

    EXPECT_EQ(inserted(rights), QStringList{"0100504"});
    EXPECT_EQ(deleted(rights), QStringList{"0100302"});
    EXPECT_GE(rights.locate("tablecode", "0102002"), 0); // not shown by the grid, kept
    // Applying makes the present marks the new starting point, which is why the second call below
    // finds no difference to write.
    EXPECT_FALSE(marks.hasChanges());

    // Applying again sends nothing twice.
    marks.applyTo(rights);
    EXPECT_EQ(inserted(rights), QStringList{"0100504"});
}

TEST(RightsMarks, WholeGridRowAndColumn)
{
    RightsMarks marks;
    marks.setAll(true);
    MemTable rights = rightsTable({});
    marks.applyTo(rights);
    // 19 modules times 8 operations, numbered 2 to 9, make 152 rows.
    EXPECT_EQ(rights.rowCount(), 152);

    // The row is given by module number and the column by operation number, as in marked(): (1,5)
    // falls with the row, (10,9) with the column, and (10,8) is touched by neither.
    marks.setRow(1, false);
    marks.setColumn(9, false);
    EXPECT_FALSE(marks.marked(1, 5));
    EXPECT_FALSE(marks.marked(10, 9));
    EXPECT_TRUE(marks.marked(10, 8));
    marks.setAll(false);
    marks.applyTo(rights);
    EXPECT_EQ(rights.rowCount(), 0); // appended and removed again: nothing pending
    EXPECT_FALSE(rights.hasChanges());
}
