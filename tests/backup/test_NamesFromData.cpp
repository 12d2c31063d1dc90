// Names and paths that backups read from data and archives: a history row (a data file restored
// from elsewhere holds whatever it likes) removes only a backup archive, and an archive's entries
// are unpacked only under plain names.
#include "BoxRecorder.h"
#include "DialogFixture.h"
#include "StoredNameCases.h"

#include "backup/BackupFiles.h"
#include "backup/RestoreEngine.h"
#include "backup/ui/BackupHistoryDialog.h"
#include "backup/ui/RestoreDialog.h"
#include "common/Clock.h"
#include "common/Closures.h"
#include "grids/ui/DateFilterTree.h"
#include "grids/ui/GridView.h"
#include "grids/ui/ListGrid.h"

#include <QTreeWidget>

#include <fcntl.h>
#include <sys/stat.h>

namespace
{

class NamesFromDataBackups : public BackupDialogTest
{
  protected:
    void SetUp() override
    {
        BackupDialogTest::SetUp();
        SetFixedNow(QDateTime(QDate(2025, 3, 14), QTime(12, 0)));
    }
    void addRow(int id, const QString &file)
    {
        DbConnection conn(DataConnectionDefName);
        conn.exec("insert into xt_baklog(baklogid,accountname,bakdate,bakfile,operator) "
                  "values(?,'手动备份','2025-01-01 10:00:00',?,'管理员')",
                  {id, file});
    }
    // Rows that name the file outside, the program's data files in use, a zip archive that no
    // backup wrote, and one backup archive, which alone goes with its row. The program folder is
    // the folder of the backups on exit, where the previous version's archives, of which the
    // program keeps no record, go by what they hold; all of them were written long ago.
    void addRows()
    {
        changeSettings([&](BackupSettings &s) { s.AutoBackupFolder = folder.path(); });
        MakeTestZip(folder.file("photos.zip"), {{"a.jpg", "jpeg"}, {"Print/x.bak", "nested"}});
        WriteTestBackupArchive(folder.file("backup.zip"));
        const qint64 longAgo = QDateTime(QDate(2025, 1, 1), QTime(10, 0)).toSecsSinceEpoch();
        const timespec times[2] = {{longAgo, 0}, {longAgo, 0}};
        for (const char *name : {"photos.zip", "backup.zip"})
            EXPECT_EQ(
                ::utimensat(AT_FDCWD, QFile::encodeName(folder.file(name)).constData(), times, 0),
                0);
        addRow(1, victim.path());
        addRow(2, folder.dataFile());
        addRow(3, folder.file(GridConfigFileName()));
        addRow(4, folder.file("photos.zip"));
        addRow(5, folder.file("backup.zip"));
    }
    void expectOnlyTheBackupArchiveGone()
    {
        EXPECT_EQ(historyRowCount(), 0);
        EXPECT_TRUE(victim.unchanged());
        EXPECT_TRUE(QFileInfo(folder.dataFile()).isFile());
        EXPECT_TRUE(QFileInfo(folder.file(GridConfigFileName())).isFile());
        EXPECT_TRUE(QFileInfo(folder.file("photos.zip")).isFile());
        EXPECT_FALSE(QFileInfo::exists(folder.file("backup.zip")));
        // The live data file still answers.
        DbConnection conn(DataConnectionDefName);
        EXPECT_EQ(conn.scalarInt("select count(*) from xt_baklog"), 0);
    }

    OutsideVictim victim{"victim.zip", "not a backup"};
    BoxRecorder boxes;
};

TEST_F(NamesFromDataBackups, ExpiredRowsRemoveOnlyBackupArchives)
{
    addRows();
    RemoveExpiredBackups(30);
    expectOnlyTheBackupArchiveGone();
}

TEST_F(NamesFromDataBackups, DeletedHistoryRowsRemoveOnlyBackupArchives)
{
    addRows();
    BackupHistoryDialog dialog;
    dialog.show();
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    dialog.tree()->selectAbsoluteIndex(0); // 全部
    dialog.loadPage();
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    GridModel *model = dialog.grid()->model();
    ASSERT_EQ(model->table().rowCount(), 5);
    for (int row = 0; row < 5; ++row)
        model->setChecked(row, true);
    QStringList dialogs; // a failure list, were one shown
    SetModalDialogHandler([&](QDialog *d) {
        dialogs << d->windowTitle();
        return int(QDialog::Accepted);
    });
    dialog.deleteTickedRows();
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    EXPECT_EQ(boxes.texts, QStringList{"是否确定删除？备份文件将同时被删除，请慎重！"});
    EXPECT_TRUE(dialogs.isEmpty());
    expectOnlyTheBackupArchiveGone();
}

// Entries whose names hold control characters or a "." part are neither unpacked nor offered.
// Of the control characters, a name in UTF-8 holds only line breaks and tabs: libzip writes no
// other, and reads a name of others, which must go without the UTF-8 flag, in code page 437,
// where they are symbols.
TEST_F(NamesFromDataBackups, TheRestoreOffersOnlyEntriesWithPlainNames)
{
    MakeTestZip(folder.file("b.zip"), {{"16.1_a_手动备份_1_data.bak", TestDataCopy()},
                                       {"Print/ok.fr3", TestStyle("ok")},
                                       {"Print/a\nb.fr3", TestStyle("line")},
                                       {"Print/tab\t.fr3", TestStyle("tab")},
                                       {"Print/\x7f.fr3", TestStyle("del")},
                                       {"Print/./dot.fr3", TestStyle("dot")},
                                       {"Print\t/x.fr3", TestStyle("folder")}});
    RestoreDialog dialog;
    dialog.show();
    dialog.verifyBackup(folder.file("b.zip"));
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    QStringList listed;
    for (int i = 0; i < dialog.list()->topLevelItemCount(); ++i)
        listed << dialog.list()->topLevelItem(i)->text(0);
    listed.sort();
    EXPECT_EQ(listed, QStringList({"16.1_a_手动备份_1_data.bak", "Print/ok.fr3"}));
    EXPECT_EQ(FolderEntries(RestoreWorkFolder()),
              QStringList({"16.1_a_手动备份_1_data.bak", "Print"}));
    EXPECT_EQ(FolderEntries(RestoreWorkFolder() + "/Print"), QStringList{"ok.fr3"});
}

} // namespace
