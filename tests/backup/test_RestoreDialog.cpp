/*
 * Drives the restore window from choosing a backup to the restart, with message boxes, modal
 * dialogs and restarts recorded instead of shown or performed. A backup is first verified, which
 * unpacks it and fills the list; the ticked entries are then restored after a confirmation. Both
 * steps work on background threads, so a test waits for these before it looks at the result. The
 * tests then compare the live data file, the print styles and config.ini with what was there
 * before.
 */
#include "RestoreWindowFixture.h"
#include "UnwritableSettings.h"

#include "backup/BackupFiles.h"
#include "backup/RestoreEngine.h"
#include "backup/ui/RestoreDialog.h"
#include "common/Clock.h"
#include "common/Closures.h"
#include "common/IniFile.h"

#include <QFileDialog>
#include <QMenu>

namespace
{

class RestoreDialogTest : public RestoreWindowTest
{
  protected:
    // A backup made by the program: the data file with a marker row and two print styles.
    QString makeBackup()
    {
        // The marker row exists only while the backup is made and is deleted afterwards, so
        // finding it again proves that the data came from the archive.
        folder.execData("insert into aa_unit(unitid,name) values(999,'备份中')");
        WriteTestFile(folder.file("Print/a.fr3"), TestStyle("backed-up"));
        WriteTestFile(folder.file("Print/sub/b.fr3"), TestStyle("sub"));
        // This style goes into the archive like the others, but the restore leaves it out, which
        // lets a test check a partly refused restore.
        WriteTestFile(folder.file("Print/deep.fr3"), RefusedTestStyle());
        changeSettings([](BackupSettings &s) { s.BackupPrintStyles = 1; });
        const QString archive = folder.file("b.zip");
        EXPECT_EQ(RunManualBackup(archive, Now(), OperatorName), "备份成功！");
        folder.execData("delete from aa_unit where unitid=999");
        // The live styles now differ from the archived ones: "changed" must give way to
        // "backed-up", while "mended" must survive because its archived counterpart is refused.
        WriteTestFile(folder.file("Print/a.fr3"), TestStyle("changed"));
        WriteTestFile(folder.file("Print/deep.fr3"), TestStyle("mended"));
        return archive;
    }
    int markerRows() const
    {
        // The connection is local to the call, so the fixture holds none open while a restore
        // replaces the data file.
        DbConnection conn(DataConnectionDefName);
        return conn.scalarInt("select count(*) from aa_unit where unitid=999");
    }
};

TEST_F(RestoreDialogTest, AChosenArchiveIsRestoredAndTheProgramRestarts)
{
    const QString archive = makeBackup();
    RestoreDialog dialog;
    dialog.show();
    QString filter;
    SetModalDialogHandler([&](QDialog *d) {
        auto *files = qobject_cast<QFileDialog *>(d);
        filter = files->nameFilters().join('|');
        files->selectFile(archive);
        return int(QDialog::Accepted);
    });
    dialog.chooseBackup();
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    // The handler takes whatever dialog it gets for a file dialog, and the cast gives null for
    // another kind, so it is removed before the restore begins.
    SetModalDialogHandler({});
    EXPECT_EQ(filter, "备份文件 (*.zip *.ZIP *.bak *.BAK)");
    // The expected name is built from Now() again, so it matches only while the clock gives the
    // same time as during makeBackup.
    const QString stem = BackupNameStem(OperatorName, ManualBackupKind, Now());
    EXPECT_EQ(listed(dialog),
              QStringList({stem + "_data.bak|数据文件|v", "Print/a.fr3|打印样式|v",
                           "Print/deep.fr3|打印样式|v", "Print/sub/b.fr3|打印样式|v"}));
    EXPECT_TRUE(boxes.texts.isEmpty());

    dialog.restoreTicked();
    ASSERT_TRUE(WaitForBackgroundThreads(20000));

    // The style that the report engine refuses is left out, listed, and the rest restored.
    EXPECT_EQ(boxes.texts.mid(1), QStringList{"恢复成功！系统将重启！\r\n"
                                              "以下打印样式不是有效的打印样式文件，未恢复：\r\n"
                                              "Print/deep.fr3"});
    EXPECT_EQ(boxes.captions.value(0), "提示");
    EXPECT_EQ(restarts, 1);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(markerRows(), 1);
    EXPECT_EQ(ReadTestFile(folder.file("Print/a.fr3")), TestStyle("backed-up"));
    // The style archived as Print/sub/b.fr3 lands directly in Print: the restore drops the
    // subfolder.
    EXPECT_EQ(ReadTestFile(folder.file("Print/b.fr3")), TestStyle("sub"));
    EXPECT_EQ(ReadTestFile(folder.file("Print/deep.fr3")), TestStyle("mended"));
    EXPECT_EQ(IniFile(folder.file("config.ini")).readInteger("Other", "VireZuvi", 0), 1);
    EXPECT_FALSE(QFileInfo::exists(RestoreWorkFolder()));
}

TEST_F(RestoreDialogTest, ADamagedDataFileIsRefusedAndNothingChanges)
{
    // The explicit length 16 keeps the header's closing zero byte. With a proper header before
    // 8192 bytes of filler, the copy passes the verification and fails only at the restore.
    WriteTestFile(folder.file("x/copy.bak"),
                  QByteArray("SQLite format 3\0", 16) + QByteArray(8192, 'z'));
    const QByteArray liveBefore = ReadTestFile(folder.dataFile());
    RestoreDialog dialog;
    dialog.show();
    verify(dialog, folder.file("x/copy.bak"));
    dialog.restoreTicked();
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    // Two boxes are the confirmation and the failure; the verification itself raised none.
    ASSERT_EQ(boxes.texts.size(), 2);
    EXPECT_TRUE(boxes.texts[1].startsWith("恢复备份文件失败！详细信息："))
        << boxes.texts[1].toStdString();
    EXPECT_EQ(restarts, 0);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(ReadTestFile(folder.dataFile()), liveBefore);
    EXPECT_EQ(IniFile(folder.file("config.ini")).readInteger("Other", "VireZuvi", 0), 0);
    // The unpacked copy went with the failed restore, and the list that named it: the backup is
    // chosen anew.
    EXPECT_EQ(QDir(folder.file("T_Zip")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList());
    EXPECT_EQ(dialog.list()->topLevelItemCount(), 0);
    dialog.restoreTicked();
    EXPECT_EQ(boxes.texts.value(2), "请先选择备份文件！");
}

TEST_F(RestoreDialogTest, TheRestoreAsksForAListTicksAndConfirmation)
{
    RestoreDialog dialog;
    dialog.show();
    dialog.restoreTicked();
    EXPECT_EQ(boxes.texts.value(0), "请先选择备份文件！");

    MakeTestZip(folder.file("b.zip"),
                {{"one.bak", TestDataCopy()}, {"Print/a.fr3", "a"}, {"Print/b.FR3", "b"}});
    verify(dialog, folder.file("b.zip"));
    dialog.setAllTicks(1); // 全清
    dialog.restoreTicked();
    EXPECT_EQ(boxes.texts.value(1), "请勾选您需要恢复的备份文件！");

    dialog.list()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    // One of three entries is ticked, so inverting leaves two ticked.
    dialog.setAllTicks(2); // 反选: the other two
    int ticked = 0;
    for (int i = 0; i < 3; ++i)
        ticked += dialog.list()->topLevelItem(i)->checkState(0) == Qt::Checked;
    EXPECT_EQ(ticked, 2);

    boxes.answerWith(QMessageBox::Cancel);
    dialog.restoreTicked();
    EXPECT_TRUE(boxes.texts.value(2).contains("数据更新将会覆盖现有所有数据，确定继续吗？"));
    EXPECT_EQ(boxes.captions.value(2), "提示");
    // The archive holds this style and the live folder does not, so its absence shows that Cancel
    // stopped the restore.
    EXPECT_FALSE(QFile::exists(folder.file("Print/a.fr3")));

    boxes.answerWith(QMessageBox::Yes);
    dialog.removeTicked();
    // The cancelled restore left the two ticks in place, so removing the ticked entries leaves one
    // of three.
    EXPECT_EQ(dialog.list()->topLevelItemCount(), 1);
    EXPECT_EQ(restarts, 0);
}

TEST_F(RestoreDialogTest, AFileThatIsNoBackupIsReportedWithAnEmptyList)
{
    WriteTestFile(folder.file("notes.txt"), "text");
    RestoreDialog dialog;
    dialog.show();
    verify(dialog, folder.file("notes.txt"));
    EXPECT_EQ(boxes.texts, QStringList{"无效的备份文件！"});
    EXPECT_EQ(dialog.list()->topLevelItemCount(), 0);
}

// The restore's mark for the next start that config.ini cannot take (links in a loop, a link
// into a folder that may not be written): the restore's message says why, and the program starts
// again all the same (the next start checks for a running copy either way).
class SettingWriteFailuresRestore : public RestoreDialogTest
{
};

TEST_F(SettingWriteFailuresRestore, TheMessageSaysWhyTheRestartMarkIsMissing)
{
    const QString archive = makeBackup();
    for (const UnwritableKind kind :
         {UnwritableKind::LinkLoop, UnwritableKind::FolderNotWritable}) {
        SCOPED_TRACE(UnwritableSettings::name(kind));
        UnwritableSettings unwritable(folder.file("config.ini"), kind);
        ASSERT_TRUE(unwritable.ready());
        // Texts from the round before are dropped, and restarts, which keeps counting across
        // rounds, is compared with its value at the start of this one.
        boxes.texts.clear();
        const int restartsBefore = restarts;
        RestoreDialog dialog;
        dialog.show();
        verify(dialog, archive);
        dialog.restoreTicked();
        ASSERT_TRUE(WaitForBackgroundThreads(20000));
        ASSERT_FALSE(boxes.texts.isEmpty());
        const QString said = boxes.texts.last();
        // Only the start and the end are compared, because the list of refused styles, here
        // Print/deep.fr3, stands between them.
        EXPECT_TRUE(said.startsWith("恢复成功！系统将重启！\r\n")) << said.toStdString();
        EXPECT_TRUE(said.endsWith("\r\n设置失败！详细信息：" + unwritable.failureText()))
            << said.toStdString();
        EXPECT_EQ(restarts, restartsBefore + 1);
        EXPECT_EQ(markerRows(), 1);
    }
}

} // namespace
