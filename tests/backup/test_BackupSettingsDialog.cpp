/*
 * Drives the backup settings dialog without a user: message boxes are collected in boxes, the
 * modal dialog is handed to a handler function and the clock is fixed, so texts, focus and written
 * dates can be compared exactly. Settings travel from config.ini into the boxes, through the
 * checks in save(), back to the file in the background and, after a successful save, into
 * TheDataModule. save() returns as soon as the input is accepted or refused, so a test that looks
 * at the outcome of a write has to call WaitForBackgroundThreads first.
 */
#include "BoxRecorder.h"
#include "DialogFixture.h"
#include "UnwritableSettings.h"

#include "backup/ui/BackupCommands.h"
#include "backup/ui/BackupSettingsDialog.h"
#include "common/Clock.h"
#include "common/Closures.h"
#include "common/IniFile.h"
#include "common/SecretProtector.h"

#include <QTest>

namespace
{

class SettingsDialogTest : public BackupDialogTest
{
  protected:
    void SetUp() override
    {
        BackupDialogTest::SetUp();
        SetFixedNow(QDateTime(QDate(2026, 12, 15), QTime(7, 59, 59)));
        // Without the file the dialog starts from its defaults, which several tests rely on:
        // backup on exit ticked and 30 days of retention.
        QFile::remove(folder.file("config.ini"));
    }
    // Builds a new reader for each call, so a check after a save does not depend on an object
    // created before it.
    IniFile ini() const { return IniFile(folder.file("config.ini")); }
    BoxRecorder boxes;
};

TEST_F(SettingsDialogTest, ShowsTheStoredValuesAndOffersTheChannelTests)
{
    WriteTestFile(folder.file("config.ini"),
                  "[Bak_Cfg]\nB_retentiondays=7\n[Email_Cfg]\nE_port=0x1D\n");
    IniFile file = ini();
    WriteSecretSetting(file, "Ftp_Cfg", "F_password", "ftp-pw");
    BackupSettingsDialog dialog;
    dialog.show();
    EXPECT_TRUE(dialog.backupOnExitBox->isChecked());
    EXPECT_FALSE(dialog.scheduledBackupBox->isVisible());
    // One of the three is enough to put the interval out of reach: disabled itself, hidden, or
    // inside a disabled parent.
    EXPECT_FALSE(dialog.intervalEdit->isEnabled() && dialog.intervalEdit->isVisible() &&
                 dialog.intervalEdit->parentWidget()->isEnabled());
    EXPECT_EQ(dialog.retentionEdit->text(), "7");
    EXPECT_EQ(dialog.mailPortEdit->text(), "29");
    EXPECT_EQ(dialog.ftpPasswordEdit->text(), "ftp-pw");
    EXPECT_EQ(dialog.ftpPasswordEdit->echoMode(), QLineEdit::Password);
    EXPECT_EQ(dialog.backupFolderEdit->text(), folder.path() + "/自动备份数据/");
    EXPECT_TRUE(dialog.backupFolderEdit->isReadOnly());
    // the caret stands after the path, which is not selected
    EXPECT_EQ(dialog.focusWidget(), dialog.backupFolderEdit);
    EXPECT_FALSE(dialog.backupFolderEdit->hasSelectedText());
    EXPECT_EQ(dialog.backupFolderEdit->cursorPosition(), dialog.backupFolderEdit->text().size());
    for (QPushButton *b :
         {dialog.verifyMailButton, dialog.verifyFtpButton, dialog.verifyCloudButton})
        EXPECT_TRUE(b->isEnabled());
}

TEST_F(SettingsDialogTest, TheFirstRefusalIsShownAndTheLaterBoxesAreLeftAlone)
{
    BackupSettingsDialog dialog;
    dialog.show();
    // Bad numbers and missing texts are treated differently: "abc" is replaced by 0 without a box,
    // while the empty mail host gives the single box recorded and ends the save.
    dialog.retentionEdit->setText("abc");
    dialog.mailBox->setChecked(true);
    dialog.mailHostEdit->clear();
    dialog.ftpPortEdit->setText("1");

    EXPECT_FALSE(dialog.save());

    EXPECT_EQ(boxes.texts, QStringList{"邮件服务器不能为空，请重新输入！"});
    EXPECT_EQ(dialog.focusWidget(), dialog.mailHostEdit);
    EXPECT_EQ(dialog.retentionEdit->text(), "0"); // corrected before the mail checks
    EXPECT_EQ(dialog.ftpPortEdit->text(), "1");   // not reached in this click
    // SetUp removed the file, so its absence shows that a refused save writes nothing, not even
    // the corrected retention.
    EXPECT_FALSE(QFile::exists(folder.file("config.ini")));
}

TEST_F(SettingsDialogTest, AnEmptyOrLongFolderIsRefusedOnlyWhenABackupKindIsTicked)
{
    BackupSettingsDialog dialog;
    dialog.show();
    dialog.chooseBackupFolder(QString());
    EXPECT_EQ(boxes.texts.value(0), "本地备份路径不能为空，请重新选择！");
    dialog.chooseBackupFolder(QString(501, 'a'));
    EXPECT_EQ(boxes.texts.value(1), "本地备份路径太长，请重新选择！");
    dialog.chooseBackupFolder(folder.file("备份"));
    EXPECT_EQ(dialog.backupFolderEdit->text(), folder.file("备份") + "/");

    // Clearing the box directly bypasses chooseBackupFolder, so this refusal comes from the check
    // in save() itself.
    dialog.backupFolderEdit->clear();
    EXPECT_FALSE(dialog.save());
    EXPECT_EQ(boxes.texts.value(2), "本地备份路径不能为空，请重新选择！");
    // Backup on exit is the only kind ticked by default; with it off nothing needs a folder, and
    // the empty path is stored.
    dialog.backupOnExitBox->setChecked(false);
    EXPECT_TRUE(dialog.save());
    WaitForBackgroundThreads(20000);
    EXPECT_EQ(ini().readString("Bak_Cfg", "B_path"), "");
}

TEST_F(SettingsDialogTest, ASuccessfulSaveClosesTheWindowAndTheSettingsAreReadAgain)
{
    // The handler plays the user while the command has the dialog open, so it must be set before
    // RunBackupSettingsCommand. The cast relies on that command opening a BackupSettingsDialog.
    SetModalDialogHandler([](QDialog *d) {
        auto *dialog = static_cast<BackupSettingsDialog *>(d);
        dialog->show();
        dialog->retentionEdit->setText("12");
        dialog->mailPortEdit->setText("465");
        dialog->printStylesBox->setChecked(false);
        EXPECT_TRUE(dialog->save());
        WaitForBackgroundThreads(20000);
        EXPECT_FALSE(dialog->isVisible());
        return dialog->result();
    });
    RunBackupSettingsCommand(nullptr);

    EXPECT_EQ(boxes.texts, QStringList{"设置成功！"});
    EXPECT_EQ(ini().readString("Bak_Cfg", "B_retentiondays"), "12");
    // No backup time was stored, so it is the fixed 07:59:59; that is not later than now, and the
    // default interval of one day moves it to the 16th.
    EXPECT_EQ(ini().readString("Bak_Cfg", "B_nextdate1"), "2026-12-16 07:59:59");
    EXPECT_EQ(ini().keys("Bak_Cfg").size(), 9);
    const BackupSettings s = TheDataModule->backupSettings();
    EXPECT_EQ(s.BackupRetentionDays, 12);
    EXPECT_EQ(s.MailPort, 465);
    EXPECT_EQ(s.BackupPrintStyles, 0);
}

TEST_F(SettingsDialogTest, AFailedSaveKeepsTheWindowOpenAndTheDataModuleAsItWas)
{
    QDir().mkpath(folder.file("config.ini")); // a folder where the file should be
    SetModalDialogHandler([](QDialog *d) {
        auto *dialog = static_cast<BackupSettingsDialog *>(d);
        dialog->show();
        dialog->retentionEdit->setText("12");
        dialog->save();
        WaitForBackgroundThreads(20000);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->SettingsSaved, 0);
        dialog->close();
        return dialog->result();
    });
    RunBackupSettingsCommand(nullptr);
    // Ends the test if no box was recorded, because the next line indexes the list.
    ASSERT_EQ(boxes.texts.size(), 1);
    EXPECT_TRUE(boxes.texts[0].startsWith("设置失败！详细信息：")) << boxes.texts[0].toStdString();
    EXPECT_EQ(TheDataModule->backupSettings().BackupRetentionDays, 30);
    EXPECT_EQ(folder.errorLogText(), "");
}

