#include "AdminFixtures.h"
#include "BoxRecorder.h"

#include "admin/CompanyInfo.h"
#include "admin/ui/CompanyInfoDialog.h"
#include "common/Closures.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace
{

using namespace admintest;

TEST(CompanyInfo, NameCheckRefusesEmptyAndBrandNames)
{
    const struct {
        const char *name;
        const char *refusal;
    } cases[] = {
        {"", "公司名称不能为空，请重新输入！"},
        {"Quorvane", "请正确填写您的公司或个人信息！"},
        {"北京Quorvane科技", "请正确填写您的公司或个人信息！"},
        {"   ", ""},
        {"quorvane", ""},
        {"青木贸易", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(CheckCompanyName(c.name), c.refusal) << c.name;
}

// Edits the shown row; the dialog of the main window confirms with "保存成功！".
TEST(CompanyInfoDialog, EditsTheFirstRowAndConfirms)
{
    ProgramFolder folder;
    folder.execData("insert into xt_userinfo(userinfoid,username) values(99,'第二行')");
    BoxRecorder boxes;
    CompanyInfoDialog dialog;
    dialog.ShowSavedMessage = 1;
    dialog.show();
    ASSERT_TRUE(WaitForBackgroundThreads(10000));
    EXPECT_TRUE(dialog.nameBox->text().contains("Quorvane"));
    dialog.nameBox->setText("O'Brien 贸易");
    dialog.addressBox->setText("");
    dialog.profileBox->setPlainText("第一行\n第二行");
    QTest::mouseClick(dialog.saveButton, Qt::LeftButton);
    ASSERT_TRUE(WaitForBackgroundThreads(10000));
    EXPECT_EQ(boxes.texts, QStringList{"保存成功！"});
    EXPECT_EQ(dialog.SavedFlag, 1);
    EXPECT_FALSE(dialog.isVisible());
    const CompanyInfo saved = LoadCompanyInfo();
    EXPECT_EQ(saved.name, "O'Brien 贸易");
    EXPECT_EQ(saved.profile, "第一行\n第二行");
    EXPECT_FALSE(scalar("select adr from xt_userinfo order by userinfoid").isNull());
    EXPECT_EQ(scalar("select username from xt_userinfo where userinfoid=99").toString(), "第二行");
}

TEST(CompanyInfoDialog, EmptyTableGetsItsFirstRowAndRefusalsKeepTheWindow)
{
    ProgramFolder folder;
    folder.execData("delete from xt_userinfo");
    BoxRecorder boxes;
    CompanyInfoDialog dialog;
    dialog.show();
    ASSERT_TRUE(WaitForBackgroundThreads(10000));
    EXPECT_TRUE(dialog.nameBox->text().isEmpty());
    QTest::mouseClick(dialog.saveButton, Qt::LeftButton);
    EXPECT_EQ(boxes.texts.last(), "公司名称不能为空，请重新输入！");
    EXPECT_EQ(dialog.focusWidget(), dialog.nameBox);
    dialog.nameBox->setText("青木贸易");
    dialog.phoneBox->setText("010-1");
    QTest::mouseClick(dialog.saveButton, Qt::LeftButton);
    ASSERT_TRUE(WaitForBackgroundThreads(10000));
    EXPECT_EQ(boxes.texts.size(), 1); // no confirmation at start-up
    EXPECT_EQ(dialog.SavedFlag, 1);
    EXPECT_EQ(rows("xt_userinfo"), 1);
    EXPECT_EQ(LoadCompanyInfo().phone, "010-1");
}

TEST(CompanyInfoDialog, EnterWalksTheBoxesAndEscapeLeavesWithoutSaving)
{
    ProgramFolder folder;
    CompanyInfoDialog dialog;
    dialog.show();
    ASSERT_TRUE(WaitForBackgroundThreads(10000));
    dialog.addressBox->setFocus();
    QTest::keyClick(dialog.addressBox, Qt::Key_Return);
    EXPECT_EQ(dialog.focusWidget(), dialog.profileBox);
    dialog.nameBox->setText("改了");
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.SavedFlag, 0);
    EXPECT_TRUE(LoadCompanyInfo().name.contains("Quorvane"));
}

} // namespace
