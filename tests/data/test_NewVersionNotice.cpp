/*
 * Checks NewVersionNotice, which replaces two placeholders in a piece of HTML with a status and a
 * version text chosen by the result of the version check. For result 2 the build comes from the
 * global UpdateInfoTitle, so the fixture clears it before and after each test.
 */
#include "QtPrinters.h"

#include "common/Globals.h"
#include "data/NewVersionNotice.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

// The two placeholders begin alike, and only the closing dollar sign keeps the shorter one from
// matching inside the longer.
const QString Template = QStringLiteral(
    "<li><a href=\"ShowForm_CheckNewVer\"><span class=\"Warn_Red\">$xt_checknewver1$</span>"
    "<span class=\"Warn_Blue_U_S\">$xt_checknewver1_01$</span></a></li>");

class NewVersionNoticeTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        SetStartupValues(dir.path());
        UpdateInfoTitle.clear();
    }
    void TearDown() override { UpdateInfoTitle.clear(); }
    // The bar separates the two replacements, so one comparison covers both.
    QString notice(int result) const
    {
        return NewVersionNotice(result, "$xt_checknewver1$|$xt_checknewver1_01$");
    }
    QTemporaryDir dir;
};

TEST_F(NewVersionNoticeTest, OutcomesOfTheVersionCheck)
{
    UpdateInfoTitle = "27";
    // Result 2 shows the title, "27", as the build, and result 1 shows the program's own build.
    // The other values tried, including -1 and 3, give the unknown text.
    const std::pair<int, const char *> cases[] = {
        {2, "发现新版本|V16.1(Build27)"},
        {1, "已是最新版本|V16.1(Build2026103001)"},
        {0, "最新版本|未知"},
        {-1, "最新版本|未知"},
        {3, "最新版本|未知"},
    };
    for (const auto &[result, expected] : cases)
        EXPECT_EQ(notice(result), QString::fromUtf8(expected)) << result;
}

TEST_F(NewVersionNoticeTest, RemoteTitleIsEscaped)
{
    // The title ends up inside HTML, so markup characters in it must arrive as entities.
    UpdateInfoTitle = "<script>alert(1)</script>&\"";
    EXPECT_EQ(notice(2), QString::fromUtf8("发现新版本|V16.1(Build&lt;script&gt;alert(1)&lt;/"
                                           "script&gt;&amp;&quot;)"));
    UpdateInfoTitle.clear();
    EXPECT_EQ(notice(2), QString::fromUtf8("发现新版本|V16.1(Build)"));
}

TEST_F(NewVersionNoticeTest, EveryExactOccurrenceIsReplacedAndNothingElse)
{
    const QString page = NewVersionNotice(1, Template + Template);
    EXPECT_EQ(page.count(QString::fromUtf8("已是最新版本")), 2);
    EXPECT_EQ(page.count("V16.1(Build2026103001)"), 2);
    EXPECT_FALSE(page.contains("$xt_"));
    EXPECT_TRUE(page.startsWith("<li><a href=\"ShowForm_CheckNewVer\"><span class=\"Warn_Red\">"));

    // Placeholders are matched case-sensitively, so these variants stay as they are.
    EXPECT_EQ(NewVersionNotice(1, "$XT_CHECKNEWVER1$ $Xt_checknewver1_01$"),
              "$XT_CHECKNEWVER1$ $Xt_checknewver1_01$");
    EXPECT_EQ(NewVersionNotice(2, "<p>no placeholders</p>"), "<p>no placeholders</p>");
}

} // namespace