// config.ini that cannot be written, through links in a loop or a link into a folder that may
// not be written: 保存 says "设置失败！详细信息：" with the file and the reason, and the window
// stays open with the values typed; the file where the links lead is left as it was.
class SettingWriteFailuresBackupSettings : public SettingsDialogTest
{
};

TEST_F(SettingWriteFailuresBackupSettings, SaveSaysTheFileAndTheReason)
{
    for (const UnwritableKind kind :
         {UnwritableKind::LinkLoop, UnwritableKind::FolderNotWritable}) {
        SCOPED_TRACE(UnwritableSettings::name(kind));
        WriteTestFile(folder.file("config.ini"), "[Bak_Cfg]\nB_retentiondays=7\n");
        UnwritableSettings unwritable(folder.file("config.ini"), kind);
        ASSERT_TRUE(unwritable.ready());
        // The recorder outlives both rounds and the whole list is compared below, so the first
        // round's message has to go.
        boxes.texts.clear();
        BackupSettingsDialog dialog;
        dialog.show();
        dialog.retentionEdit->setText("12");
        // True means only that the input passed the checks; the write fails afterwards and is
        // reported through the box.
        ASSERT_TRUE(dialog.save());
        ASSERT_TRUE(WaitForBackgroundThreads(20000));
        EXPECT_EQ(boxes.texts, QStringList{"设置失败！详细信息：" + unwritable.failureText()});
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_EQ(dialog.SettingsSaved, 0);
        EXPECT_EQ(dialog.retentionEdit->text(), "12");
        // A loop of links leads to no file, so only the other kind has bytes to compare.
        if (kind == UnwritableKind::FolderNotWritable)
            EXPECT_EQ(unwritable.realBytes(), "[Bak_Cfg]\nB_retentiondays=7\n");
    }
}

} // namespace
