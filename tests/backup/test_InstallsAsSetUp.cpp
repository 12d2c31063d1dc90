// Backups, saves and the error log in program folders as installations set them up: a folder a
// group shares, worked in by a second member, and the expiry of backups run as root.
#include "AttachmentClaims.h"
#include "BackupFixtures.h"
#include "GroupShare.h"

#include "backup/BackupFiles.h"
#include "common/Clock.h"
#include "common/ErrorLog.h"
#include "data/SaveEngine.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

const QDateTime WorkTime(QDate(2025, 3, 14), QTime(9, 30, 15));

// An expense claim with two attachments, a picture and a document, from the sources folder.
QJsonObject ClaimWithPictureAndDocument(const QString &sources)
{
    return ClaimWithAttachments(
        {{"p.png", "png", true, sources + "/p.png"}, {"a.pdf", "pdf", false, sources + "/a.pdf"}});
}

class InstallsAsSetUpGroupShare : public BackupTest
{
  protected:
    void SetUp() override
    {
        BackupTest::SetUp();
        SetFixedNow(WorkTime);
    }
    void TearDown() override
    {
        SetFixedNow(QDateTime());
        BackupTest::TearDown();
    }
};

// The program folder of the first member, shared with his group (folders 2770, files 0660, the
// data file included), used by a second member: his manual backup into the first member's backup
// folder, his backup on exit (into a folder he makes), a claim with attachments in the first
// member's MyFile and an entry in the first member's error log all succeed. What he makes is his
// and the group's, with the group's read and write, so that the first member opens it; his
// scratch folder is his own, outside the share, and the first member's T_Zip stays as it was.
TEST_F(InstallsAsSetUpGroupShare, ASecondMemberBacksUpSavesAttachmentsAndLogs)
{
    if (!CanShareWithGroup())
        GTEST_SKIP() << "only root can give files away and take other ids";
    for (const char *name : {"T_Zip", "备份", "MyFile", "source"})
        ASSERT_TRUE(QDir().mkpath(folder.file(name)));
    WriteTestFile(folder.file("T_Zip/first.txt"), "the first member's work");
    WriteTestFile(folder.file("source/a.pdf"), "%PDF-1.4\n");
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    ASSERT_TRUE(picture.save(folder.file("source/p.png"), "PNG"));
    ErrorLogWriter(QStringLiteral("T_00001"), QStringLiteral("the first member"), -1, 0);
    const QString log = folder.file("ErrorLog/" + Today().toString("yyyy-MM-dd") + ".txt");
    ASSERT_TRUE(QFileInfo(log).isFile());
    ASSERT_TRUE(ShareWithGroup(folder.path()));

    const QString archive = folder.file("备份/手动.zip");
    const QString sources = folder.file("source");
    const ChildOutcome second = RunAsGroupMember(SecondMemberId, [&] {
        int failed = 0;
        const QString backup = RunManualBackup(archive, Now(), OperatorName);
        if (backup != BackupSucceededText)
            failed |= ChildStepFailed("手动备份：" + backup);
        const QString exitBackup = RunExitBackup(Now(), OperatorName);
        if (!exitBackup.isEmpty())
            failed |= ChildStepFailed("退出备份：" + exitBackup, 4);
        const QString saved = SaveEngine(ClaimWithPictureAndDocument(sources))["msg"].toString();
        if (!saved.isEmpty())
            failed |= ChildStepFailed("保存：" + saved, 2);
        ErrorLogWriter(QStringLiteral("T_00002"), QStringLiteral("the second member"), -1, 0);
        return failed;
    });
    EXPECT_TRUE(second.exited && second.exitCode == 0) << second.describe().toStdString();

    const QString his = QString::number(SecondMemberId) + ":" + QString::number(SharedGroupId);
    EXPECT_EQ(OwnerGroupMode(archive), his + ":660");
    EXPECT_EQ(ZipEntryNames(archive).size(), 1);
    const QString exitArchive = folder.file("自动备份数据/16.1_管理员_退出备份_20250314093015.zip");
    EXPECT_EQ(OwnerGroupMode(folder.file("自动备份数据")), his + ":2770");
    EXPECT_EQ(OwnerGroupMode(exitArchive), his + ":660");
    for (const char *name : {"a.pdf", "p.png", "u_p.png"})
        EXPECT_EQ(OwnerGroupMode(folder.file("MyFile/") + name), his + ":660") << name;
    EXPECT_EQ(
        QDir(folder.file("MyFile")).entryList({".staging-*"}, QDir::AllEntries | QDir::Hidden),
        QStringList());
    EXPECT_EQ(OwnerGroupMode(log),
              QString::number(FirstMemberId) + ":" + QString::number(SharedGroupId) + ":660");
    EXPECT_TRUE(folder.errorLogText().contains("[T_00002] [0_-1_0] the second member"))
        << folder.errorLogText().toStdString();
    EXPECT_FALSE(folder.errorLogText().contains("S_10000")) << folder.errorLogText().toStdString();
    // His scratch folder is his own, outside the share; nothing of it is in the share.
    EXPECT_FALSE(QFileInfo::exists(folder.file("T_Zip-" + QString::number(SecondMemberId))));
    const QStringList scratch = QDir(HomeOfMember(SecondMemberId) + "/.local/state/quorvane")
                                    .entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    ASSERT_EQ(scratch.size(), 1);
    EXPECT_EQ(OwnerGroupMode(HomeOfMember(SecondMemberId) + "/.local/state/quorvane/" + scratch[0] +
                             "/T_Zip"),
              QString("%1:%1:700").arg(SecondMemberId));
    EXPECT_EQ(QDir(folder.file("T_Zip")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
              QStringList{"first.txt"});
    EXPECT_EQ(historyRowCount(), 2);
    {
        DbConnection conn(DataConnectionDefName);
        EXPECT_EQ(conn.scalarInt("select count(*) from aa_picfile"), 2);
    }

    // The first member opens what the second saved.
    const ChildOutcome first = RunAsGroupMember(FirstMemberId, [&] {
        QFile attachment(folder.file("MyFile/a.pdf"));
        QFile backup(archive);
        return attachment.open(QIODevice::ReadWrite) && backup.open(QIODevice::ReadOnly) ? 0 : 1;
    });
    EXPECT_TRUE(first.exited && first.exitCode == 0) << first.describe().toStdString();
}

// ---- The expiry of backups run as root ----

class InstallsAsSetUpExpiry : public BackupTest
{
  protected:
    void addRow(int id, const QString &file)
    {
        DbConnection conn(DataConnectionDefName);
        conn.exec("insert into xt_baklog(baklogid,accountname,bakdate,bakfile,operator) "
                  "values(?,'手动备份','2025-01-01 10:00:00',?,'管理员')",
                  {id, file});
    }
};

// A backup-history row may name any archive on the machine (a restored data file brings its
// rows). Run as root, the expiry removes only an archive of root's own that its program wrote;
// another user's archive in his folder stays, its row goes, and the log names the file it left.
TEST_F(InstallsAsSetUpExpiry, RunAsRootAnotherUsersArchiveStaysAndIsLogged)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "as any other user the system's permissions decide";
    QTemporaryDir home;
    const QString theirs = home.filePath("their_backup.zip");
    WriteTestBackupArchive(theirs);
    ASSERT_EQ(::chown(QFile::encodeName(theirs).constData(), 65534, 65534), 0);
    ASSERT_EQ(::chown(QFile::encodeName(home.path()).constData(), 65534, 65534), 0);
    const QString ours = folder.file("备份/ours.zip");
    QDir().mkpath(folder.file("备份"));
    const QDateTime written(QDate(2025, 1, 1), QTime(10, 0));
    SetFixedNow(written);
    ASSERT_EQ(RunManualBackup(ours, written, OperatorName), BackupSucceededText);
    SetFixedNow(QDateTime(QDate(2025, 3, 14), QTime(12, 0)));
    addRow(901, theirs);

    RemoveExpiredBackups(30);
    EXPECT_EQ(historyRowCount(), 0);
    EXPECT_TRUE(QFileInfo(theirs).isFile());
    EXPECT_FALSE(QFileInfo::exists(ours));
    EXPECT_TRUE(folder.errorLogText().contains("备份文件未删除：" + theirs + "（属于其他用户）"))
        << folder.errorLogText().toStdString();
    SetFixedNow(QDateTime());
}

} // namespace
