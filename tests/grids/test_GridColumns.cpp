/*
 * Turns small layout tables into grid column definitions and checks every derived part: field
 * lists, kinds, display formats, summaries and visibility. Raw integer codes and placeholder texts
 * are tested first, then BuildGridColumns, which takes them from layout rows. Several tests keep
 * one GridBuildOptions object and switch options on step by step, so later expectations depend on
 * earlier assignments. The placeholder cases also write the global NumberDisplaySettings, which
 * the fixture resets.
 */
#include "GridFixtures.h"
#include "QtPrinters.h"

#include "common/Globals.h"
#include "grids/GridColumns.h"

#include <gtest/gtest.h>

namespace
{

class DisplaySettings : public ::testing::Test
{
  protected:
    // Puts the global back to its value-initialized state, so tests that set nothing, such as the
    // one expecting "#,##0" for amt, do not depend on what a placeholder case left behind.
    void TearDown() override { NumberDisplaySettings = {}; }
};

struct FormatCase {
    const char *placeholder;
    // Filled by position in the table below, so the six numbers follow the member order of
    // NumberDisplaySettingsT.
    NumberDisplaySettingsT settings;
    const char *expected;
};

TEST_F(DisplaySettings, PlaceholdersBecomeFormats)
{
    // The second number shows a limit: 10 gives ten fixed zeros, while 11 gives optional digits,
    // "#,##.##########". The first does the same for "#.##", where 2 gives "#,##0.00" and 5 gives
    // "#.####". "x" yields an empty format, whereas "0.00%" and the date pattern pass through
    // unchanged.
    const FormatCase cases[] = {
        {"#.#", {4, 4, 4, 1, 1, 1}, "#,##0"},
        {"#.#", {0, 0, 0, 0, 0, 0}, "#,##0"},
        {"#.##########", {0, 10, 0, 0, 1, 0}, "#,##0.0000000000"},
        {"#.##########", {0, 11, 0, 0, 1, 0}, "#,##.##########"},
        {"#.##", {5, 0, 0, 0, 0, 0}, "#.####"},
        {"#.##", {2, 0, 0, 1, 0, 0}, "#,##0.00"},
        {"#.####", {0, 0, 0, 0, 0, 0}, "0"},
        {"#.####", {0, 0, 2, 0, 0, 2}, "0.00"},
        {"%", {2, 2, 2, 1, 1, 1}, "0"},
        {"‰", {2, 2, 2, 1, 1, 1}, "0"},
        {"#.###########", {2, 2, 2, 1, 1, 1}, "0"},
        {"x", {2, 2, 2, 1, 1, 1}, ""},
        {"0.00%", {2, 2, 2, 1, 1, 1}, "0.00%"},
        {"yyyy-mm-dd", {}, "yyyy-mm-dd"},
    };
    for (const auto &c : cases) {
        // Must come before the call, because ColumnDisplayFormat receives only the placeholder and
        // takes the settings from the global.
        NumberDisplaySettings = c.settings;
        EXPECT_EQ(ColumnDisplayFormat(QString::fromUtf8(c.placeholder)),
                  QString::fromUtf8(c.expected))
            << c.placeholder;
    }
}

TEST(GridColumnCodes, KindsSummariesAndItems)
{
    EXPECT_EQ(GridColumnKindOf(4), GridColumnKind::Currency);
    EXPECT_EQ(GridColumnKindOf(11), GridColumnKind::ButtonEdit);
    // Codes 12 and -1 give Default rather than an error.
    EXPECT_EQ(GridColumnKindOf(12), GridColumnKind::Default);
    EXPECT_EQ(GridColumnKindOf(-1), GridColumnKind::Default);
    EXPECT_EQ(SummaryKindOf(1), SummaryKind::Count);
    EXPECT_EQ(SummaryKindOf(5), SummaryKind::Sum);
    // Both 0 and 6 give Average, so the returned kind alone cannot tell these codes apart.
    EXPECT_EQ(SummaryKindOf(0), SummaryKind::Average);
    EXPECT_EQ(SummaryKindOf(6), SummaryKind::Average);
    EXPECT_EQ(SummaryPositionOf(1), SummaryPosition::GroupRow);
    EXPECT_EQ(SummaryPositionOf(2), SummaryPosition::Footer);
    ASSERT_EQ(ImageComboItems(3).size(), 1);
    EXPECT_EQ(ImageComboItems(3)[0].text, "已作废");
    EXPECT_EQ(ImageComboItems(2)[0].value, 0);
    EXPECT_TRUE(ImageComboItems(1).isEmpty());
}

TEST(BuildGridColumns, FieldListCaptionsWidthsAndKinds)
{
    // The name row also asks for "pinyin", which is loaded right behind name but gets no column.
    // Together with the key goodsid that makes seven field names for five columns.
    const MemTable layout = LayoutTable({
        {"tablecode", "编号", 0, 90},
        {"name", "名称", 8, 120, {}, 0, 0, 0, "pinyin"},
        {"amt", "金额", 4, 70, "#.#"},
        {"price", "单价", 7, 60, "#.#"},
        {"memo", "备注", 0, 50, {}, 0, 0, 0, {}, 1},
    });
    GridBuildOptions options;
    options.keyFields = "goodsid";
    GridColumnSet set = BuildGridColumns(layout, options);
    EXPECT_EQ(set.fieldList, "goodsid,tablecode,name,pinyin,amt,price,memo");
    ASSERT_EQ(set.columns.size(), 5);
    EXPECT_EQ(set.columns[1].caption, "名称");
    EXPECT_EQ(set.columns[1].width, 120);
    EXPECT_EQ(set.columns[1].kind, GridColumnKind::ComboBox);
    EXPECT_TRUE(set.columns[2].numberFormat);
    EXPECT_EQ(set.columns[2].displayFormat, "#,##0");
    // The display format shows no decimals, yet decimals is 2, so neither value can be derived
    // from the other.
    EXPECT_EQ(set.columns[2].decimals, 2);
    EXPECT_FALSE(set.columns[3].numberFormat)
        << "calculator columns are plain outside the bill query";
    EXPECT_TRUE(set.columns[4].readOnly);
    EXPECT_FALSE(set.columns[0].readOnly);

    // comboAsText turns kind code 8 from ComboBox into Text, and calcAsNumber gives price, code 7,
    // the number format it lacked above.
    options.comboAsText = true;
    options.calcAsNumber = true;
    set = BuildGridColumns(layout, options);
    EXPECT_EQ(set.columns[1].kind, GridColumnKind::Text);
    EXPECT_TRUE(set.columns[3].numberFormat);

    // Overrides the currency kind of amt, even with calcAsNumber still on.
    options.numberFormats = false;
    set = BuildGridColumns(layout, options);
    EXPECT_FALSE(set.columns[2].numberFormat);

    // An empty layout leaves just the key field, without a trailing comma.
    EXPECT_EQ(BuildGridColumns(MemTable(), options).fieldList, "goodsid");
}

TEST(BuildGridColumns, BillStateIsAlwaysLoaded)
{
    GridBuildOptions options;
    options.keyFields = "saleid,billtype";
    options.ensureBillState = true;
    options.imageComboItems = true;
    // The layout lacks billstate, so it is appended as a hidden column of width 0, and rows still
    // carry the state.
    GridColumnSet set = BuildGridColumns(LayoutTable({{"billcode", "单号"}}), options);
    EXPECT_EQ(set.fieldList, "saleid,billtype,billcode,billstate");
    ASSERT_EQ(set.columns.size(), 2);
    EXPECT_FALSE(set.columns[1].visible);
    EXPECT_EQ(set.columns[1].width, 0);

    // A layout that lists billstate itself keeps it in its own place, and it is not added twice.
    set =
        BuildGridColumns(LayoutTable({{"billstate", "状态", 3}, {"printqty", "打印", 3}}), options);
    EXPECT_EQ(set.fieldList, "saleid,billtype,billstate,printqty");
    ASSERT_EQ(set.columns.size(), 2);
    EXPECT_EQ(set.columns[0].imageList, GridImageList::BillStatus);
    // Both columns have kind code 3, so the differing first items follow from the field, not the
    // code.
    EXPECT_EQ(set.columns[0].comboItems[0].text, "已作废");
    EXPECT_EQ(set.columns[1].comboItems[0].text, "待打印");
}

TEST(BuildGridColumns, SummariesAndLabels)
{
    // The numbers after the placeholder are the footer summary, the group summary and the group
    // position: qty asks for a group total in position 2, Footer, and amt in position 1, GroupRow.
    const MemTable layout = LayoutTable({
        {"billcode", "单号"},
        {"ywy_name", "报销人"},
        {"qty", "数量", 4, 60, "#.#", 5, 5, 2},
        {"amt", "金额", 4, 60, "#.#", 5, 5, 1},
    });
    GridBuildOptions options;
    options.summaries = true;
    GridColumnSet set = BuildGridColumns(layout, options);
    // billcode has no total of its own, so as first column it carries the label. The assertion
    // guards the dereferences that follow.
    ASSERT_TRUE(set.columns[0].footerSummary);
    EXPECT_TRUE(set.columns[0].footerSummary->label);
    EXPECT_EQ(set.columns[0].footerSummary->format, "合计");
    EXPECT_TRUE(set.columns[0].groupSummaries.isEmpty()) << "no group summaries while ungrouped";
    EXPECT_TRUE(set.columns[2].groupSummaries.isEmpty());
    ASSERT_TRUE(set.columns[2].footerSummary);
    EXPECT_EQ(set.columns[2].footerSummary->kind, SummaryKind::Sum);

    // Grouping adds the "小计" label to the first column and releases the group totals that were
    // held back above.
    options.groupFields = {"ywy_name"};
    set = BuildGridColumns(layout, options);
    EXPECT_EQ(set.groupFields, QStringList{"ywy_name"});
    ASSERT_EQ(set.columns[0].groupSummaries.size(), 1);
    EXPECT_EQ(set.columns[0].groupSummaries[0].format, "小计");
    ASSERT_EQ(set.columns[2].groupSummaries.size(), 1);
    EXPECT_EQ(set.columns[2].groupSummaries[0].position, SummaryPosition::Footer);
    EXPECT_EQ(set.columns[3].groupSummaries[0].position, SummaryPosition::GroupRow);
    // Rebuilding gives exactly one summary per summary-bearing column.
    set = BuildGridColumns(layout, options);
    EXPECT_EQ(set.columns[2].groupSummaries.size(), 1);

    // A first column with a total of its own carries no label.
    set = BuildGridColumns(LayoutTable({{"qty", "数量", 4, 60, "#.#", 5}}), options);
    EXPECT_FALSE(set.columns[0].footerSummary->label);
}

TEST(BuildGridColumns, HiddenDateColumnMovesTheLabel)
{
    const MemTable layout =
        LayoutTable({{"by_date", "年月"}, {"name", "名称"}, {"amt", "金额", 4, 60, "#.#", 5}});
    GridBuildOptions options;
    options.summaries = true;
    // by_date is hidden while nothing groups by it, so the label has to move to name, the first
    // visible column.
    options.hiddenWhenUngrouped = "by_date";
    GridColumnSet set = BuildGridColumns(layout, options);
    EXPECT_FALSE(set.columns[0].visible);
    EXPECT_FALSE(set.columns[0].footerSummary);
    ASSERT_TRUE(set.columns[1].footerSummary);
    EXPECT_EQ(set.columns[1].footerSummary->format, "合计");

    // Grouping by by_date shows it again, and it takes the label back.
    options.groupFields = {"by_date"};
    set = BuildGridColumns(layout, options);
    EXPECT_TRUE(set.columns[0].visible);
    EXPECT_EQ(set.columns[0].footerSummary->format, "合计");
}

} // namespace
