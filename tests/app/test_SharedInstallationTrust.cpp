// A program folder a group shares, as its installer leaves it, where member A tries to make
// member B's program write B's own files outside the share: A puts a folder of his own in place
// of the installer's, runs first so that his program makes the share's folders, or points B_path
// at a folder of his. Only links of root, B and the installer are followed, and on the way to a
// folder those of a folder's owner where only they could have put that folder. Each member runs
// his own copy of the program once at a time, and both members at the same time.
#include "AttachmentClaims.h"
#include "ProgramFolder.h"
#include "SharedInstallation.h"

#include "app/NavigatorPage.h"
#include "app/StartupChecks.h"
#include "backup/BackupRun.h"
#include "common/Clock.h"
#include "common/ErrorLog.h"
#include "common/Globals.h"
#include "data/DataModule.h"
#include "data/SaveEngine.h"
#include "printing/PrintStyles.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A user who is no member: he owns a folder root made for him outside the share.
const uid_t OtherUser = 61005;

// An error-log file, decoded (its entries are UTF-16 with byte-order marks).
QString LogText(const QString &path)
{
    const QByteArray bytes = BytesOf(path);
    QString text =
        QString::fromUtf16(reinterpret_cast<const char16_t *>(bytes.constData()), bytes.size() / 2);
    return text.remove(QChar(0xFEFF));
}

bool Give(const QString &path, uid_t owner, gid_t group, mode_t mode)
{
    const QByteArray raw = QFile::encodeName(path);
    return ::lchown(raw.constData(), owner, group) == 0 &&
           (QFileInfo(path).isSymLink() || ::chmod(raw.constData(), mode) == 0);
}

class SharedInstallationTrust : public GroupShareTest
{
  protected:
    void setUpShare() override
    {
        OperatorName = QStringLiteral("管理员");
        ASSERT_TRUE(QDir().mkpath(folder.file("Print_bak")));
        ASSERT_TRUE(QFile::copy(QStringLiteral(QV_PROGRAM_DIR "/Print_bak/Sample_Expense_Y.fr3"),
                                folder.file("Print_bak/Sample_Expense_Y.fr3")));
        WriteBytesAt(folder.file("Print/ss_expense_y1.fr3"), "the installer's style");
        WriteBytesAt(folder.file("Navigator/index.html"), "<html>old</html>");
    }

    // The share as its installer leaves it, with folders of his own made as given.
    void share(const QStringList &installersFolders = {})
    {
        for (const QString &name : installersFolders)
            ASSERT_TRUE(QDir().mkpath(folder.file(name)));
        ASSERT_TRUE(ShareAsInstalled(folder.path()));
    }
    // A private file of B's in his home, which no other member may enter.
    QString privateFileOfB(const QString &name, const QByteArray &content)
    {
        const QString path = HomeOfMember(MemberB) + "/" + name;
        WriteBytesAt(path, content);
        EXPECT_TRUE(Give(path, MemberB, MemberB, 0600));
        return path;
    }
    static QString privateMode()
    {
        return QString::number(MemberB) + ":" + QString::number(MemberB) + ":600";
    }
    QString todaysLog() const
    {
        return folder.file("ErrorLog/" + Today().toString("yyyy-MM-dd") + ".txt");
    }
    static QString exitArchiveIn(const QString &backupFolder)
    {
        return backupFolder + "/" + BackupNameStem(OperatorName, ExitBackupKind, ShareWorkTime) +
               ".zip";
    }

    ProgramFolder folder;
};

