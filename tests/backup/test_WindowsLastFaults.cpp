// The backup windows where what they met was not what they said: a notice of left-out entries
// whose names break lines, a restore of the data file alone refused for want of Print, and a
// backup whose archive was written while its history row could not be.
#include "BoxRecorder.h"
#include "RestoreWindowFixture.h"

#include "app/ui/MainExit.h"
#include "app/ui/MainWindow.h"
#include "backup/BackupFiles.h"
#include "common/Clock.h"
#include "common/Closures.h"
#include "data/DatabaseErrors.h"

#include <QApplication>
#include <QFileDialog>
#include <QScreen>
#include <QTimer>

#include <sqlite3.h>

namespace
{

const QDateTime WorkTime(QDate(2025, 3, 14), QTime(9, 30, 15));

class WindowsLastFaultsRestore : public RestoreWindowTest
{
};

// Characters that end a line or a paragraph wherever Qt lays text out.
bool breaksALine(QChar c)
{
    return c.category() == QChar::Other_Control || c.category() == QChar::Separator_Line ||
           c.category() == QChar::Separator_Paragraph;
}

// Thirteen entries left out of a backup (a link, and names with a ".." part), their names full of
// line and paragraph separators: the notice names ten, each on one line with the separators shown
// by their codes and cut to 60 characters, and its box opens whole inside the screen, 确定
// included.
TEST_F(WindowsLastFaultsRestore, LeftOutNamesThatBreakLinesKeepToOneLineEachInsideTheScreen)
{
    const QList<QPair<QString, QString>> separators = {{QString(QChar(0x2028)), "\\u2028"},
                                                       {QString(QChar(0x2029)), "\\u2029"},
                                                       {"\n", "\\x0A"},
                                                       {"\r", "\\x0D"},
                                                       {QString(QChar(0x85)), "\\x85"},
                                                       {"\r\n", "\\x0D\\x0A"}};
    // A name with a line separator is plain: it is left out as a link.
    QList<QPair<QString, QByteArray>> entries = {
        {"16.1_a_手动备份_1_data.bak", TestDataCopy()},
        {QString("Print/链接") + QChar(0x2028) + ".fr3", "->elsewhere.fr3"}};
    for (int i = 0; i < 12; ++i)
        entries << qMakePair("Print/../样式" + QString::number(i) +
                                 separators[i % separators.size()].first.repeated(20) + "名.fr3",
                             QByteArray("style"));
    MakeTestZip(folder.file("b.zip"), entries);

    RestoreDialog dialog;
    dialog.show();
    SetMessageBoxAnswerer({}); // the real box
    QString shownText;
    QRect frame;
    QRect screen;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll.stop();
        shownText = box->text();
        frame = box->frameGeometry();
        screen = box->screen()->availableGeometry();
        box->accept();
    });
    poll.start();
    verify(dialog, folder.file("b.zip"));

    const QStringList lines = shownText.split("\r\n");
    ASSERT_EQ(lines.size(), 12) << shownText.toStdString();
    EXPECT_EQ(lines.first(), "以下备份文件不能恢复，未列出：");
    EXPECT_EQ(lines.last(), "……（共 13 个）");
    for (const QString &line : lines) {
        EXPECT_FALSE(std::any_of(line.begin(), line.end(), breaksALine)) << line.toStdString();
        EXPECT_LE(line.size(), 60);
    }
    for (const auto &[separator, code] : separators)
        EXPECT_TRUE(shownText.contains(code.repeated(2))) << code.toStdString();
    EXPECT_TRUE(shownText.contains("Print/链接\\u2028.fr3：是符号链接")) << shownText.toStdString();
    EXPECT_TRUE(screen.contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
    EXPECT_LE(frame.height(), 768);
}

