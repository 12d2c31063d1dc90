/*
 * Drives the company window by mouse and key against the xt_userinfo table and reads the table
 * back to see what was stored. The dialog loads when it is shown and saves when its button is
 * clicked, both on background threads, so the tests wait for those threads before they type or
 * check. BoxRecorder gathers the texts of the message boxes, and SavedFlag and result() tell
 * whether the window ended with a save. The last two tests press the exit button while a load or a
 * save is still pending.
 */
#include "AdminFixtures.h"
#include "BoxRecorder.h"
#include "HeldCompanyLoad.h"

#include "admin/CompanyInfo.h"
#include "admin/ui/CompanyInfoDialog.h"
#include "common/Closures.h"
#include "common/ui/BusyState.h"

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
    // The brand is found anywhere in the name but only in its exact case, so "北京Quorvane科技" is
    // refused and "quorvane" passes. Blanks are not trimmed: three of them count as a name. An
    // empty refusal means the name is accepted.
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
    // A second row with a high key shows that load and save keep to the row with the lowest
    // userinfoid; its name must still be 第二行 at the end.
    folder.execData("insert into xt_userinfo(userinfoid,username) values(99,'第二行')");
    BoxRecorder boxes;
    CompanyInfoDialog dialog;
    // The confirmation appears only on request: the next test leaves this unset and expects no box
    // after its save.
    dialog.ShowSavedMessage = 1;
    dialog.show();
    ASSERT_TRUE(WaitForBackgroundThreads(10000));
    EXPECT_TRUE(dialog.nameBox->text().contains("Quorvane"));
    // The apostrophe would end an SQL literal if the name were put into the statement unescaped,
    // and the line break in the profile must come back unchanged.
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
    // An address box left empty is stored as empty text, not as null.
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
    // The refusal comes within the click itself, before any background work, so no wait is needed
    // here. The focus returns to the box that has to be corrected.
    EXPECT_EQ(boxes.texts.last(), "公司名称不能为空，请重新输入！");
    EXPECT_EQ(dialog.focusWidget(), dialog.nameBox);
    dialog.nameBox->setText("青木贸易");
    dialog.phoneBox->setText("010-1");
    QTest::mouseClick(dialog.saveButton, Qt::LeftButton);
    ASSERT_TRUE(WaitForBackgroundThreads(10000));
    EXPECT_EQ(boxes.texts.size(), 1); // no confirmation at start-up
    EXPECT_EQ(dialog.SavedFlag, 1);
    // With no row to update, the save inserted one.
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
    // An unsaved edit gives Escape something to drop; the table is read again below to show that
    // it never arrived there.
    dialog.nameBox->setText("改了");
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.SavedFlag, 0);
    EXPECT_TRUE(LoadCompanyInfo().name.contains("Quorvane"));
}

// 下次再说 of the start-up's prompt, or 退出 of the window a clerk opens, pressed while the data
// still loads (the wait box's X gives the window back): the window closes as soon as the load has
// ended, without saving.
TEST(CompanyPromptDuringLoad, ItsExitClosesTheWindowOnceTheLoadHasEnded)
{
    for (const bool prompt : {true, false}) {
        SCOPED_TRACE(prompt ? "the start-up's prompt" : "the window of the ribbon");
        ProgramFolder folder;
        BoxRecorder boxes;
        // Made before the window is shown, so that it is in place when the load begins.
        HeldCompanyLoad held;
        CompanyInfoDialog dialog;
        if (prompt)
            dialog.usePromptForm();
        EXPECT_EQ(dialog.exitButton->text(), prompt ? "下次再说(&C)" : "退出(&C)");
        dialog.show();
        // Waits until the worker is inside the load; an earlier click would not test an exit
        // during loading.
        ASSERT_TRUE(QTest::qWaitFor([&] { return held.loads() == 1; }, 10000));
        HideBusyOverlays();
        QTest::mouseClick(dialog.exitButton, Qt::LeftButton);
        // Lets a close that was merely queued take effect, so that the next check would notice a
        // window closing too early.
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialog.isVisible()); // the worker still needs the window

        held.release();
        // The wait keeps the event loop running, which the window needs to learn that the load has
        // ended and to close.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 10000));
        EXPECT_EQ(dialog.result(), QDialog::Rejected);
        EXPECT_EQ(dialog.SavedFlag, 0);
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('|').toStdString();
        ASSERT_TRUE(WaitForBackgroundThreads(10000));
        EXPECT_FALSE(IsBusy());
        EXPECT_TRUE(LoadCompanyInfo().name.contains("Quorvane"));
    }
}

// A save still running when 退出 is pressed answers first: a refusal is shown, then the window
// closes.
TEST(CompanyPromptDuringLoad, ASaveRunningWhenExitIsPressedAnswersFirst)
{
    ProgramFolder folder;
    folder.execData("delete from xt_userinfo");
    folder.execData("insert into xt_userinfo(userinfoid,username) values(7,'已有')");
    BoxRecorder boxes;
    CompanyInfoDialog dialog;
    dialog.show();
    ASSERT_TRUE(WaitForBackgroundThreads(10000));
    // The window has loaded row 7, which is now replaced by row 8. The save looks for the row it
    // loaded, finds none and is refused instead of overwriting the other row.
    folder.execData("delete from xt_userinfo");
    folder.execData("insert into xt_userinfo(userinfoid,username) values(8,'另一行')");
    dialog.nameBox->setText("青木贸易");
    QTest::mouseClick(dialog.saveButton, Qt::LeftButton);
    QTest::mouseClick(dialog.exitButton, Qt::LeftButton); // 退出 while the save runs
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.isVisible(); }, 10000));
    EXPECT_EQ(boxes.texts, QStringList{"保存失败！该资料不存在！"});
    EXPECT_EQ(dialog.SavedFlag, 0);
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
}

} // namespace
