/*
 * Checks changing and resetting a login password, first through ChangeLoginPassword on a real
 * aa_staff row, then through the dialog on top of it. ChangeLoginPassword answers an empty text on
 * success and otherwise the message to show; the dialog closes as accepted in the first case and
 * stays open in the second. The stored value is written as raw SQL and read back with stored(), so
 * null, empty, plain and hashed values can all be tried. The dialog saves on a background thread,
 * so its tests wait for that before looking at the result.
 */
#include "AdminFixtures.h"
#include "BoxRecorder.h"

#include "admin/PasswordChange.h"
#include "admin/ui/ChangePasswordDialog.h"
#include "common/Closures.h"
#include "common/PasswordHash.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

using namespace admintest;

constexpr int Staff = 41;

// The value goes into the statement as it stands, so the caller brings the quotes: null and
// 'plain' are both valid. An existing row is deleted first, so the insert does not meet a
// duplicate.
void setStored(ProgramFolder &folder, const QString &valueSql)
{
    folder.execData(QString("delete from aa_staff where staffid=%1;"
                            "insert into aa_staff(staffid,name,loginpwd) values(%1,'张三',%2)")
                        .arg(Staff)
                        .arg(valueSql));
}

// Answered as a QVariant because a null and an empty text look alike once turned into a string.
QVariant stored()
{
    return scalar(QString("select loginpwd from aa_staff where staffid=%1").arg(Staff));
}

// Which old passwords each kind of stored value accepts.
TEST(PasswordChange, OldPasswordIsCheckedAgainstEachKindOfStoredValue)
{
    // A null accepts any old password, an empty text only an empty one, and a plain text only an
    // exact match, in which case and trailing spaces count.
    const struct {
        const char *storedSql;
        const char *typedOld;
        bool accepted;
    } cases[] = {
        {"null", "", true},           {"null", "anything", true}, {"''", "", true},
        {"''", "x", false},           {"'plain'", "plain", true}, {"'plain'", "Plain", false},
        {"'plain'", "plain ", false},
    };
    for (const auto &c : cases) {
        ProgramFolder folder;
        setStored(folder, c.storedSql);
        // The apostrophe and the space in the new password must survive the way into the database
        // unchanged.
        const QString answer = ChangeLoginPassword(ChangePassword, c.typedOld, "n'ew pw", Staff);
        EXPECT_EQ(answer, c.accepted ? "" : "旧密码错误！") << c.storedSql << " / " << c.typedOld;
        if (c.accepted) {
            // A plain stored value is replaced by a hash as soon as the password is changed.
            EXPECT_TRUE(IsPasswordHash(stored().toString()));
            EXPECT_TRUE(VerifyPassword("n'ew pw", stored().toString()));
        }
    }
}

TEST(PasswordChange, HashedPasswordChangesAndEmptyNewPasswordStoresNone)
{
    ProgramFolder folder;
    setStored(folder, "'" + HashPassword("old") + "'");
    EXPECT_EQ(ChangeLoginPassword(ChangePassword, "wrong", "", Staff), "旧密码错误！");
    EXPECT_EQ(ChangeLoginPassword(ChangePassword, "old", "", Staff), "");
    EXPECT_EQ(stored().toString(), "");
    // The text check above would also pass for null, and a null accepts any old password, so the
    // two must be told apart.
    EXPECT_FALSE(stored().isNull());
}

TEST(PasswordChange, ResetNeedsNoOldPasswordAndAMissingOperatorIsNamed)
{
    ProgramFolder folder;
    setStored(folder, "'secret'");
    EXPECT_EQ(ChangeLoginPassword(ResetPassword, "ignored", "", Staff), "");
    EXPECT_EQ(stored().toString(), "");
    // No row has this id. Resetting says so, while changing answers as for a wrong old password.
    EXPECT_EQ(ChangeLoginPassword(ResetPassword, "", "", 9999), "操作员不存在！");
    EXPECT_EQ(ChangeLoginPassword(ChangePassword, "", "x", 9999), "旧密码错误！");
}