// A renames the installer's Navigator, ErrorLog or Print away and makes a folder of his own of
// that name (2755, or 2775 so that B may write in it), holding a link to a private file of B's
// under the name B's program writes: the navigation page of B's start, the day's error log, a
// print style 恢复默认 writes. B's file keeps its content and mode. Where B may write the folder
// his program writes its own file in place of the link (and the log says so), else the write
// fails and says so.
TEST_F(SharedInstallationTrust, AFolderAMemberPutInPlaceOfTheInstallersFollowsNoLinkOfHis)
{
    share({"ErrorLog"});
    const struct {
        const char *name;
        QString file;
        std::function<bool()> write; // true when the write says it succeeded
        bool answers;                // false: the write answers nothing (the log)
    } writes[] = {
        {"the navigation page", folder.file("Navigator/index.html"),
         [] { return WriteNavigatorPage(QStringLiteral("<html>导航</html>")); }, true},
        {"today's error log", todaysLog(),
         [] {
             ErrorLogWriter(QStringLiteral("T_00002"), QStringLiteral("a failure"), -1, 0);
             return true;
         },
         false},
        {"a print style restored", folder.file("Print/ss_expense_y1.fr3"),
         [] { return RestoreDefaultStyle(0, QStringLiteral("ss_expense_y1.fr3")).isEmpty(); },
         true},
    };
    int round = 0;
    for (const mode_t mode : {02755, 02775}) {
        for (const auto &w : writes) {
            SCOPED_TRACE(std::string(w.name) + (mode == 02775 ? ", 2775" : ", 2755"));
            const QByteArray secret = QByteArray("B's secret: ") + w.name;
            const QString own = privateFileOfB(QString("secret-%1").arg(++round), secret);
            const QString place = QFileInfo(w.file).path();
            ExpectChildSucceeded(RunAsGroupMember(MemberA, [&] {
                if (!QDir().rename(place, place + QString(".old-%1").arg(round)) ||
                    !QDir().mkdir(place) || ::chmod(QFile::encodeName(place).constData(), mode) ||
                    !QFile::link(own, w.file))
                    return ChildStepFailed("the folder was not put in place");
                return 0;
            }));

            const ChildOutcome written =
                RunAsGroupMember(MemberB, [&] { return w.write() ? 0 : 1; });
            ASSERT_TRUE(written.exited) << written.describe().toStdString();
            const QString log = folder.errorLogText();
            // The installer's folder back, for the next case.
            const QString taken = place + QString(".taken-%1").arg(round);
            ASSERT_TRUE(QDir().rename(place, taken));
            ASSERT_TRUE(QDir().rename(place + QString(".old-%1").arg(round), place));
            const QString file = taken + "/" + QFileInfo(w.file).fileName();

            EXPECT_EQ(BytesOf(own), secret);
            EXPECT_EQ(OwnerGroupMode(own), privateMode());
            const bool mayWrite = mode == 02775;
            if (w.answers)
                EXPECT_EQ(written.exitCode == 0, mayWrite);
            EXPECT_EQ(QFileInfo(file).isSymLink(), !mayWrite);
            if (mayWrite) {
                EXPECT_TRUE(OwnerGroupMode(file).startsWith(SharedOwner(MemberB)))
                    << OwnerGroupMode(file).toStdString();
                // The day's log in A's folder: it says so itself.
                const QString said = w.answers ? log : LogText(file);
                EXPECT_TRUE(said.contains("已替换其他用户的符号链接：" + w.file))
                    << said.toStdString();
            }
        }
    }
}

