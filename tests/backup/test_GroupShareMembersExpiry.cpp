// The expiry of backups where a backup-history row is no proof: rows another member of a group
// share wrote into the shared data file, rows a restored data file brought, and a folder on a
// row's path swapped while root's expiry runs. Only archives the user's program wrote go; every
// other file stays, its row goes and the log names it with the reason. The archives the program
// wrote, and those its previous version left in the folders of the backup on exit, still expire.
#include "BackupFixtures.h"
#include "GroupShare.h"

#include "backup/ArchiveRemoval.h"
#include "backup/BackupFiles.h"
#include "backup/RestoreEngine.h"
#include "backup/WrittenBackups.h"
#include "common/Clock.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

const QDateTime WorkTime(QDate(2025, 3, 14), QTime(9, 30, 15));
// Past the retention of 30 days at WorkTime.
const QDateTime LongAgo = WorkTime.addDays(-40);

QString rowDate(const QDateTime &when)
{
    return when.toString("yyyy-MM-dd HH:mm:ss");
}

void addRow(int id, const QDateTime &date, const QString &file)
{
    DbConnection conn(DataConnectionDefName);
    conn.exec("insert into xt_baklog(baklogid,accountname,bakdate,bakfile,operator) "
              "values(?,'手动备份',?,?,'管理员')",
              {id, rowDate(date), file});
}

bool giveTo(const QString &path, uid_t user)
{
    return ::lchown(QFile::encodeName(path).constData(), user, user) == 0;
}

// A backup archive as the previous version wrote it: no record, its modification time as given.
void writeUnrecordedArchive(const QString &path, const QDateTime &modified)
{
    QDir().mkpath(QFileInfo(path).path());
    WriteTestBackupArchive(path);
    EXPECT_TRUE(SetModified(path, modified)) << path.toStdString();
}

class GroupShareMembersExpiry : public BackupTest
{
  protected:
    void SetUp() override
    {
        BackupTest::SetUp();
        SetFixedNow(WorkTime);
        changeSettings([&](BackupSettings &s) {
            s.BackupRetentionDays = 30;
            s.AutoBackupFolder = folder.file("备份");
        });
        QDir().mkpath(folder.file("备份"));
    }
    void TearDown() override
    {
        BeforeArchiveRemoval = {};
        SetFixedNow(QDateTime());
        BackupTest::TearDown();
    }
    QString backup(const QString &archive, const QDateTime &when)
    {
        SetFixedNow(when);
        return RunManualBackup(archive, when, OperatorName);
    }
    void expectLogged(const QString &file, const QString &reason)
    {
        EXPECT_TRUE(folder.errorLogText().contains(KeptArchiveText(file, reason)))
            << file.toStdString() << "\n"
            << folder.errorLogText().toStdString();
    }
};

// Member A (the third) writes rows dated years back into the shared data file: one names member
// B's own backup archive in B's home, which A cannot touch, one the first member's archive in the
// shared backup folder, which B may delete. B's next backup succeeds; its expiry leaves both
// files, drops both rows and logs each file with the reason, while B's own backup of 40 days ago
// goes with its row.
TEST_F(GroupShareMembersExpiry, RowsAnotherMemberWroteRemoveNoFileTheirReaderDidNotWrite)
{
    if (!CanShareWithGroup())
        GTEST_SKIP() << "only root can give files away and take other ids";
    QTemporaryDir home;
    ASSERT_TRUE(giveTo(home.path(), SecondMemberId));
    ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0700), 0);
    const QString his = home.filePath("我的备份.zip");
    writeUnrecordedArchive(his, LongAgo);
    ASSERT_TRUE(giveTo(his, SecondMemberId));
    const QString firstMembers = folder.file("备份/16.1_管理员_退出备份_20240101080000.zip");
    writeUnrecordedArchive(firstMembers, LongAgo);
    ASSERT_TRUE(ShareWithGroup(folder.path()));
    ASSERT_TRUE(SetModified(firstMembers, LongAgo));

    const QString early = folder.file("备份/早.zip");
    const QString today = folder.file("备份/今天.zip");
    const ChildOutcome earlier = RunAsGroupMember(SecondMemberId, [&] {
        const QString answer = backup(early, LongAgo);
        return answer == BackupSucceededText ? 0 : ChildStepFailed("早：" + answer);
    });
    ASSERT_TRUE(earlier.exited && earlier.exitCode == 0) << earlier.describe().toStdString();
    const ChildOutcome forger = RunAsGroupMember(ThirdMemberId, [&] {
        addRow(901, QDateTime(QDate(2020, 6, 1), QTime(10, 0)), his);
        addRow(902, QDateTime(QDate(2020, 6, 1), QTime(10, 0)), firstMembers);
        return 0;
    });
    ASSERT_TRUE(forger.exited && forger.exitCode == 0) << forger.describe().toStdString();
    const ChildOutcome second = RunAsGroupMember(SecondMemberId, [&] {
        const QString answer = backup(today, WorkTime);
        return answer == BackupSucceededText ? 0 : ChildStepFailed("今天：" + answer);
    });
    EXPECT_TRUE(second.exited && second.exitCode == 0) << second.describe().toStdString();

    EXPECT_TRUE(QFileInfo(his).isFile());
    EXPECT_TRUE(QFileInfo(firstMembers).isFile());
    EXPECT_FALSE(QFileInfo::exists(early));
    EXPECT_TRUE(QFileInfo(today).isFile());
    EXPECT_EQ(historyRowCount(), 1);
    expectLogged(his, "不是本程序写入的备份文件");
    expectLogged(firstMembers, "属于其他用户");
}

