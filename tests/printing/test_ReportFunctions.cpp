/*
 * Checks the functions that print styles can call by name. Most calls go through
 * CallReportFunction, which finds the function whatever the case of its name, converts the
 * arguments and returns a QVariant. An invalid QVariant comes back both for an unknown name and
 * for a sort, which has no result. The sorting tests therefore pass real tables and look at the
 * order of the rows afterwards.
 */
#include "common/AmountText.h"
#include "common/AppException.h"
#include "common/MemTable.h"
#include "printing/ReportFunctions.h"

#include <gtest/gtest.h>

namespace
{

// Passes no print tables, which the amount and digit functions do not need.
QVariant Call(const QString &name, const QVariantList &params)
{
    return CallReportFunction(name, params, {});
}

TEST(ReportFunctions, DeclarationsAreRegisteredAsStylesExpectThem)
{
    ASSERT_EQ(ReportFunctionDeclarations.size(), 4u);
    EXPECT_STREQ(ReportFunctionDeclarations[0].declaration,
                 "function AmtToCN(dAmt: Double): String;");
    EXPECT_STREQ(ReportFunctionDeclarations[2].declaration,
                 "function AmtToNum(iFlag: Integer,dMoney: Double): String;");
    EXPECT_EQ(QString::fromUtf8(ReportFunctionDeclarations[3].category), "数据排序");
    EXPECT_EQ(QString::fromUtf8(ReportFunctionDeclarations[3].description), "自定义数据排序的函数");
}

TEST(ReportFunctions, AmtToCNWritesCapitalsWhateverTheCaseOfTheName)
{
    EXPECT_EQ(Call("AmtToCN", {0}).toString(), "零元整");
    EXPECT_EQ(Call("amttocn", {-5}).toString(), "负伍元整");
    EXPECT_EQ(Call("AMTTOCN", {1234567.89}).toString(), "壹佰贰拾叁万肆仟伍佰陆拾柒元捌角玖分");
    EXPECT_EQ(Call("AmtToCN", {"16409.02"}).toString(), "壹万陆仟肆佰零玖元零贰分");
    // An amount too large to write gives a valid but empty text, unlike an unknown name, whose
    // result is not valid.
    const QVariant tooLarge = Call("AmtToCN", {1e18});
    EXPECT_TRUE(tooLarge.isValid());
    EXPECT_EQ(tooLarge.toString(), "");
    for (double amount : {0.55, 1.05, 100000001.0, -0.004, 2.675})
        EXPECT_EQ(AmtToCN(amount), AmountInChineseCapitals(amount)) << amount;
}

TEST(ReportFunctions, NumToCNGivesTheCapitalOfOneDigit)
{
    // Only a single known character counts: the number 7.0 is taken as "7", but "12" and " 7" with
    // its leading blank give 零.
    const std::pair<QVariant, const char *> cases[] = {
        {"7", "柒"},  {7, "柒"},   {7.0, "柒"},  {"0", "零"}, {"9", "玖"},        {"-", "负"},
        {"12", "零"}, {"a", "零"}, {" 7", "零"}, {"", "零"},  {QVariant(), "零"},
    };
    for (const auto &[argument, expected] : cases)
        EXPECT_EQ(Call("NumToCN", {argument}).toString(), QString::fromUtf8(expected))
            << argument.toString().toStdString();
}

TEST(ReportFunctions, AmtToNumGivesTenPlaces)
{
    struct Case {
        int place;
        double amount;
        const char *expected;
    };
    // Place 0 is the hundredths, so 12.34 counts as 1234 and place 3 gives 1. A minus sign stands
    // just left of the first digit. Place 9 is the highest and takes all that remains: 123456789
    // becomes 12345678900, whose digits from place 9 up are 12.
    const Case cases[] = {
        {0, 12.34, "4"},     {1, 12.34, "3"},           {2, 12.34, "2"},      {3, 12.34, "1"},
        {4, 12.34, ""},      {4, -12.34, "-"},          {8, 12345678.9, "2"}, {9, 123456789, "12"},
        {9, 1234567, ""},    {9, 12345678, "1"},        {9, -12345678, "-1"}, {10, 123456789, ""},
        {-1, 123456789, ""}, {13, 1234567890123.0, ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Call("AmtToNum", {c.place, c.amount}).toString(), c.expected)
            << c.place << " " << c.amount;
}

TEST(ReportFunctions, ArgumentsAreConvertedOrRefused)
{
    EXPECT_EQ(Call("AmtToNum", {"3", "12.34"}).toString(), "1");
    EXPECT_EQ(Call("AmtToNum", {2.0, 5}).toString(), "5");
    // A null value counts as zero, whereas text that is not a number is refused.
    EXPECT_EQ(Call("AmtToCN", {QVariant()}).toString(), "零元整");
    EXPECT_THROW(Call("AmtToCN", {"abc"}), AppException);
    EXPECT_THROW(Call("AmtToNum", {"x", 1}), AppException);
    EXPECT_THROW(Call("AmtToNum", {1}), AppException);
    EXPECT_THROW(Call("AmtToCN", {}), AppException);
}

TEST(ReportFunctions, UnknownNamesGiveAnUnassignedValue)
{
    EXPECT_FALSE(Call("AmtToWords", {1}).isValid());
    EXPECT_FALSE(Call("", {}).isValid());
}

// Both tables start in the order B, C, A, which is neither the order by 编号 (A, B, C) nor the one
// by 数量 (C, B, A), so each sort shows.
class DefineDataSortTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        for (MemTable *table : {&header, &lines}) {
            table->open({{QString::fromUtf8("编号"), FieldType::Text},
                         {QString::fromUtf8("数量"), FieldType::Float}});
            table->appendLoadedRow({"B", 2.0});
            table->appendLoadedRow({"C", 1.0});
            table->appendLoadedRow({"A", 3.0});
        }
    }
    static QString firstColumn(const MemTable &table)
    {
        QString out;
        for (int row = 0; row < table.rowCount(); ++row)
            out += table.value(row, 0).toString();
        return out;
    }
    MemTable header;
    MemTable lines;
    ReportPrintTables tables{&header, &lines};
};

TEST_F(DefineDataSortTest, SortsTheHeaderRowsOrTheLines)
{
    // Flag 0 sorts the header and must leave the lines alone; flag 1 below sorts the lines.
    EXPECT_FALSE(
        CallReportFunction("DefineDataSort", {0, QString::fromUtf8("编号")}, tables).isValid());
    EXPECT_EQ(firstColumn(header), "ABC");
    EXPECT_EQ(firstColumn(lines), "BCA");

    CallReportFunction("definedatasort", {1, QString::fromUtf8("数量")}, tables);
    EXPECT_EQ(firstColumn(lines), "CBA");
    EXPECT_EQ(lines.indexFieldNames(), QString::fromUtf8("数量"));
}

TEST_F(DefineDataSortTest, OtherFlagsChangeNothingAndEmptyTextRemovesTheOrder)
{
    DefineDataSort(2, QString::fromUtf8("编号"), tables);
    DefineDataSort(-1, QString::fromUtf8("编号"), tables);
    EXPECT_EQ(firstColumn(header), "BCA");
    EXPECT_EQ(firstColumn(lines), "BCA");

    // The order is set first so that the empty text has something to clear; the check is on the
    // index field names, not on the rows.
    DefineDataSort(0, QString::fromUtf8("编号"), tables);
    DefineDataSort(0, "", tables);
    EXPECT_EQ(header.indexFieldNames(), "");
    DefineDataSort(1, QString::fromUtf8("编号"), {}); // no print tables: nothing to sort
}

} // namespace