// A runs first: his program makes ErrorLog and 自动备份数据 (the group's, 2770, his), and he
// puts links in them to B's private files under the names of the day's log and of B's backup on
// exit; or he points B_path at a folder of his own, in the share (2755, 2775), in his home or his
// home itself, holding such a link. B's log entry and backup on exit never reach B's files: B's
// program writes its own log in place of the link, and its archive under the next free name
// beside A's link, which stays as A made it, where it may write the folder; it says the backup
// failed, naming the folder, where it may not.
TEST_F(SharedInstallationTrust, WhatAMemberMadeFirstOrPointedB_pathAtFollowsNoLinkOfHis)
{
    share();
    ExpectChildSucceeded(RunAsGroupMember(MemberA, [&] {
        ErrorLogWriter(QStringLiteral("T_00001"), QStringLiteral("A ran first"), -1, 0);
        const QString answer = RunExitBackup(ShareWorkTime.addSecs(-60), OperatorName);
        return answer.isEmpty() ? 0 : ChildStepFailed("退出备份：" + answer);
    }));
    ASSERT_EQ(OwnerGroupMode(folder.file("ErrorLog")), SharedOwner(MemberA) + ":2770");
    ASSERT_EQ(OwnerGroupMode(folder.file("自动备份数据")), SharedOwner(MemberA) + ":2770");
    const QString log = privateFileOfB("log.txt", "B's own log");
    ExpectChildSucceeded(RunAsGroupMember(MemberA, [&] {
        QFile::remove(todaysLog());
        return QFile::link(log, todaysLog()) ? 0 : 1;
    }));
    ExpectChildSucceeded(RunAsGroupMember(MemberB, [&] {
        ErrorLogWriter(QStringLiteral("T_00002"), QStringLiteral("B's failure"), -1, 0);
        return 0;
    }));
    EXPECT_EQ(BytesOf(log), "B's own log");
    EXPECT_EQ(OwnerGroupMode(log), privateMode());
    EXPECT_FALSE(QFileInfo(todaysLog()).isSymLink());
    EXPECT_TRUE(folder.errorLogText().contains("B's failure"))
        << folder.errorLogText().toStdString();

    const QString homeOfA = HomeOfMember(MemberA);
    const struct {
        const char *name;
        QString backupFolder; // B_path; empty: 自动备份数据
        mode_t mode;          // of A's folder, made by him; 0: made by his program
        bool mayWrite;
    } folders[] = {
        {"自动备份数据, made by A's program", QString(), 0, true},
        {"B_path at A's folder in the share, 2755", folder.file("A的备份"), 02755, false},
        {"B_path at A's folder in the share, 2775", folder.file("A的备份2"), 02775, true},
        {"B_path at A's folder in his home", homeOfA + "/drop", 0777, true},
        {"B_path at A's home itself", homeOfA, 0, false},
    };
    int round = 0;
    for (const auto &f : folders) {
        SCOPED_TRACE(f.name);
        const QString backupFolder =
            f.backupFolder.isEmpty() ? folder.file("自动备份数据") : f.backupFolder;
        const QString archive = exitArchiveIn(backupFolder);
        const QString written = QString(archive).replace(".zip", "-2.zip");
        const QByteArray secret = "B's work " + QByteArray::number(++round);
        const QString work = privateFileOfB(QString("work-%1.doc").arg(round), secret);
        TheDataModule->updateBackupSettings(
            [&](BackupSettings &s) { s.AutoBackupFolder = f.backupFolder; });
        ExpectChildSucceeded(RunAsGroupMember(MemberA, [&] {
            ::chmod(QFile::encodeName(homeOfA).constData(), 0755);
            if (f.mode != 0) {
                if (!QDir().mkdir(backupFolder) ||
                    ::chmod(QFile::encodeName(backupFolder).constData(), f.mode) != 0)
                    return ChildStepFailed("mkdir " + backupFolder);
            }
            return QFile::link(work, archive) ? 0 : ChildStepFailed("link " + archive);
        }));

        const ChildOutcome backedUp = RunAsGroupMember(MemberB, [&] {
            const QString failure = RunExitBackup(ShareWorkTime, OperatorName);
            return failure.isEmpty() ? 0 : ChildStepFailed(failure);
        });
        ASSERT_TRUE(backedUp.exited) << backedUp.describe().toStdString();

        EXPECT_EQ(BytesOf(work), secret);
        EXPECT_EQ(OwnerGroupMode(work), privateMode());
        EXPECT_EQ(backedUp.exitCode == 0, f.mayWrite);
        EXPECT_TRUE(QFileInfo(archive).isSymLink());
        EXPECT_EQ(QFileInfo(written).isFile(), f.mayWrite);
        if (f.mayWrite)
            EXPECT_TRUE(OwnerGroupMode(written).startsWith(QString::number(MemberB) + ":"))
                << OwnerGroupMode(written).toStdString();
        else
            EXPECT_TRUE(folder.errorLogText().contains(backupFolder))
                << folder.errorLogText().toStdString();
    }
}

