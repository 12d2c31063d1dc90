#include "AdminFixtures.h"
#include "BoxRecorder.h"
#include "UnwritableSettings.h"

#include "admin/Preferences.h"
#include "admin/ui/PreferencesDialog.h"
#include "common/Closures.h"
#include "common/IniFile.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace
{

using namespace admintest;

constexpr int Staff = 52;

TEST(Preferences, MinutesTextIsAWholeNumberOfZeroOrMore)
{
    const struct {
        const char *typed;
        const char *kept;
    } cases[] = {{"15", "15"}, {"0", "0"},  {"007", "007"}, {"2147483647", "2147483647"},
                 {"", "0"},    {"-3", "0"}, {"abc", "0"},   {"2147483648", "0"}};
    for (const auto &c : cases)
        EXPECT_EQ(CorrectedMinutesText(c.typed), c.kept) << c.typed;
}

class PreferencesDialogTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        folder.execData(QString("insert into aa_staff(staffid,name,idlemin,printpreview,"
                                "defaultprint) values(%1,'O''Neil',5,1,0)")
                            .arg(Staff));
        OperatorStaffId = Staff;
        OperatorName = "O'Neil";
        OperatorIdleMinutes = 5;
        OperatorPrintPreview = true;
        OperatorDefaultPrint = false;
        ApplyContextMenuSetting = [this] { ++contextMenuApplied; };
        IniFile(folder.file("config.ini")).removeKey("Other", "createrightmenu");
    }
    void TearDown() override { ApplyContextMenuSetting = {}; }
    int configValue()
    {
        return IniFile(folder.file("config.ini")).readInteger("Other", "createrightmenu", -9);
    }

    ProgramFolder folder;
    BoxRecorder boxes;
    int contextMenuApplied = 0;
};

// Saved by the operator's key: a renamed operator keeps the preferences; the session takes
// the new values and the dialog closes silently.
TEST_F(PreferencesDialogTest, SaveWritesTheRowTheSessionAndThePcChoice)
{
    folder.execData(QString("update aa_staff set name='改名' where staffid=%1").arg(Staff));
    PreferencesDialog dialog;
    dialog.show();
    EXPECT_EQ(dialog.minutesBox->text(), "5");
    EXPECT_TRUE(dialog.previewBox->isChecked());
    EXPECT_TRUE(dialog.contextMenuBox->isChecked()); // no key: wanted
    dialog.minutesBox->setText("-3");
    dialog.previewBox->setChecked(false);
    dialog.printAfterSaveBox->setChecked(true);
    dialog.contextMenuBox->setChecked(false);
    QTest::keyClick(dialog.minutesBox, Qt::Key_Return);
    ASSERT_TRUE(WaitForBackgroundThreads(10000));
    EXPECT_TRUE(boxes.texts.isEmpty());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(scalar(QString("select idlemin||','||printpreview||','||defaultprint from aa_staff "
                             "where staffid=%1")
                         .arg(Staff))
                  .toString(),
              "0,0,1");
    EXPECT_EQ(OperatorIdleMinutes, 0);
    EXPECT_FALSE(OperatorPrintPreview);
    EXPECT_TRUE(OperatorDefaultPrint);
    EXPECT_EQ(configValue(), 0);
    EXPECT_EQ(contextMenuApplied, 1);
}

TEST_F(PreferencesDialogTest, MissingRowKeepsTheSessionButStillWritesThePcChoice)
{
    folder.execData(QString("delete from aa_staff where staffid=%1").arg(Staff));
    PreferencesDialog dialog;
    dialog.show();
    dialog.minutesBox->setText("30");
    QTest::mouseClick(dialog.saveButton, Qt::LeftButton);
    ASSERT_TRUE(WaitForBackgroundThreads(10000));
    EXPECT_EQ(boxes.texts, QStringList{"保存失败！该资料不存在！"});
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(OperatorIdleMinutes, 5);
    EXPECT_EQ(configValue(), 1);
    EXPECT_EQ(contextMenuApplied, 1);
}

// Destroyed while shown, its minutes box holding a text to correct and the focus: the box
// finishes its editing as the dialog's base destroys it, and no handler of the dialog runs then
// (the text is left as it was).
TEST_F(PreferencesDialogTest, DestroyedWhileTheMinutesAreEditedRunsNothingOfItsOwn)
{
    auto *dialog = new PreferencesDialog;
    dialog->show();
    dialog->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog));
    ASSERT_TRUE(dialog->minutesBox->hasFocus());
    dialog->minutesBox->setText("abc");
    QObject probe;
    QObject *const window = dialog;
    QStringList changedAsItWent;
    QObject::connect(dialog->minutesBox, &QLineEdit::textChanged, &probe, [&](const QString &t) {
        if (!qobject_cast<PreferencesDialog *>(window))
            changedAsItWent << t;
    });
    delete dialog;
    EXPECT_TRUE(changedAsItWent.isEmpty()) << changedAsItWent.join(u',').toStdString();
}

TEST_F(PreferencesDialogTest, EscapeLeavesEverythingUntouched)
{
    IniFile(folder.file("config.ini")).writeInteger("Other", "createrightmenu", 0);
    PreferencesDialog dialog;
    dialog.show();
    EXPECT_FALSE(dialog.contextMenuBox->isChecked());
    dialog.minutesBox->setText("99");
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(scalar(QString("select idlemin from aa_staff where staffid=%1").arg(Staff)).toInt(),
              5);
    EXPECT_EQ(contextMenuApplied, 0);
}

// The PC's choice that config.ini cannot take (links in a loop, a link into a folder that may not
// be written): the dialog says so with the file and the reason and stays open, the entry is left
// as it was; the operator's own values are saved all the same. With the database failing too,
// both are said.
class SettingWriteFailuresPreferences : public PreferencesDialogTest
{
};

TEST_F(SettingWriteFailuresPreferences, SaveSaysWhyThePcChoiceWasNotKept)
{
    for (const UnwritableKind kind :
         {UnwritableKind::LinkLoop, UnwritableKind::FolderNotWritable}) {
        SCOPED_TRACE(UnwritableSettings::name(kind));
        UnwritableSettings unwritable(folder.file("config.ini"), kind);
        ASSERT_TRUE(unwritable.ready());
        boxes.texts.clear();
        PreferencesDialog dialog;
        dialog.show();
        dialog.minutesBox->setText("12");
        dialog.contextMenuBox->setChecked(false);
        QTest::mouseClick(dialog.saveButton, Qt::LeftButton);
        ASSERT_TRUE(WaitForBackgroundThreads(10000));
        EXPECT_EQ(boxes.texts, QStringList{"保存失败！详细信息：" + unwritable.failureText()});
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_FALSE(dialog.contextMenuBox->isChecked());
        EXPECT_EQ(contextMenuApplied, 0);
        EXPECT_EQ(OperatorIdleMinutes, 12);
        EXPECT_EQ(scalar(QString("select idlemin from aa_staff where staffid=%1").arg(Staff)), 12);
    }

    folder.execData(QString("delete from aa_staff where staffid=%1").arg(Staff));
    UnwritableSettings unwritable(folder.file("config.ini"), UnwritableKind::LinkLoop);
    boxes.texts.clear();
    PreferencesDialog dialog;
    dialog.show();
    QTest::mouseClick(dialog.saveButton, Qt::LeftButton);
    ASSERT_TRUE(WaitForBackgroundThreads(10000));
    EXPECT_EQ(boxes.texts, QStringList{"保存失败！该资料不存在！\n" + unwritable.failureText()});
}

} // namespace
