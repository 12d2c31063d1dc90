// A write or a folder the program may not make fails with its cause in Chinese where the operator
// acted, while the error log keeps the same line with the system's own text, the error's name and
// number: the backup on exit into a folder it may not write, 恢复默认 of a style into a read-only
// Print, and a claim's save whose attachment cannot be written.
#include "AttachmentClaims.h"
#include "FileContents.h"
#include "ModeOverride.h"
#include "ProgramFolder.h"

#include "backup/BackupRun.h"
#include "common/Clock.h"
#include "common/Globals.h"
#include "data/AttachmentStaging.h"
#include "data/BackupSettings.h"
#include "data/DataModule.h"
#include "data/SaveEngine.h"
#include "printing/PrintStyles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <functional>
#include <utility>

#include <gtest/gtest.h>

namespace
{

const QString SystemText = QStringLiteral("：Permission denied (EACCES, errno 13)");

bool SetMode(const QString &path, mode_t mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode) == 0;
}

class ClerkLastFaultsLogReasons : public ::testing::Test
{
  protected:
    void SetUp() override { OperatorName = QStringLiteral("管理员"); }
    void TearDown() override
    {
        unlockAll();
        SetFixedNow(QDateTime());
    }

    // The folder as the program may read but not write it, its mode given back at the end.
    void lock(const QString &path, mode_t mode = 0555)
    {
        QDir().mkpath(path);
        ASSERT_TRUE(SetMode(path, mode));
        locked_ << path;
    }

    void unlockAll()
    {
        for (const QString &path : std::exchange(locked_, {}))
            SetMode(path, 0755);
        StagingCopyHook = {};
    }

    // The log holds the line with the system's text after it, and the box said it without.
    void expectLogged(const QString &tag, const QString &line, const QString &box) const
    {
        const QString log = folder.errorLogText();
        EXPECT_TRUE(log.contains("[" + tag + "] ")) << log.toStdString();
        EXPECT_TRUE(log.contains(line + SystemText)) << log.toStdString();
        EXPECT_FALSE(box.contains("Permission denied")) << box.toStdString();
        EXPECT_FALSE(box.contains("EACCES")) << box.toStdString();
    }

    ProgramFolder folder;
    QStringList locked_;
};

TEST_F(ClerkLastFaultsLogReasons, TheBackupOnExitIntoAFolderWithoutTheRight)
{
    SetFixedNow(QDateTime(QDate(2025, 3, 14), QTime(17, 45)));
    QTemporaryDir target;
    TheDataModule->updateBackupSettings([&](BackupSettings &s) {
        s.BackupOnExit = 1;
        s.AutoBackupFolder = target.path();
    });
    lock(target.path());
    const QString archive =
        target.filePath(BackupNameStem(OperatorName, ExitBackupKind, Now()) + ".zip");
    const ModeOverrideDropped modes;
    if (!modes.modesHold())
        GTEST_SKIP() << "the modes of folders cannot be made to hold here";
    const QString line = "写入备份文件失败：无法创建文件：" + archive + "（没有权限）";
    const QString box = RunExitBackup(Now(), OperatorName);
    EXPECT_EQ(box, "备份失败！\n" + line);
    expectLogged("S_10000", line, box);
}

TEST_F(ClerkLastFaultsLogReasons, RestoringAStyleIntoAReadOnlyPrint)
{
    const QDir program(QStringLiteral(QV_PROGRAM_DIR));
    QDir().mkpath(folder.file("Print_bak"));
    ASSERT_TRUE(QFile::copy(program.filePath("Print_bak/Sample_Expense_Y.fr3"),
                            folder.file("Print_bak/Sample_Expense_Y.fr3")));
    lock(folder.file("Print"));
    const ModeOverrideDropped modes;
    if (!modes.modesHold())
        GTEST_SKIP() << "the modes of folders cannot be made to hold here";
    const QString line = "无法写入文件：" + folder.file("Print/ss_expense_y1.fr3") + "（没有权限）";
    const QString box = RestoreDefaultStyle(0, QStringLiteral("ss_expense_y1.fr3"));
    EXPECT_EQ(box, "恢复失败！\n" + line);
    expectLogged("A_10002", line, box);
}

TEST_F(ClerkLastFaultsLogReasons, AClaimWhoseAttachmentCannotBeWritten)
{
    QTemporaryDir chosen;
    const QString source = chosen.filePath("发票.pdf");
    WriteFile(source, "%PDF-1.4 发票");
    const QString attachments = folder.file("MyFile");
    const struct {
        const char *label;
        std::function<void()> before; // what takes the right to write away
        QString line;                 // what the log keeps, before the system's text
    } cases[] = {
        {"the attachment folder is read-only", [&] { lock(attachments, 0500); },
         "无法创建目录：" + attachments + "/.staging-"},
        {"the staged copy cannot be written",
         [&] {
             StagingCopyHook = [&](const QString &) {
                 for (const QString &staging :
                      QDir(attachments).entryList({".staging-*"}, QDir::Dirs | QDir::Hidden))
                     lock(attachments + "/" + staging + "/files", 0500);
             };
         },
         "无法写入附件文件：" + attachments + "/发票.pdf（没有权限）"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.label);
        c.before();
        const ModeOverrideDropped modes;
        if (!modes.modesHold())
            GTEST_SKIP() << "the modes of folders cannot be made to hold here";
        const QJsonObject reply =
            SaveEngine(ClaimWithAttachments({{"发票.pdf", "pdf", false, source}}));
        const QString box = reply.value("msg").toString();
        EXPECT_EQ(box, "保存失败！");
        const QString log = folder.errorLogText();
        EXPECT_TRUE(log.contains("[B_10013] ")) << log.toStdString();
        const qsizetype at = log.indexOf(c.line);
        ASSERT_GE(at, 0) << log.toStdString();
        const QString entry = log.mid(at, log.indexOf("\r\n", at) - at);
        EXPECT_TRUE(entry.endsWith("（没有权限）" + SystemText)) << entry.toStdString();
        unlockAll();
    }
}

} // namespace