// ---- Keep working ----

// The installer keeps Print, ErrorLog, 自动备份数据 and MyFile elsewhere through links of his:
// B's 恢复默认, log entry, backup on exit and claim with a picture land where they lead. The
// program folder reached through a link of a user who is no member, in a folder root made for
// him, works as well; the same link in a folder that user made himself is not followed.
TEST_F(SharedInstallationTrust, LinksOfTheInstallerAndOfAFolderOnlyRootPlacedAreFollowed)
{
    QTemporaryDir elsewhere;
    ASSERT_TRUE(Give(elsewhere.path(), 0, 0, 0755));
    const QString office = elsewhere.filePath("office");
    for (const char *name : {"Print", "ErrorLog", "backups", "MyFile"})
        ASSERT_TRUE(QDir().mkpath(office + "/" + name));
    ASSERT_TRUE(QDir(folder.file("Print")).removeRecursively());
    for (const auto &[name, target] : {std::pair{"Print", "Print"},
                                       {"ErrorLog", "ErrorLog"},
                                       {"自动备份数据", "backups"},
                                       {"MyFile", "MyFile"}})
        ASSERT_TRUE(QFile::link(office + "/" + target, folder.file(name)));
    share();
    ASSERT_TRUE(ShareAsInstalled(office));
    QImage picture(40, 30, QImage::Format_RGB32);
    picture.fill(Qt::darkCyan);
    const QString source = elsewhere.filePath("p.png");
    ASSERT_TRUE(picture.save(source, "PNG"));
    ASSERT_TRUE(Give(source, 0, 0, 0644));
    const auto claim = [&](const QString &storedName) {
        return ClaimWithAttachments({{storedName, "png", true, source}});
    };

    ExpectChildSucceeded(RunAsGroupMember(MemberB, [&] {
        int failed = 0;
        const QString restored = RestoreDefaultStyle(0, QStringLiteral("ss_expense_y1.fr3"));
        if (!restored.isEmpty())
            failed |= ChildStepFailed("恢复默认：" + restored, 1);
        ErrorLogWriter(QStringLiteral("T_00002"), QStringLiteral("B's entry"), -1, 0);
        const QString onExit = RunExitBackup(ShareWorkTime, OperatorName);
        if (!onExit.isEmpty())
            failed |= ChildStepFailed("退出备份：" + onExit, 2);
        const QString saved = SaveEngine(claim("p.png"))["msg"].toString();
        if (!saved.isEmpty())
            failed |= ChildStepFailed("保存：" + saved, 4);
        return failed;
    }));
    EXPECT_EQ(BytesOf(office + "/Print/ss_expense_y1.fr3"),
              BytesOf(folder.file("Print_bak/Sample_Expense_Y.fr3")));
    EXPECT_TRUE(
        QFileInfo(office + "/ErrorLog/" + Today().toString("yyyy-MM-dd") + ".txt").isFile());
    EXPECT_TRUE(QFileInfo(exitArchiveIn(office + "/backups")).isFile());
    EXPECT_TRUE(QFileInfo(office + "/MyFile/p.png").isFile());
    for (const char *name : {"Print", "ErrorLog", "自动备份数据", "MyFile"})
        EXPECT_TRUE(QFileInfo(folder.file(name)).isSymLink()) << name;

    // The program folder through a link of the other user's, in his folder that root made in a
    // folder of root's: followed. In a folder he made there himself: not.
    const QString his = elsewhere.filePath("his");
    ASSERT_TRUE(QDir().mkpath(his + "/made"));
    ASSERT_TRUE(Give(his, OtherUser, OtherUser, 0755));
    ASSERT_TRUE(Give(his + "/made", OtherUser, OtherUser, 0755));
    for (const QString &link : {his + "/app", his + "/made/app"}) {
        ASSERT_TRUE(QFile::link(folder.path(), link));
        ASSERT_TRUE(Give(link, OtherUser, OtherUser, 0));
    }
    for (const auto &[link, followed] :
         {std::pair{his + "/app", true}, std::pair{his + "/made/app", false}}) {
        SCOPED_TRACE(link.toStdString());
        const ChildOutcome saved = RunAsGroupMember(MemberB, [&, link = link] {
            AppFolder = link;
            const QString answer =
                SaveEngine(claim(QFileInfo(link).path().section('/', -1) + ".png"))["msg"]
                    .toString();
            const QString restored = RestoreDefaultStyle(0, QStringLiteral("ss_expense_y1.fr3"));
            if (answer.isEmpty() && restored.isEmpty())
                return 0;
            return restored.contains("是其他用户的符号链接") ? 2
                                                             : ChildStepFailed(answer + restored);
        });
        EXPECT_TRUE(saved.exited) << saved.describe().toStdString();
        EXPECT_EQ(saved.exitCode, followed ? 0 : 2);
    }
}