// A data file restored from elsewhere brings rows dated years back: one names a backup archive of
// the user's in a folder of his own, one a recent archive in 自动备份数据. Neither goes.
TEST_F(GroupShareMembersExpiry, RowsARestoredDataFileBroughtRemoveNoFileTheUserDidNotWrite)
{
    QTemporaryDir downloads;
    const QString kept = downloads.filePath("旧备份.zip");
    writeUnrecordedArchive(kept, LongAgo);
    const QString recent = folder.file("自动备份数据/16.1_管理员_退出备份_20250312180000.zip");
    writeUnrecordedArchive(recent, WorkTime.addDays(-2));
    const QDateTime restoredDate(QDate(2020, 6, 1), QTime(10, 0));
    addRow(901, restoredDate, kept);
    addRow(902, restoredDate, recent);
    const QString copy = folder.file("别处/数据.bak");
    QDir().mkpath(folder.file("别处"));
    ASSERT_EQ(CopyDatabaseFile(folder.dataFile(), copy), "");
    folder.execData("delete from xt_baklog");

    const BackupVerification verified = VerifyBackupFile(copy);
    ASSERT_EQ(verified.failure, "");
    ASSERT_EQ(RestoreCheckedFiles(verified.entries), "");
    ASSERT_EQ(historyRowCount(), 2);
    EXPECT_EQ(backup(folder.file("备份/今天.zip"), WorkTime), BackupSucceededText);

    EXPECT_TRUE(QFileInfo(kept).isFile());
    EXPECT_TRUE(QFileInfo(recent).isFile());
    EXPECT_EQ(historyRowCount(), 1);
    expectLogged(kept, "不是本程序写入的备份文件");
    expectLogged(recent, "备份时间在保留天数之内");
}

// Root's own backup on a path whose folder is swapped for a link to another user's folder holding
// a file of the same name: before the expiry starts, and between the check of the archive and its
// removal. The check and the removal go through one descriptor of the folder: the other user's
// file stays either way; root's archive goes when the folder was its own at the check.
TEST_F(GroupShareMembersExpiry, AFolderSwappedOnTheRowsPathRemovesNothingOfAnotherUser)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "as any other user the system's permissions decide";
    struct Case {
        const char *name;
        bool duringRemoval;
    };
    for (const Case &c : {Case{"before the expiry", false}, Case{"during the removal", true}}) {
        SCOPED_TRACE(c.name);
        QTemporaryDir base;
        const QString place = base.filePath("place");
        const QString moved = base.filePath("moved");
        const QString others = base.filePath("others");
        QDir().mkpath(place);
        ASSERT_EQ(backup(place + "/ours.zip", LongAgo), BackupSucceededText);
        writeUnrecordedArchive(others + "/ours.zip", LongAgo);
        ASSERT_TRUE(giveTo(others + "/ours.zip", SecondMemberId));
        ASSERT_TRUE(giveTo(others, SecondMemberId));
        const auto swap = [&](const QString &) {
            ASSERT_TRUE(QDir().rename(place, moved));
            ASSERT_TRUE(QFile::link(others, place));
        };
        if (c.duringRemoval)
            BeforeArchiveRemoval = swap;
        else
            swap(QString());

        SetFixedNow(WorkTime);
        RemoveExpiredBackups(30);
        BeforeArchiveRemoval = {};

        EXPECT_EQ(historyRowCount(), 0);
        EXPECT_TRUE(QFileInfo(others + "/ours.zip").isFile());
        EXPECT_EQ(ZipEntryNames(others + "/ours.zip").size(), 1);
        EXPECT_TRUE(QFileInfo(place).isSymLink());
        EXPECT_EQ(QFileInfo::exists(moved + "/ours.zip"), !c.duringRemoval);
        EXPECT_EQ(
            folder.errorLogText().contains(KeptArchiveText(place + "/ours.zip", "属于其他用户")),
            !c.duringRemoval)
            << folder.errorLogText().toStdString();
    }
}