TEST(PasswordChange, DatabaseErrorIsLoggedAndAnsweredAsAFailure)
{
    ProgramFolder folder;
    // Renaming the column makes the statement fail, which stands for a database error during the
    // save.
    folder.execData("alter table aa_staff rename column loginpwd to oldpwd");
    EXPECT_EQ(ChangeLoginPassword(ChangePassword, "", "x", Staff), "保存失败！");
    EXPECT_TRUE(folder.errorLogText().contains("[A_10002] [0_-1_0]"));
}

// The dialog is a member, so it is constructed before SetUp writes the row and the operator
// globals; it is shown only afterwards. The folder is declared first and therefore outlives the
// dialog.
class ChangePasswordDialogTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        setStored(folder, "'old'");
        OperatorStaffId = Staff;
        OperatorName = "张三";
        dialog.show();
    }
    void type(const QString &old, const QString &fresh, const QString &repeat)
    {
        dialog.oldPasswordBox->setText(old);
        dialog.newPasswordBox->setText(fresh);
        dialog.repeatPasswordBox->setText(repeat);
    }
    ProgramFolder folder;
    // Questions are answered with Yes unless a test sets another answer.
    BoxRecorder boxes{QMessageBox::Yes};
    ChangePasswordDialog dialog;
};

TEST_F(ChangePasswordDialogTest, SuccessClosesWithoutAMessage)
{
    EXPECT_EQ(dialog.operatorBox->text(), "张三");
    type("old", "new", "new");
    QTest::mouseClick(dialog.saveButton, Qt::LeftButton);
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(VerifyPassword("new", stored().toString()));
}

TEST_F(ChangePasswordDialogTest, RefusalsKeepTheEntries)
{
    type("old", "a", "b");
    QTest::mouseClick(dialog.saveButton, Qt::LeftButton);
    // There is no wait before this check, so differing new passwords must be refused within the
    // click itself.
    EXPECT_EQ(boxes.texts.last(), "两次新密码不一致，请重新输入！");
    EXPECT_EQ(dialog.focusWidget(), dialog.newPasswordBox);
    type("bad", "n", "n");
    QTest::mouseClick(dialog.saveButton, Qt::LeftButton);
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    EXPECT_EQ(boxes.texts.last(), "旧密码错误！");
    EXPECT_EQ(dialog.oldPasswordBox->text(), "bad");
    EXPECT_TRUE(dialog.isVisible());
    // The stored value is still the plain text, so neither refusal wrote anything, not even a hash
    // of the old password.
    EXPECT_EQ(stored().toString(), "old");
}

TEST_F(ChangePasswordDialogTest, ResetAsksFirstAndEnterWalksTheBoxes)
{
    boxes.answerWith(QMessageBox::No);
    QTest::mouseClick(dialog.resetButton, Qt::LeftButton);
    EXPECT_EQ(boxes.texts.last(), "是否确定重置登录密码为空？");
    // Answering No leaves the password alone.
    EXPECT_EQ(stored().toString(), "old");
    dialog.oldPasswordBox->setFocus();
    QTest::keyClick(dialog.oldPasswordBox, Qt::Key_Return);
    EXPECT_EQ(dialog.focusWidget(), dialog.newPasswordBox);
    QTest::keyClick(dialog.newPasswordBox, Qt::Key_Return);
    // Enter in the last box only moves the focus to the save button; it does not save.
    QTest::keyClick(dialog.repeatPasswordBox, Qt::Key_Return);
    EXPECT_EQ(dialog.focusWidget(), dialog.saveButton);
    boxes.answerWith(QMessageBox::Yes);
    QTest::mouseClick(dialog.resetButton, Qt::LeftButton);
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    EXPECT_EQ(stored().toString(), "");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

} // namespace
