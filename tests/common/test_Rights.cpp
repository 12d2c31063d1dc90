/*
 * Checks that the answer to whether an operator may do something comes from two session globals,
 * the kind of rights and a dash-separated list of codes, and pins the wording of the refusals.
 * Each question about rights follows a call of session(), which sets both globals together, so no
 * case inherits a value from the one before. The fixture clears them after each test because they
 * outlive it.
 */
#include "common/Globals.h"
#include "common/Rights.h"

#include <gtest/gtest.h>

namespace
{

class RightsTest : public ::testing::Test
{
  protected:
    void TearDown() override
    {
        OperatorRightsKind.clear();
        OperatorRights.clear();
    }
    static void session(const char *kind, const char *rights)
    {
        OperatorRightsKind = QString::fromUtf8(kind);
        OperatorRights = QString::fromUtf8(rights);
    }
};

TEST_F(RightsTest, AnswersFromTheSession)
{
    // The administrator kind is granted even an empty or unlisted code. Otherwise a code must
    // equal a whole entry between dashes: "02-0100" occurs inside "0100202-0100703" but is
    // refused. An empty kind still goes by the list.
    struct Case {
        const char *kind;
        const char *rights;
        const char *code;
        bool granted;
    } cases[] = {
        {"管理员权限", "", "0100702", true},
        {"管理员权限", "", "9999999", true},
        {"管理员权限", "", "", true},
        {"其他权限", "0100702-0100703", "0100702", true},
        {"其他权限", "0100702-0100703", "0100703", true},
        {"其他权限", "0100702-0100703", "0100704", false},
        {"其他权限", "0100202-0100702-0100703", "0100702", true},
        {"其他权限", "0100202-0100703", "0100702", false},
        {"其他权限", "", "0100702", false},
        {"其他权限", "0100702", "", false},
        // part of an entry, or two entries' neighbouring halves, is no right
        {"其他权限", "0100202-0100703", "01002", false},
        {"其他权限", "0100202-0100703", "02-0100", false},
        {"", "0100702", "0100702", true},
        {"", "", "0100702", false},
    };
    for (const Case &c : cases) {
        session(c.kind, c.rights);
        EXPECT_EQ(HasRight(QString::fromUtf8(c.code)), c.granted)
            << c.kind << " [" << c.rights << "] " << c.code;
    }
}

TEST_F(RightsTest, AdministratorTest)
{
    session("管理员权限", "");
    EXPECT_TRUE(IsAdministrator());
    session("其他权限", "0100702");
    EXPECT_FALSE(IsAdministrator());
    session("", "");
    EXPECT_FALSE(IsAdministrator());
}

TEST_F(RightsTest, RefusalTexts)
{
    // The path and the action are both filled in: 新增 ends up between 【 and 】.
    EXPECT_EQ(RightRefusalText(QStringLiteral("员工目录->员工资料->费用报销开单"),
                               QStringLiteral("新增")),
              QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在"
                             "员工目录->员工资料->费用报销开单中添加【新增】权限！"));
    EXPECT_EQ(AdministratorRefusalText(),
              QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：请联系管理员在"
                             "基础数据->员工目录->员工资料中勾选管理员标志！"));
    EXPECT_EQ(PasswordResetRefusalText(),
              QStringLiteral("操作被阻止！\r\n原因：您没有此项权限！\r\n建议：增加管理员权限！"));
}

} // namespace