// The archives the user's program wrote expire as before: manual backups wherever the operator
// saved them, backups on exit in B_path and in 自动备份数据, and the archives the previous version
// wrote into those two folders. A previous version's archive elsewhere, or one written within
// the period under a row dated before it, stays and is logged.
TEST_F(GroupShareMembersExpiry, ArchivesTheProgramWroteStillExpire)
{
    struct Archive {
        const char *name;
        QString path;
        QString reasonLeft; // empty: removed
    };
    QTemporaryDir chosen;
    QList<Archive> archives;
    SetFixedNow(LongAgo);
    archives << Archive{"manual, a folder the operator chose", chosen.filePath("周备份.zip"), ""};
    ASSERT_EQ(RunManualBackup(archives.last().path, LongAgo, OperatorName), BackupSucceededText);
    const QString exitName = BackupNameStem(OperatorName, ExitBackupKind, LongAgo) + ".zip";
    ASSERT_EQ(RunExitBackup(LongAgo, OperatorName), "");
    archives << Archive{"exit, B_path", folder.file("备份/" + exitName), ""};
    changeSettings([](BackupSettings &s) { s.AutoBackupFolder.clear(); });
    ASSERT_EQ(RunExitBackup(LongAgo, OperatorName), "");
    archives << Archive{"exit, 自动备份数据", folder.file("自动备份数据/" + exitName), ""};
    changeSettings([&](BackupSettings &s) { s.AutoBackupFolder = folder.file("备份"); });
    const QList<Archive> previous = {
        {"previous version, B_path", folder.file("备份/16.1_管理员_退出备份_20250101080000.zip"),
         ""},
        {"previous version, 自动备份数据",
         folder.file("自动备份数据/16.1_管理员_退出备份_20250101080000.zip"), ""},
        {"previous version, elsewhere", chosen.filePath("16.1_管理员_手动备份_20250101080000.zip"),
         "不是本程序写入的备份文件"},
    };
    int id = 900;
    for (const Archive &archive : previous) {
        writeUnrecordedArchive(archive.path, LongAgo);
        addRow(++id, LongAgo, archive.path);
        archives << archive;
    }
    const Archive recent{"previous version, written within the period",
                         folder.file("备份/16.1_管理员_退出备份_20250310080000.zip"),
                         "备份时间在保留天数之内"};
    writeUnrecordedArchive(recent.path, WorkTime.addDays(-4));
    addRow(++id, LongAgo, recent.path);
    archives << recent;

    SetFixedNow(WorkTime);
    RemoveExpiredBackups(30);

    EXPECT_EQ(historyRowCount(), 0);
    for (const Archive &archive : archives) {
        SCOPED_TRACE(archive.name);
        EXPECT_EQ(QFileInfo::exists(archive.path), !archive.reasonLeft.isEmpty());
        EXPECT_FALSE(FindWrittenBackup(archive.path)); // the record keeps no removed archive
        if (!archive.reasonLeft.isEmpty())
            expectLogged(archive.path, archive.reasonLeft);
    }
    EXPECT_EQ(folder.errorLogText().count("备份文件未删除"), 2)
        << folder.errorLogText().toStdString();
}

// A record that cannot be read holds nothing: the archive it named stays and is logged, and the
// next backup writes the record anew.
TEST_F(GroupShareMembersExpiry, AGarbledRecordHoldsNothing)
{
    QTemporaryDir chosen;
    const QString old = chosen.filePath("旧.zip");
    ASSERT_EQ(backup(old, LongAgo), BackupSucceededText);
    ASSERT_TRUE(FindWrittenBackup(old));
    const QString record = folder.file("T_Backups/archives.json");
    ASSERT_TRUE(QFileInfo(record).isFile());
    WriteTestFile(record, "{\"archives\": [{\"path\": ");

    const QString fresh = chosen.filePath("新.zip");
    EXPECT_EQ(backup(fresh, WorkTime), BackupSucceededText);

    EXPECT_TRUE(QFileInfo(old).isFile());
    expectLogged(old, "不是本程序写入的备份文件");
    const auto entry = FindWrittenBackup(fresh);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->written, WorkTime);
}

} // namespace