// ---- One copy of each member's program at a time ----

class SharedInstallationSingleInstance : public SharedInstallationTrust
{
};

// In both orders: while one member runs the program, the other starts his own copy and holds
// his lock; a second copy of either member is refused, and neither is refused for the other's.
TEST_F(SharedInstallationSingleInstance, EachMemberIsRefusedASecondCopyOfHisOwnOnly)
{
    share();
    QTemporaryDir marks;
    ASSERT_TRUE(Give(marks.path(), 0, 0, 0777));
    const QString goOn = marks.filePath("go-on");
    // A copy of the member's program that holds its lock until told to go on: false when it did
    // not hold it.
    const auto running = [&](uid_t member, const QString &ready, std::atomic<bool> &done) {
        return std::thread([&, member, ready] {
            const ChildOutcome outcome = RunAsGroupMember(member, [&] {
                const auto lock = AcquireSingleInstanceLock();
                if (!lock || lock->outcome() != SingleInstanceLock::Outcome::Held)
                    return ChildStepFailed("the lock is not held");
                QFile(ready).open(QIODevice::WriteOnly);
                while (!QFileInfo::exists(goOn))
                    QThread::msleep(5);
                return 0;
            });
            EXPECT_TRUE(outcome.exited && outcome.exitCode == 0)
                << outcome.describe().toStdString();
            done = true;
        });
    };
    const auto secondCopyRefused = [&](uid_t member) {
        const ChildOutcome outcome =
            RunAsGroupMember(member, [] { return AcquireSingleInstanceLock() ? 1 : 0; });
        return outcome.exited && outcome.exitCode == 0;
    };
    for (const MemberOrder &order : MemberOrders) {
        SCOPED_TRACE(order.name);
        QFile::remove(goOn);
        std::atomic<bool> firstDone = false;
        std::atomic<bool> secondDone = false;
        const QString firstReady = marks.filePath(QString("%1-ready").arg(order.first));
        const QString secondReady = marks.filePath(QString("%1-ready").arg(order.second));
        QFile::remove(firstReady);
        QFile::remove(secondReady);
        std::thread first = running(order.first, firstReady, firstDone);
        while (!firstDone && !QFileInfo::exists(firstReady))
            QThread::msleep(5);
        std::thread second = running(order.second, secondReady, secondDone);
        while (!secondDone && !QFileInfo::exists(secondReady))
            QThread::msleep(5);
        EXPECT_TRUE(QFileInfo::exists(firstReady) && QFileInfo::exists(secondReady));
        EXPECT_TRUE(secondCopyRefused(order.second));
        EXPECT_TRUE(secondCopyRefused(order.first));
        WriteBytesAt(goOn, "go");
        first.join();
        second.join();
    }
}

} // namespace
