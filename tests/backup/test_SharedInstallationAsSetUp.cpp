// Program folders a group shares as installers leave them, worked in by members with the ids a
// login gives them: a primary group of each member's own, the share's group beside it. What one
// member saves with a claim, backs up and logs, the other opens, restores and adds to, whoever
// ran first: in a set-group-ID share, and in one where the installer gave the group its read and
// write and left set-group-ID out.
#include "AttachmentClaims.h"
#include "BackupFixtures.h"
#include "SharedInstallation.h"

#include "backup/RestoreEngine.h"
#include "common/Clock.h"
#include "common/ErrorLog.h"
#include "data/SaveEngine.h"

#include <QImage>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <sys/stat.h>

namespace
{

// The files of the member's claim in MyFile: his receipts and the picture's derived pictures.
QStringList AttachmentsOf(const ProgramFolder &folder, uid_t member)
{
    const QString id = QString::number(member);
    const QStringList names =
        QDir(folder.file("MyFile"))
            .entryList({id + ".*", "?_" + id + ".*"}, QDir::Files, QDir::Name);
    QStringList paths;
    for (const QString &name : names)
        paths << folder.file("MyFile/" + name);
    return paths;
}

// As the member running it: reads each file whole. 1 when he cannot read one or its bytes differ
// from what the test (root) reads there, each such file named on the standard error.
int ReadsEach(const QStringList &files, const QList<QByteArray> &expected)
{
    int failed = 0;
    for (int i = 0; i < files.size(); ++i) {
        QFile file(files[i]);
        if (!file.open(QIODevice::ReadOnly) || file.readAll() != expected[i])
            failed = ChildStepFailed("read " + files[i]);
    }
    return failed;
}

QList<QByteArray> BytesOfEach(const QStringList &files)
{
    QList<QByteArray> bytes;
    for (const QString &file : files)
        bytes << BytesOf(file);
    return bytes;
}

// ---- Members with their own primary groups ----

class SharedInstallationAsSetUpOwnPrimaryGroups : public GroupShareTest
{
  protected:
    void setUpShare() override { OperatorName = QStringLiteral("管理员"); }

    Receipts receipts;
};

// B saves a claim with a PDF and a picture into the set-group-ID share: the receipts and the
// derived pictures take MyFile's group with its read and write, not B's own primary group, and
// A reads each of them.
TEST_F(SharedInstallationAsSetUpOwnPrimaryGroups, WhatBSavesWithAClaimAReads)
{
    ProgramFolder folder;
    ASSERT_TRUE(ShareAsInstalled(folder.path()));

    const ChildOutcome saved = RunAsGroupMember(MemberB, [&] {
        const QString failure = SaveEngine(receipts.claimOf(MemberB))["msg"].toString();
        return failure.isEmpty() ? 0 : ChildStepFailed("保存：" + failure);
    });
    ExpectChildSucceeded(saved);

    const QStringList files = AttachmentsOf(folder, MemberB);
    ASSERT_GE(files.size(), 3) << files.join(' ').toStdString(); // the receipts, a derived picture
    EXPECT_EQ(BytesOf(files.filter(".pdf").value(0)), BytesOf(receipts.pdf()));
    for (const QString &file : files)
        EXPECT_EQ(OwnerGroupMode(file), SharedOwnerMode(MemberB, 0660)) << file.toStdString();

    const QList<QByteArray> bytes = BytesOfEach(files);
    ExpectChildSucceeded(RunAsGroupMember(MemberA, [&] { return ReadsEach(files, bytes); }));
}

// ---- A share without set-group-ID ----

class SharedInstallationAsSetUpWithoutSetGid : public GroupShareTest
{
  protected:
    void setUpShare() override { OperatorName = QStringLiteral("管理员"); }

