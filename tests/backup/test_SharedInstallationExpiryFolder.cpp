// The expiry of backups where another member of a group share (A) put a link to B's own backup
// folder in place of 自动备份数据 and wrote history rows dated years back: the folder the link
// names is no folder of the backup on exit, and nothing there is removed, whether A came before
// B's first run or after it. A link the installer put in that place is followed as before.
#include "SharedBackupFixture.h"

#include "common/Clock.h"
#include "common/PathRule.h"

namespace
{

// Past the retention of 30 days at the members' working time.
const QDateTime LongAgo = ShareWorkTime.addDays(-40);
const QDateTime ForgedDate(QDate(2020, 6, 1), QTime(10, 0));

class SharedInstallationExpiryFolder : public SharedBackupTest
{
  protected:
    void setUpShare() override
    {
        changeSettings([](BackupSettings &s) { s.BackupRetentionDays = 30; });
        ASSERT_TRUE(ShareAsInstalled(folder.path()));
        backups = home.privateFolder("备份");
        // A backup of B's own as the previous version wrote it: no record, written long ago.
        old = backups + "/16.1_管理员_退出备份_20250101080000.zip";
        WriteTestBackupArchive(old);
        home.makePrivate(old);
        ASSERT_TRUE(SetModified(old, LongAgo));
        oldBytes = BytesOf(old);
    }

    // As A: a link to B's backups in place of 自动备份数据, and rows dated years back that name
    // B's archive by its own path and through the link.
    void linkAndForgeAsA()
    {
        ExpectChildSucceeded(RunAsGroupMember(ThirdMemberId, [&] {
            const int linked = PutLinkAt(exitFolder(), backups);
            DbConnection conn(DataConnectionDefName);
            const QString insert = "insert into xt_baklog(baklogid,accountname,bakdate,bakfile,"
                                   "operator) values(?,'退出备份',?,?,'管理员')";
            const QString date = ForgedDate.toString("yyyy-MM-dd HH:mm:ss");
            conn.exec(insert, {901, date, old});
            conn.exec(insert, {902, date, throughLink()});
            return linked;
        }));
    }
    // B's 手动备份 at the working time, whose expiry follows.
    void backUpAsB()
    {
        ExpectChildSucceeded(RunAsGroupMember(SecondMemberId, [&] {
            const QString answer =
                RunManualBackup(folder.file("手动.zip"), ShareWorkTime, OperatorName);
            return answer == BackupSucceededText ? 0 : ChildStepFailed("手动备份：" + answer);
        }));
    }
    void expectOldArchiveStays()
    {
        EXPECT_EQ(BytesOf(old), oldBytes);
        EXPECT_EQ(OwnerGroupMode(old), home.privateMode());
        EXPECT_TRUE(
            folder.errorLogText().contains(KeptArchiveText(old, "不是本程序写入的备份文件")))
            << folder.errorLogText().toStdString();
        EXPECT_TRUE(folder.errorLogText().contains(KeptArchiveText(throughLink(), ForeignLinkText)))
            << folder.errorLogText().toStdString();
        DbConnection conn(DataConnectionDefName);
        EXPECT_EQ(conn.scalarInt("select count(*) from xt_baklog where baklogid in (901,902)"), 0);
    }
    QString exitFolder() const { return folder.file("自动备份数据"); }
    QString throughLink() const { return exitFolder() + "/" + QFileInfo(old).fileName(); }

    QString backups;
    QString old;
    QByteArray oldBytes;
};

TEST_F(SharedInstallationExpiryFolder, ALinkBeforeBsFirstRunRemovesNothingWhereItLeads)
{
    linkAndForgeAsA();
    backUpAsB();
    expectOldArchiveStays();
    EXPECT_EQ(historyRowCount(), 1);
}

// B's backup on exit of 40 days ago made 自动备份数据; A moves it aside before he puts his link
// there. B's own expired archive, which the row names through the link now, stays as well.
TEST_F(SharedInstallationExpiryFolder, ALinkAfterBsFirstRunRemovesNothingWhereItLeads)
{
    const QString stem = BackupNameStem(OperatorName, ExitBackupKind, LongAgo);
    ExpectChildSucceeded(RunAsGroupMember(SecondMemberId, [&] {
        SetFixedNow(LongAgo);
        const QString answer = RunExitBackup(LongAgo, OperatorName);
        return answer.isEmpty() ? 0 : ChildStepFailed("退出备份：" + answer);
    }));
    const QString aside = folder.file("自动备份数据.old");
    ExpectChildSucceeded(
        RunAsGroupMember(ThirdMemberId, [&] { return MoveAside(exitFolder(), aside); }));
    linkAndForgeAsA();
    backUpAsB();
    expectOldArchiveStays();
    EXPECT_TRUE(QFileInfo(aside + "/" + stem + ".zip").isFile());
    EXPECT_TRUE(folder.errorLogText().contains(
        KeptArchiveText(exitFolder() + "/" + stem + ".zip", ForeignLinkText)))
        << folder.errorLogText().toStdString();
    EXPECT_EQ(historyRowCount(), 1);
}

// The installer keeps the backups on exit elsewhere through a link: B's archive of the previous
// version there, written long ago, expires with its row, by the link's path and by its own.
TEST_F(SharedInstallationExpiryFolder, TheInstallersLinkInThatPlaceIsFollowed)
{
    QTemporaryDir office;
    const QString kept = office.filePath("16.1_管理员_退出备份_20250101080000.zip");
    const QString keptToo = office.filePath("16.1_管理员_退出备份_20250102080000.zip");
    WriteTestBackupArchive(kept);
    WriteTestBackupArchive(keptToo);
    ASSERT_TRUE(ShareAsInstalled(office.path()));
    for (const QString &archive : {kept, keptToo}) {
        ASSERT_EQ(::lchown(QFile::encodeName(archive).constData(), SecondMemberId, SharedGroupId),
                  0);
        ASSERT_TRUE(SetModified(archive, LongAgo));
    }
    PutLinkOf(InstallerId, exitFolder(), office.path());
    {
        DbConnection conn(DataConnectionDefName);
        const QString insert = "insert into xt_baklog(baklogid,accountname,bakdate,bakfile,"
                               "operator) values(?,'退出备份','2025-01-01 08:00:00',?,'管理员')";
        conn.exec(insert, {901, exitFolder() + "/" + QFileInfo(kept).fileName()});
        conn.exec(insert, {902, keptToo});
    }
    backUpAsB();
    EXPECT_FALSE(QFileInfo::exists(kept));
    EXPECT_FALSE(QFileInfo::exists(keptToo));
    EXPECT_FALSE(folder.errorLogText().contains("备份文件未删除"))
        << folder.errorLogText().toStdString();
    EXPECT_EQ(historyRowCount(), 1);
}

} // namespace
