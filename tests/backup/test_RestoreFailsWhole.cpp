// A restore of data and styles where a style cannot take its place: every place the restore
// writes is proven writable (the styles staged beside their targets) before the data go in, so
// that a Print the user may not write changes nothing, the claim he saved just before included.
// A style that still cannot take its name once the data went in is named with the reason, and
// the program starts again on the restored data as after a whole restore.
#include "AttachmentClaims.h"
#include "RestoreWindowFixture.h"
#include "SharedBackupFixture.h"

#include "FlushRecorder.h"
#include "HeldWrite.h"

#include "app/StartupChecks.h"
#include "app/ui/Startup.h"
#include "backup/RestoreEngine.h"
#include "backup/StyleRestore.h"
#include "backup/ui/RestoreDialog.h"
#include "common/FailureReasons.h"
#include "common/IniFile.h"
#include "common/WorkNotes.h"
#include "data/DataModule.h"
#include "data/SaveEngine.h"

#include <QDirIterator>

#include <algorithm>
#include <thread>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace
{

// A folder nothing may be made in, renamed into or removed from, root neither (the immutable
// flag), for as long as the object lives.
class UnwritableFolder
{
  public:
    explicit UnwritableFolder(const QString &folder) : folder_(folder) { set_ = mark(true); }
    ~UnwritableFolder()
    {
        if (set_)
            mark(false);
    }
    UnwritableFolder(const UnwritableFolder &) = delete;
    UnwritableFolder &operator=(const UnwritableFolder &) = delete;
    // False where the file system or the process cannot set the flag.
    bool ready() const { return set_; }

  private:
    bool mark(bool on) const
    {
        const int fd =
            ::open(QFile::encodeName(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        int flags = 0;
        bool done = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        if (fd >= 0)
            ::close(fd);
        return done;
    }

    QString folder_;
    bool set_ = false;
};

// Saves an expense claim as the bill frame does; answers its key, 0 when the save failed.
int SaveClaim()
{
    const QJsonObject reply = SaveEngine(ClaimWithAttachments({}));
    return reply["msg"].toString().isEmpty() ? reply["m_pkid"].toInt() : 0;
}

int ClaimRows(int saleId)
{
    DbConnection conn(DataConnectionDefName);
    return conn.scalarInt("select count(*) from ss_sale where saleid=?", {saleId});
}

// What a restore left in Print besides the styles, and the notes of unfinished work.
QStringList Leftovers(const ProgramFolder &folder)
{
    QStringList left = QDir(folder.file("Print"))
                           .entryList({".restore-*", "*.part-*"},
                                      QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QDirIterator notes(folder.file("T_PartFiles"), QDir::Files | QDir::Hidden);
    while (notes.hasNext())
        left << notes.next();
    return left;
}

class RestoreFailsWhole : public RestoreWindowTest
{
  protected:
    void TearDown() override
    {
        BeforeRestoredStylesTakeTheirNames = {};
        RestoreWindowTest::TearDown();
    }
    // A backup of the data with a marker row and the styles given, written as they are into
    // Print; afterwards the marker is gone and each style reads "changed".
    QString makeBackup(const QStringList &styles)
    {
        folder.execData("insert into aa_unit(unitid,name) values(999,'备份中')");
        for (const QString &style : styles)
            WriteTestFile(folder.file("Print/" + style), TestStyle("backed-up"));
        changeSettings([](BackupSettings &s) { s.BackupPrintStyles = 1; });
        const QString archive = folder.file("b.zip");
        EXPECT_EQ(RunManualBackup(archive, Now(), OperatorName), BackupSucceededText);
        folder.execData("delete from aa_unit where unitid=999");
        for (const QString &style : styles)
            WriteTestFile(folder.file("Print/" + style), TestStyle("changed"));
        return archive;
    }
    int markerRows() const
    {
        DbConnection conn(DataConnectionDefName);
        return conn.scalarInt("select count(*) from aa_unit where unitid=999");
    }
    // Verifies and restores the backup with every entry ticked, as the operator does.
    void restoreInWindow(const QString &archive, int entries)
    {
        RestoreDialog dialog;
        dialog.show();
        verify(dialog, archive);
        ASSERT_EQ(dialog.list()->topLevelItemCount(), entries);
        dialog.restoreTicked();
        ASSERT_TRUE(WaitForBackgroundThreads(20000));
    }
};

// Print that the user may not write (nothing may be made in it): the restore fails before the
// data go in, the box says which style and why, nothing starts again, and the claim saved just
// before the restore is still there.
TEST_F(RestoreFailsWhole, APrintTheUserMayNotWriteChangesNothing)
{
    const QString archive = makeBackup({"A.FR3"});
    const int claim = SaveClaim();
    ASSERT_GT(claim, 0);
    const UnwritableFolder print(folder.file("Print"));
    if (!print.ready())
        GTEST_SKIP() << "the file system or the process cannot make a folder immutable";

    restoreInWindow(archive, 2);

    EXPECT_EQ(boxes.texts.mid(1),
              QStringList{"恢复备份文件失败！详细信息：Print/A.FR3：" + FileErrorText(EPERM)});
    EXPECT_EQ(restarts, 0);
    EXPECT_EQ(ClaimRows(claim), 1);
    EXPECT_EQ(markerRows(), 0);
    EXPECT_EQ(ReadTestFile(folder.file("Print/A.FR3")), TestStyle("changed"));
    EXPECT_EQ(IniFile(folder.file("config.ini")).readInteger("Other", "VireZuvi", 0), 0);
    EXPECT_EQ(Leftovers(folder), QStringList());
}

// A style whose name another copy took with a folder once the data went in: the box says that
// the data were restored and names the style with the reason, and the program starts again on
// the restored data; the other style is restored, and nothing staged stays behind.
TEST_F(RestoreFailsWhole, AStyleThatCannotTakeItsNameAfterTheDataIsNamedAndTheProgramRestarts)
{
    const QString archive = makeBackup({"a.fr3", "new.fr3"});
    ASSERT_TRUE(QFile::remove(folder.file("Print/new.fr3")));
    BeforeRestoredStylesTakeTheirNames = [&] { QDir().mkpath(folder.file("Print/new.fr3")); };

    restoreInWindow(archive, 3);

    EXPECT_EQ(boxes.texts.mid(1), QStringList{"数据文件已恢复，以下打印样式未恢复：\r\n"
                                              "Print/new.fr3：" +
                                              FileErrorText(EISDIR) + "\r\n系统将重启！"});
    EXPECT_EQ(restarts, 1);
    EXPECT_EQ(markerRows(), 1);
    EXPECT_EQ(ReadTestFile(folder.file("Print/a.fr3")), TestStyle("backed-up"));
    EXPECT_TRUE(QFileInfo(folder.file("Print/new.fr3")).isDir());
    EXPECT_EQ(IniFile(folder.file("config.ini")).readInteger("Other", "VireZuvi", 0), 1);
    EXPECT_EQ(Leftovers(folder), QStringList());
}

// Styles alone: where some took their names, the answer names the others and the restore counts
// as made; where none did, nothing changed and the restore failed.
TEST_F(RestoreFailsWhole, StylesAloneThatCannotTakeTheirNamesAreNamed)
{
    const QString folderText = FileErrorText(EISDIR);
    struct Case {
        const char *label;
        QStringList taken; // the names another copy takes with a folder
        QString answer;
        bool changed;
    };
    const Case cases[] = {
        {"one of two",
         {"b.fr3"},
         "部分打印样式已恢复，以下打印样式未恢复：\r\nPrint/b.fr3：" + folderText,
         true},
        {"both",
         {"a.fr3", "b.fr3"},
         "恢复备份文件失败！详细信息：Print/a.fr3：" + folderText,
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QDir(folder.file("Print")).removeRecursively();
        MakeTestZip(folder.file("s.zip"),
                    {{"Print/a.fr3", TestStyle("new")}, {"Print/b.fr3", TestStyle("new")}});
        const BackupVerification v = VerifyBackupFile(folder.file("s.zip"));
        ASSERT_EQ(v.failure, "");
        BeforeRestoredStylesTakeTheirNames = [&] {
            for (const QString &name : c.taken)
                QDir().mkpath(folder.file("Print/" + name));
        };
        RestoreReport report;
        EXPECT_EQ(RestoreCheckedFiles(v.entries, &report), c.answer);
        EXPECT_EQ(report.changed, c.changed);
        EXPECT_EQ(Leftovers(folder), QStringList());
    }
}

// A restore of data and styles killed on its way, and the next start: where the data went in, the
// styles take their names as the restore would have given them (one that no longer can is named
// with the reason in a box and in the error log); where they did not, what was staged goes and
// Print keeps its styles. Nothing staged stays behind either way.
class ClerkReadsRestoreAfterKill : public RestoreFailsWhole
{
  protected:
    // The start as the program makes it, up to the login, which is left.
    void startUpToTheLogin()
    {
        QStringList asked;
        SetModalDialogHandler([&](QDialog *dialog) {
            asked << dialog->windowTitle();
            return int(QDialog::Rejected);
        });
        // The start makes a data module of its own; the test's comes back once it has gone.
        DataModule *const testsOwn = TheDataModule;
        {
            ProgramSession session;
            EXPECT_FALSE(StartProgram({"quorvane", "--app-folder", folder.path()}, session));
        }
        TheDataModule = testsOwn;
        SetModalDialogHandler({});
        EXPECT_EQ(asked, QStringList{"系统登录"});
    }
};

TEST_F(ClerkReadsRestoreAfterKill, TheNextStartPlacesTheStylesOnceTheDataWentIn)
{
    struct Case {
        const char *label;
        bool dataWentIn;   // killed as the styles were to take their names, else while the data
                           // waited for another copy's write
        bool nameTaken;    // another copy took b.fr3's name with a folder before the next start
        bool bLinked;      // b.fr3 in Print is a link to a file elsewhere, where it is copied
        QString a, b;      // the styles after the next start ("" for a folder)
        QStringList boxes; // what the next start said
    };
    const QString notRestored =
        "数据文件已恢复，以下打印样式未恢复：\r\nPrint/b.fr3：" + FileErrorText(EISDIR);
    const Case cases[] = {
        {"killed once the data went in",
         true,
         false,
         false,
         TestStyle("backed-up"),
         TestStyle("backed-up"),
         {}},
        {"killed once the data went in, a style copied beside the file its link names",
         true,
         false,
         true,
         TestStyle("backed-up"),
         TestStyle("backed-up"),
         {}},
        {"killed once the data went in, a name taken since",
         true,
         true,
         false,
         TestStyle("backed-up"),
         "",
         {notRestored}},
        {"killed before the data went in",
         false,
         false,
         false,
         TestStyle("changed"),
         TestStyle("changed"),
         {}},
        {"killed before the data went in, a style copied beside the file its link names",
         false,
         false,
         true,
         TestStyle("changed"),
         TestStyle("changed"),
         {}},
    };
    const QString elsewhere = folder.file("elsewhere");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QDir(folder.file("Print")).removeRecursively();
        QDir(elsewhere).removeRecursively();
        folder.execData("delete from aa_unit where unitid=999");
        const QString archive = makeBackup({"a.fr3", "b.fr3"});
        if (c.bLinked) {
            ASSERT_TRUE(QDir().mkpath(elsewhere));
            ASSERT_TRUE(QFile::rename(folder.file("Print/b.fr3"), elsewhere + "/b.fr3"));
            ASSERT_TRUE(QFile::link(elsewhere + "/b.fr3", folder.file("Print/b.fr3")));
        }
        const BackupVerification v = VerifyBackupFile(archive);
        ASSERT_EQ(v.failure, "");
        {
            // Forked with every connection closed.
            ExclusiveDatabaseAccess closeAll;
            ASSERT_TRUE(closeAll.acquire(10000));
        }
        ChildOutcome killed;
        if (c.dataWentIn) {
            killed = RunInChild([&] {
                BeforeRestoredStylesTakeTheirNames = [] { ::_exit(7); };
                RestoreCheckedFiles(v.entries);
                return 0;
            });
        } else {
            // Another copy's write keeps the data out; the restore is killed once it has staged
            // its styles and waits for the data file.
            const WriteHeldElsewhere write("insert into aa_unit(unitid,name) values(998,'他人')");
            killed = RunInChild([&] {
                std::thread([this] {
                    while (QDir(folder.file("Print"))
                               .entryList({".restore-*"}, QDir::Dirs | QDir::Hidden)
                               .isEmpty())
                        std::this_thread::yield();
                    for (;;) {
                        const QString staging =
                            QDir(folder.file("Print"))
                                .entryInfoList({".restore-*"}, QDir::Dirs | QDir::Hidden)
                                .value(0)
                                .filePath();
                        if (QFileInfo::exists(staging + "/restore.json"))
                            ::_exit(7);
                        std::this_thread::yield();
                    }
                }).detach();
                RestoreCheckedFiles(v.entries, nullptr, 60000);
                return 0;
            });
        }
        ASSERT_TRUE(killed.exited && killed.exitCode == 7) << killed.describe().toStdString();
        ASSERT_EQ(
            QDir(folder.file("Print")).entryList({".restore-*"}, QDir::Dirs | QDir::Hidden).size(),
            1);
        if (c.nameTaken)
            ASSERT_TRUE(QFile::remove(folder.file("Print/b.fr3")) &&
                        QDir().mkpath(folder.file("Print/b.fr3")));
        boxes.texts.clear();

        startUpToTheLogin();

        EXPECT_EQ(boxes.texts, c.boxes);
        EXPECT_EQ(markerRows(), c.dataWentIn ? 1 : 0);
        EXPECT_EQ(ReadTestFile(folder.file("Print/a.fr3")), c.a);
        if (c.b.isEmpty())
            EXPECT_TRUE(QFileInfo(folder.file("Print/b.fr3")).isDir());
        else
            EXPECT_EQ(ReadTestFile(folder.file("Print/b.fr3")), c.b);
        if (c.bLinked) {
            EXPECT_TRUE(QFileInfo(folder.file("Print/b.fr3")).isSymLink());
            EXPECT_EQ(
                QDir(elsewhere).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                QStringList{"b.fr3"});
        }
        if (c.nameTaken)
            EXPECT_TRUE(folder.errorLogText().contains("Print/b.fr3：" + FileErrorText(EISDIR)))
                << folder.errorLogText().toStdString();
        EXPECT_EQ(Leftovers(folder), QStringList());
        QDir(folder.file("Print/b.fr3")).removeRecursively();
    }
}

// A member of a group share restores data and a style, and the power fails just after the style
// took its name: the rename is on the disk (Print flushed before the record of the restore
// goes), the removal of the note of the copy made beside it is not. His work folder is his own,
// in a group of his own, so the style he unpacked was copied beside its target in the share's
// Print. His next start names no style as not restored: the one in place is the file the restore
// staged.
class ClerkReadsRestoreInShareAfterCut : public SharedBackupTest
{
  protected:
    void setUpShare() override
    {
        folder.execData("insert into aa_unit(unitid,name) values(999,'备份中')");
        WriteTestFile(style(), TestStyle("backed-up"));
        changeSettings([](BackupSettings &s) { s.BackupPrintStyles = 1; });
        ASSERT_EQ(RunManualBackup(folder.file("b.zip"), Now(), OperatorName), BackupSucceededText);
        folder.execData("delete from aa_unit where unitid=999");
        WriteTestFile(style(), TestStyle("changed"));
        ASSERT_TRUE(ShareAsInstalled(folder.path()));
    }
    QString style() const { return folder.file("Print/ss_expense_y1.fr3"); }
};

TEST_F(ClerkReadsRestoreInShareAfterCut, AStyleInPlaceIsNeverNamedAsNotRestored)
{
    MemberAtWork restoring(MemberB, [&](const std::function<void()> &hold) {
        const BackupVerification v = VerifyBackupFile(folder.file("b.zip"));
        if (!v.failure.isEmpty() || v.entries.size() != 2)
            return ChildStepFailed("验证：" + v.failure);
        const FlushRecorder flushes;
        QList<WorkNote> notes;
        BeforeRestoredStylesTakeTheirNames = [&] {
            notes = ReadWorkNotes();
            const bool copied = std::any_of(notes.begin(), notes.end(), [&](const WorkNote &n) {
                return n.path.startsWith(style() + ".part-");
            });
            if (!copied)
                ::_exit(ChildStepFailed("the style was not copied beside its target", 3));
        };
        AfterRestoredStylesTookTheirNames = [&] {
            if (!flushes.nameOnDisk(style()))
                ::_exit(ChildStepFailed("the style's name is not on the disk", 4));
            // The cut: the notes dropped since are on the disk as they were.
            const QList<WorkNote> left = ReadWorkNotes();
            for (const WorkNote &note : notes)
                if (std::none_of(left.begin(), left.end(),
                                 [&](const WorkNote &n) { return n.id == note.id; }))
                    WriteWorkNote(note.id, note.path);
            hold();
        };
        RestoreCheckedFiles(v.entries);
        return ChildStepFailed("the restore was not stopped", 2);
    });
    ASSERT_TRUE(restoring.holding()) << restoring.finish().describe().toStdString();
    restoring.kill();

    // His next start, up to the login.
    ExpectChildSucceeded(RunAsGroupMember(MemberB, [&] {
        const BoxRecorder said;
        QStringList asked;
        SetModalDialogHandler([&](QDialog *dialog) {
            asked << dialog->windowTitle();
            return int(QDialog::Rejected);
        });
        ProgramSession session;
        StartProgram({"quorvane", "--app-folder", folder.path()}, session);
        if (!said.texts.isEmpty())
            return ChildStepFailed("said: " + said.texts.join('|'));
        if (!ReadWorkNotes().isEmpty())
            return ChildStepFailed("notes left", 2);
        return asked == QStringList{"系统登录"} ? 0 : ChildStepFailed(asked.join('|'), 4);
    }));
    DbConnection conn(DataConnectionDefName);
    EXPECT_EQ(conn.scalarInt("select count(*) from aa_unit where unitid=999"), 1);
    EXPECT_EQ(ReadTestFile(style()), TestStyle("backed-up"));
    EXPECT_EQ(Leftovers(folder), QStringList());
    EXPECT_FALSE(folder.errorLogText().contains("打印样式未恢复"))
        << folder.errorLogText().toStdString();
}

// A member of a group share whose Print is the installer's and closed to the group's writes: his
// restore of data and a style fails naming the style and the reason, and neither the claim he
// saved just before nor the style changes.
class RestoreFailsWholeShared : public SharedBackupTest
{
  protected:
    void setUpShare() override
    {
        WriteTestFile(folder.file("Print/A.FR3"), TestStyle("backed-up"));
        changeSettings([](BackupSettings &s) { s.BackupPrintStyles = 1; });
        ASSERT_EQ(RunManualBackup(folder.file("b.zip"), Now(), OperatorName), BackupSucceededText);
        WriteTestFile(folder.file("Print/A.FR3"), TestStyle("installed"));
        ASSERT_TRUE(ShareAsInstalled(folder.path()));
        ASSERT_EQ(::chmod(QFile::encodeName(folder.file("Print")).constData(), 02750), 0);
    }
};

TEST_F(RestoreFailsWholeShared, AMembersPrintHeMayNotWriteChangesNothing)
{
    const QString claimFile = folder.file("claim.txt");
    const ChildOutcome member = RunAsGroupMember(SecondMemberId, [&] {
        const int claim = SaveClaim();
        if (claim == 0)
            return ChildStepFailed("保存失败");
        WriteTestFile(claimFile, QByteArray::number(claim));
        const BackupVerification verified = VerifyBackupFile(folder.file("b.zip"));
        if (!verified.failure.isEmpty() || verified.entries.size() != 2)
            return ChildStepFailed("验证：" + verified.failure, 2);
        const QString answer = RestoreCheckedFiles(verified.entries);
        const QString expected =
            "恢复备份文件失败！详细信息：Print/A.FR3：" + FileErrorText(EACCES);
        return answer == expected ? 0 : ChildStepFailed("恢复：" + answer, 4);
    });
    EXPECT_TRUE(member.exited && member.exitCode == 0) << member.describe().toStdString();
    EXPECT_EQ(ClaimRows(ReadTestFile(claimFile).toInt()), 1);
    EXPECT_EQ(ReadTestFile(folder.file("Print/A.FR3")), TestStyle("installed"));
    EXPECT_EQ(QDir(folder.file("Print"))
                  .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"A.FR3"});
}

} // namespace