// Print a link that names nothing (a share that is not mounted): a restore of the data file alone
// goes through and leaves the link as it is; a style chosen as well is refused, naming Print.
TEST_F(WindowsLastFaultsRestore, OnlyAChosenStyleNeedsPrint)
{
    WriteTestFile(folder.file("Print/a.fr3"), TestStyle("backed-up"));
    changeSettings([](BackupSettings &s) { s.BackupPrintStyles = 1; });
    folder.execData("insert into aa_unit(unitid,name) values(999,'备份中')");
    const QString archive = folder.file("b.zip");
    ASSERT_EQ(RunManualBackup(archive, Now(), OperatorName), "备份成功！");
    folder.execData("delete from aa_unit where unitid=999");
    ASSERT_TRUE(QDir(folder.file("Print")).removeRecursively());
    ASSERT_TRUE(QFile::link(folder.file("未挂载的共享/Print"), folder.file("Print")));
    const auto markerRows = [] {
        DbConnection conn(DataConnectionDefName);
        return conn.scalarInt("select count(*) from aa_unit where unitid=999");
    };

    RestoreDialog withStyle;
    withStyle.show();
    verify(withStyle, archive);
    withStyle.restoreTicked();
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    EXPECT_EQ(boxes.texts.value(1), "恢复备份文件失败！详细信息：无法创建目录：" +
                                        folder.file("Print") + "（是符号链接）");
    EXPECT_EQ(markerRows(), 0);
    EXPECT_EQ(restarts, 0);

    RestoreDialog dataOnly;
    dataOnly.show();
    verify(dataOnly, archive);
    for (int i = 0; i < dataOnly.list()->topLevelItemCount(); ++i) {
        QTreeWidgetItem *item = dataOnly.list()->topLevelItem(i);
        item->setCheckState(0, item->text(1) == "数据文件" ? Qt::Checked : Qt::Unchecked);
    }
    dataOnly.restoreTicked();
    ASSERT_TRUE(WaitForBackgroundThreads(20000));
    EXPECT_EQ(boxes.texts.mid(3), QStringList{"恢复成功！系统将重启！"});
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(markerRows(), 1);
    EXPECT_TRUE(QFileInfo(folder.file("Print")).isSymLink());
    EXPECT_FALSE(QFileInfo::exists(folder.file("未挂载的共享")));
}

// A write transaction another connection holds on the data file, as another member's save does,
// until released.
class HeldWriteLock
{
  public:
    explicit HeldWriteLock(const QString &dataFile)
    {
        sqlite3_open_v2(QFile::encodeName(dataFile).constData(), &db_, SQLITE_OPEN_READWRITE,
                        nullptr);
        held_ = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK;
    }
    ~HeldWriteLock()
    {
        sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(db_);
    }
    HeldWriteLock(const HeldWriteLock &) = delete;
    HeldWriteLock &operator=(const HeldWriteLock &) = delete;
    bool held() const { return held_; }

  private:
    sqlite3 *db_ = nullptr;
    bool held_ = false;
};

class WindowsLastFaultsBackup : public BackupTest
{
  protected:
    void SetUp() override
    {
        BackupTest::SetUp();
        SetFixedNow(WorkTime);
        OperatorRightsKind = QStringLiteral("管理员权限");
        MainHooks = {};
        MainHooks.startStartupRun = [](MainWindow &) {};
        MainHooks.terminateApplication = [] {};
        MainHooks.backupOnExit = [](const QDateTime &now) {
            return RunExitBackup(now, OperatorName);
        };
        changeSettings([&](BackupSettings &s) {
            s.BackupOnExit = 1;
            s.AutoBackupFolder = folder.file("备份");
        });
        QDir().mkpath(folder.file("备份"));
        main = std::make_unique<MainWindow>();
    }
    void TearDown() override
    {
        WaitForBackgroundThreads(60000);
        SetModalDialogHandler({});
        main.reset();
        MainHooks = {};
        SetFixedNow(QDateTime());
        BackupTest::TearDown();
    }

    BoxRecorder boxes;
    std::unique_ptr<MainWindow> main;
};

// The data file write-locked past the wait: 手动备份 and the backup on exit write their archives
// but not their rows. The box and the log say where the archive is and why its row is missing.
TEST_F(WindowsLastFaultsBackup, AnArchiveWhoseRowCannotBeSavedIsNamedWithTheReason)
{
    const QString manual = folder.file("备份/周备份.zip");
    const QString onExit =
        folder.file("备份/" + BackupNameStem(OperatorName, ExitBackupKind, WorkTime) + ".zip");
    SetModalDialogHandler([&](QDialog *dialog) {
        qobject_cast<QFileDialog *>(dialog)->selectFile(manual);
        return int(QDialog::Accepted);
    });
    HeldWriteLock lock(folder.dataFile());
    ASSERT_TRUE(lock.held());

    main->RunCommand("manualBackup");
    ASSERT_TRUE(WaitForBackgroundThreads(60000));
    StartExitWorker(*main);
    ASSERT_TRUE(WaitForBackgroundThreads(60000));

    const auto failure = [](const QString &archive) {
        return "备份失败！\n备份文件已写入：" + archive + "\n备份日志无法保存：" +
               DatabaseReasonText(SQLITE_BUSY);
    };
    EXPECT_EQ(boxes.texts, QStringList({failure(manual), failure(onExit)}));
    EXPECT_EQ(boxes.captions, QStringList({"提示", "提示"}));
    for (const QString &archive : {manual, onExit}) {
        EXPECT_EQ(ZipEntryNames(archive).size(), 1) << archive.toStdString();
        EXPECT_TRUE(folder.errorLogText().contains(failure(archive).mid(6)))
            << folder.errorLogText().toStdString();
    }
}

} // namespace