    Receipts receipts;
};

// What a member does in the share at his own second: saves his claim with its receipts, backs up
// by hand into the archive and on exit, and writes an entry into the error log. A bit per step
// that failed.
int WorkInTheShare(uid_t member, const QJsonObject &claim, const QString &archive, int second)
{
    const QDateTime now = ShareWorkTime.addSecs(second);
    SetFixedNow(now);
    int failed = 0;
    const QString saved = SaveEngine(claim)["msg"].toString();
    if (!saved.isEmpty())
        failed |= ChildStepFailed("保存：" + saved, 1);
    const QString manual = RunManualBackup(archive, now, OperatorName);
    if (manual != BackupSucceededText)
        failed |= ChildStepFailed("手动备份：" + manual, 2);
    const QString onExit = RunExitBackup(now, OperatorName);
    if (!onExit.isEmpty())
        failed |= ChildStepFailed("退出备份：" + onExit, 4);
    ErrorLogWriter(QStringLiteral("T_00001"), QStringLiteral("entry of %1").arg(member), -1, 0);
    return failed;
}

// As the member running it: checks each backup and restores everything it holds. 2 when one
// failed, each such backup named with the failure on the standard error.
int RestoresEach(const QStringList &archives)
{
    int failed = 0;
    for (const QString &archive : archives) {
        const BackupVerification verified = VerifyBackupFile(archive);
        const QString restored =
            verified.failure.isEmpty() ? RestoreCheckedFiles(verified.entries) : verified.failure;
        if (!restored.isEmpty() || verified.entries.isEmpty())
            failed = ChildStepFailed("数据恢复 " + archive + "：" + restored, 2);
    }
    return failed;
}

// The share as "chgrp -R" and "chmod -R g+rwX" leave it, in both orders: each member saves a
// claim with receipts, backs up by hand and on exit and logs an entry, the second into the
// folders the first one's program made; then each reads the other's receipts and restores the
// other's backups, both the manual one and the one on exit. The folders the program made are the
// group's (2770) and its files the group's with its read and write, and the error log keeps the
// entries of both.
TEST_F(SharedInstallationAsSetUpWithoutSetGid, BothMembersUseWhatTheOtherMadeWhoeverRanFirst)
{
    for (const MemberOrder &order : MemberOrders) {
        SCOPED_TRACE(order.name);
        const auto folder = std::make_unique<ProgramFolder>();
        SetFixedNow(ShareWorkTime); // the day of the error log, which the last folder's end reset
        ASSERT_TRUE(ShareAsInstalledWithoutSetGid(folder->path()));
        struct stat program {
        };
        ASSERT_EQ(::stat(QFile::encodeName(folder->path()).constData(), &program), 0);
        ASSERT_EQ(program.st_mode & 07777, 0770);

        const QString exitFolder = folder->file("自动备份数据");
        const auto manualOf = [&](uid_t member) {
            return folder->file(QStringLiteral("手动备份-%1.zip").arg(member));
        };
        const auto newExitBackup = [&](const QStringList &before) {
            QStringList now = QDir(exitFolder).entryList({"*.zip"}, QDir::Files);
            for (const QString &name : before)
                now.removeAll(name);
            return now.size() == 1 ? exitFolder + "/" + now[0] : QString();
        };
        QMap<uid_t, QString> exitBackupOf;
        int second = 0;
        for (const uid_t member : {order.first, order.second}) {
            const QStringList before = QDir(exitFolder).entryList({"*.zip"}, QDir::Files);
            const QJsonObject claim = receipts.claimOf(member);
            const QString archive = manualOf(member);
            const int at = second++;
            const ChildOutcome work = RunAsGroupMember(
                member, [&] { return WorkInTheShare(member, claim, archive, at); });
            EXPECT_TRUE(work.exited && work.exitCode == 0)
                << "1 save, 2 manual, 4 exit: " << work.describe().toStdString();
            exitBackupOf[member] = newExitBackup(before);
            EXPECT_FALSE(exitBackupOf[member].isEmpty()) << member;
        }

        for (const char *made : {"MyFile", "自动备份数据", "ErrorLog"})
            EXPECT_EQ(OwnerGroupMode(folder->file(made)), SharedOwnerMode(order.first, 02770))
                << made;
        for (const uid_t member : {order.first, order.second}) {
            const QStringList files = AttachmentsOf(*folder, member)
                                      << manualOf(member) << exitBackupOf[member];
            for (const QString &file : files)
                EXPECT_EQ(OwnerGroupMode(file), SharedOwnerMode(member, 0660))
                    << file.toStdString();
        }
        // Each backup on exit writes config.ini anew: it stays the group's.
        const QString config = folder->file("config.ini");
        EXPECT_TRUE(OwnerGroupMode(config).startsWith(SharedOwner(order.second) + ":"))
            << OwnerGroupMode(config).toStdString();

        for (const auto &[member, other] :
             {std::pair{order.second, order.first}, std::pair{order.first, order.second}}) {
            const QStringList saved = AttachmentsOf(*folder, other);
            EXPECT_GE(saved.size(), 3);
            const QStringList files = saved + QStringList{config};
            const QList<QByteArray> bytes = BytesOfEach(files);
            const QStringList archives{manualOf(other), exitBackupOf[other]};
            const ChildOutcome uses = RunAsGroupMember(
                member, [&] { return ReadsEach(files, bytes) | RestoresEach(archives); });
            EXPECT_TRUE(uses.exited && uses.exitCode == 0)
                << member << " uses what " << other
                << " made (1 receipts or config.ini, 2 backups): " << uses.describe().toStdString();
        }

        const QString log = folder->errorLogText();
        for (const uid_t member : {order.first, order.second})
            EXPECT_TRUE(log.contains(QStringLiteral("entry of %1").arg(member)))
                << member << "\n"
                << log.toStdString();
    }
}

// ---- A group's folder outside the program folder ----

class ShareRulesNarrowBackupFolder : public GroupShareTest
{
  protected:
    void setUpShare() override { OperatorName = QStringLiteral("管理员"); }
};

// B backs up by hand from a share without set-group-ID into a folder of the program's own and
// into a department's folders elsewhere that the group may write. Without set-group-ID only the
// installation's own folders are a share: the archive in the department's folder is B's alone,
// in his own group, 0600, as a copy of the data is wherever the program shares with no group.
// A set-group-ID folder elsewhere is set up for its group, and the archive takes the group's read
// and write there as in the share.
TEST_F(ShareRulesNarrowBackupFolder, OutsideTheInstallationOnlyASetGroupIdFolderIsAShare)
{
    ProgramFolder folder;
    ASSERT_TRUE(QDir().mkpath(folder.file("备份")));
    ASSERT_TRUE(ShareAsInstalledWithoutSetGid(folder.path()));
    QTemporaryDir elsewhere;
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere.path()).constData(), 0755), 0);
    struct Case {
        const char *name;
        QString folder;
        mode_t mode; // of a department's folder of root's and the group's
        QString archive;
    };
    const Case cases[] = {
        {"the program's own backup folder", folder.file("备份"), 0, SharedOwnerMode(MemberB, 0660)},
        {"a department's folder", elsewhere.filePath("部门"), 0775,
         QStringLiteral("%1:%1:600").arg(MemberB)},
        {"a department's set-group-ID folder", elsewhere.filePath("部门共享"), 02775,
         SharedOwnerMode(MemberB, 0660)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.mode != 0) {
            ASSERT_TRUE(QDir().mkpath(c.folder));
            const QByteArray raw = QFile::encodeName(c.folder);
            ASSERT_EQ(::chown(raw.constData(), 0, SharedGroupId), 0);
            ASSERT_EQ(::chmod(raw.constData(), c.mode), 0);
        }
        const QString archive = c.folder + "/手动.zip";
        ExpectChildSucceeded(RunAsGroupMember(MemberB, [&] {
            const QString backup = RunManualBackup(archive, Now(), OperatorName);
            return backup == BackupSucceededText ? 0 : ChildStepFailed("手动备份：" + backup);
        }));
        EXPECT_EQ(OwnerGroupMode(archive), c.archive);
    }
}

} // namespace
