// What a clerk met last in 数据恢复: a pipe where the backup should be held the check of the
// backup, and the backup work lock with it, until the program was killed.

#include "RestoreWindowFixture.h"
#include "TestFifos.h"
#include "TypedText.h"

#include "backup/BackupRun.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QTimer>

#include <mutex>

#include <unistd.h>

namespace
{

class ClerkLastFaultsFifoRestore : public RestoreWindowTest
{
  protected:
    // 选择备份文件: the dialog lists its folder (the program folder, where the pipes lie), the
    // operator types the path into its name box and presses Enter; then the wait for the check. A
    // check held in the open of a pipe (the fault) is let go after a while, so that the test
    // fails instead of hanging.
    bool chooseAndCheck(RestoreDialog &dialog, const QString &path)
    {
        SetModalDialogHandler([&](QDialog *d) {
            auto *files = qobject_cast<QFileDialog *>(d);
            auto *model = d->findChild<QFileSystemModel *>();
            EXPECT_TRUE(files && model);
            if (!files || !model)
                return int(QDialog::Rejected);
            bool listed = false;
            QObject::connect(model, &QFileSystemModel::directoryLoaded, d,
                             [&listed] { listed = true; });
            QTimer::singleShot(0, d, [&, d] {
                QApplication::setActiveWindow(d);
                EXPECT_TRUE(QTest::qWaitFor([&listed] { return listed; }, 10000));
                TypeIntoFocus(path);
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            });
            return d->exec();
        });
        dialog.chooseBackup();
        SetModalDialogHandler({});
        if (WaitForBackgroundThreads(20000))
            return true;
        fifos.letGo();
        EXPECT_TRUE(WaitForBackgroundThreads(20000));
        return false;
    }
    static bool backupWorkLockIsFree()
    {
        std::unique_lock lock(BackupWorkMutex(), std::try_to_lock);
        return lock.owns_lock();
    }
    TestFifos fifos;
};

// A pipe chosen as the backup, by its name or through a link, is refused at once with the
// reason; the work lock is free again, nothing is listed, and the next backup chosen is checked.
TEST_F(ClerkLastFaultsFifoRestore, APipeChosenAsTheBackupIsRefusedAndTheLockFreed)
{
    const QString archive = folder.file("样式备份.zip");
    MakeTestZip(archive, {{"Print/a.fr3", TestStyle("a")}});
    const QString pipe = fifos.make(folder.file("pipe"));
    ASSERT_FALSE(pipe.isEmpty());
    const QString linkedBak = folder.file("链接_data.bak");
    ASSERT_EQ(
        ::symlink(QFile::encodeName(pipe).constData(), QFile::encodeName(linkedBak).constData()),
        0);
    const QString refused = "验证备份文件失败！详细信息：无法读取文件：%1（不是普通文件）";
    const QString paths[] = {fifos.make(folder.file("16.1_管理员_手动备份_data.bak")),
                             fifos.make(folder.file("16.1_管理员_手动备份.zip")), linkedBak};
    for (const QString &path : paths) {
        SCOPED_TRACE(path.toStdString());
        ASSERT_FALSE(path.isEmpty());
        boxes.texts.clear();
        RestoreDialog dialog;
        dialog.show();
        EXPECT_TRUE(chooseAndCheck(dialog, path));
        EXPECT_EQ(boxes.texts, QStringList{refused.arg(path)});
        EXPECT_EQ(listed(dialog), QStringList());
        EXPECT_TRUE(backupWorkLockIsFree());

        boxes.texts.clear();
        EXPECT_TRUE(chooseAndCheck(dialog, archive));
        EXPECT_EQ(listed(dialog), QStringList{"Print/a.fr3|打印样式|v"});
        EXPECT_TRUE(boxes.texts.isEmpty()) << boxes.texts.join('|').toStdString();
    }
}

} // namespace
