// A program folder a group shares, worked in by several members: what one member makes in it
// never lets the program of another act on that member's own files outside it. The first member
// set the folder up (every folder his, 2770); the second member (B) works in it; the third (A)
// puts links where B's program writes.
#include "AttachmentClaims.h"
#include "ProgramFolder.h"
#include "SharedInstallation.h"

#include "app/NavigatorPage.h"
#include "app/StartupChecks.h"
#include "common/Clock.h"
#include "common/ErrorLog.h"
#include "common/Globals.h"
#include "data/AttachmentStaging.h"
#include "data/Connections.h"
#include "data/DataModule.h"
#include "data/SaveEngine.h"
#include "printing/PrintStyles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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

// An expense claim with one picture attachment from the file given.
QJsonObject ClaimWithPicture(const QString &picture)
{
    return ClaimWithAttachments({{"p.png", "png", true, picture}});
}

class GroupShareMembers : public GroupShareTest
{
  protected:
    void setUpShare() override
    {
        for (const char *name : {"Navigator", "ErrorLog", "Print", "Print_bak", "MyFile", "source"})
            ASSERT_TRUE(QDir().mkpath(folder.file(name)));
        QFile::copy(QStringLiteral(QV_PROGRAM_DIR "/Print_bak/Sample_Expense_Y.fr3"),
                    folder.file("Print_bak/Sample_Expense_Y.fr3"));
        WriteBytesAt(folder.file("Print/ss_expense_y1.fr3"), "the first member's style");
        WriteBytesAt(folder.file("Navigator/index.html"), "<html>old</html>");
        QImage picture(40, 30, QImage::Format_RGB32);
        picture.fill(Qt::darkCyan);
        ASSERT_TRUE(picture.save(folder.file("source/p.png"), "PNG"));
        ErrorLogWriter(QStringLiteral("T_00001"), QStringLiteral("the first member"), -1, 0);
        ASSERT_TRUE(ShareWithGroup(folder.path()));
        // B's own folder outside the program folder, which no other member may enter.
        ASSERT_TRUE(home.isValid());
        ASSERT_EQ(
            ::chown(QFile::encodeName(home.path()).constData(), SecondMemberId, SharedGroupId), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(home.path()).constData(), 0700), 0);
    }
    // A private file of B's in his own folder.
    QString privateFileOfB(const QString &name, const QByteArray &content)
    {
        const QString path = home.filePath(name);
        WriteBytesAt(path, content);
        ::chown(QFile::encodeName(path).constData(), SecondMemberId, SecondMemberId);
        ::chmod(QFile::encodeName(path).constData(), 0600);
        return path;
    }
    QString todaysLog() const
    {
        return folder.file("ErrorLog/" + Today().toString("yyyy-MM-dd") + ".txt");
    }

    ProgramFolder folder;
    QTemporaryDir home;
};

// ---- Links at the names B writes ----

// A replaces the navigation page, today's error log and a print style with links to B's private
// files. B's start (the navigation page), a logged failure and 恢复默认 write their own files
// under those names: B's files keep their contents and modes, the links are gone, and the log
// says which link was replaced.
TEST_F(GroupShareMembers, LinksAnotherMemberPutAtTheNamesBWritesAreReplacedNotFollowed)
{
    const struct {
        const char *name;
        QString file;
        std::function<bool()> write;
        QByteArray written; // what the program's own file begins with
    } cases[] = {
        {"the navigation page", folder.file("Navigator/index.html"),
         [] { return WriteNavigatorPage(QStringLiteral("<html>导航</html>")); }, "<html>"},
        {"today's error log", todaysLog(),
         [] {
             ErrorLogWriter(QStringLiteral("T_00002"), QStringLiteral("a failure"), -1, 0);
             return true;
         },
         "\xFF\xFE"},
        {"a print style restored", folder.file("Print/ss_expense_y1.fr3"),
         [] { return RestoreDefaultStyle(0, QStringLiteral("ss_expense_y1.fr3")).isEmpty(); },
         BytesOf(QStringLiteral(QV_PROGRAM_DIR "/Print_bak/Sample_Expense_Y.fr3")).left(16)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray secret = QByteArray("B's secret: ") + c.name;
        const QString own = privateFileOfB(QString("secret-") + c.name, secret);
        ExpectChildSucceeded(
            RunAsGroupMember(ThirdMemberId, [&] { return PutLinkAt(c.file, own); }));
        ASSERT_TRUE(QFileInfo(c.file).isSymLink());

        ExpectChildSucceeded(RunAsGroupMember(SecondMemberId, [&] {
            return c.write() ? 0 : ChildStepFailed(QStringLiteral("the write failed"));
        }));

        EXPECT_EQ(BytesOf(own), secret);
        EXPECT_EQ(OwnerGroupMode(own),
                  QString::number(SecondMemberId) + ":" + QString::number(SecondMemberId) + ":600");
        EXPECT_FALSE(QFileInfo(c.file).isSymLink());
        EXPECT_TRUE(BytesOf(c.file).startsWith(c.written))
            << BytesOf(c.file).left(40).toStdString();
        EXPECT_TRUE(OwnerGroupMode(c.file).startsWith(SharedOwner(SecondMemberId)))
            << OwnerGroupMode(c.file).toStdString();
        EXPECT_TRUE(folder.errorLogText().contains(
            "[File_10000] [0_-1_0] 已替换其他用户的符号链接：" + c.file))
            << folder.errorLogText().toStdString();
    }
}

// A folder on the way that A replaced with a link to B's own folder: B's program writes nothing
// there, and the work fails naming the folder and the reason.
TEST_F(GroupShareMembers, AFolderAnotherMemberReplacedWithALinkIsRefused)
{
    const QString navigator = folder.file("Navigator");
    const QString attachments = folder.file("MyFile");
    ExpectChildSucceeded(RunAsGroupMember(ThirdMemberId, [&] {
        QDir().rename(navigator, folder.file("Navigator.old"));
        QDir().rename(attachments, folder.file("MyFile.old"));
        return PutLinkAt(navigator, home.path()) | PutLinkAt(attachments, home.path());
    }));

    ExpectChildSucceeded(RunAsGroupMember(SecondMemberId, [&] {
        if (WriteNavigatorPage(QStringLiteral("<html>导航</html>")))
            return ChildStepFailed(QStringLiteral("the page was written"));
        const QString saved =
            SaveEngine(ClaimWithPicture(folder.file("source/p.png")))["msg"].toString();
        return saved.isEmpty() ? ChildStepFailed(QStringLiteral("the claim was saved")) : 0;
    }));
    EXPECT_TRUE(folder.errorLogText().contains(attachments + "（是其他用户的符号链接）"))
        << folder.errorLogText().toStdString();
    EXPECT_EQ(QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
    DbConnection conn(DataConnectionDefName);
    EXPECT_EQ(conn.scalarInt("select count(*) from aa_picfile"), 0);
}

// Links the installation (the first member, who owns the folders), root or B himself made are
// followed: a style kept elsewhere through such a link is restored where it lies, and the link
// stays.
TEST_F(GroupShareMembers, LinksOfTheInstallerRootOrTheUserHimselfAreFollowed)
{
    const QString office = folder.file("office");
    ASSERT_TRUE(QDir().mkpath(office));
    const QString kept = office + "/style.fr3";
    WriteBytesAt(kept, "kept elsewhere");
    ASSERT_TRUE(ShareWithGroup(office));
    const QString style = folder.file("Print/ss_expense_y1.fr3");
    const QByteArray restored =
        BytesOf(QStringLiteral(QV_PROGRAM_DIR "/Print_bak/Sample_Expense_Y.fr3"));
    const struct {
        const char *name;
        uid_t owner;
    } owners[] = {{"the installer", FirstMemberId}, {"root", 0}, {"B himself", SecondMemberId}};
    for (const auto &o : owners) {
        SCOPED_TRACE(o.name);
        WriteBytesAt(kept, "kept elsewhere");
        QFile::remove(style);
        ASSERT_TRUE(QFile::link(kept, style));
        ASSERT_EQ(::lchown(QFile::encodeName(style).constData(), o.owner, SharedGroupId), 0);

        ExpectChildSucceeded(RunAsGroupMember(SecondMemberId, [&] {
            const QString answer = RestoreDefaultStyle(0, QStringLiteral("ss_expense_y1.fr3"));
            return answer.isEmpty() ? 0 : ChildStepFailed(answer);
        }));
        EXPECT_TRUE(QFileInfo(style).isSymLink());
        EXPECT_EQ(BytesOf(kept), restored);
    }
}

// A data file A replaced with a link to B's own copy of it (another program folder of B's): B's
// start reads and writes nothing there, and stops naming the link, whose it is and what mends it,
// in the box and in the log.
TEST_F(GroupShareMembers, ADataFileAnotherMemberReplacedWithALinkStopsTheStart)
{
    const QString name = folder.file(UpdateConfigFileName());
    const QString copy = home.filePath(UpdateConfigFileName());
    ASSERT_TRUE(QFile::copy(name, copy));
    ::chown(QFile::encodeName(copy).constData(), SecondMemberId, SecondMemberId);
    const QByteArray before = BytesOf(copy);
    ExpectChildSucceeded(RunAsGroupMember(ThirdMemberId, [&] { return PutLinkAt(name, copy); }));
    const QString refusal =
        "无法读写文件：" + name + "（是用户" + QString::number(ThirdMemberId) +
        "的符号链接）。请该用户或管理员删除该链接，放回原来的文件，删除时执行：rm " + name;

    ExpectChildSucceeded(RunAsGroupMember(SecondMemberId, [&] {
        const QString message = DamagedDataFileMessage();
        return message == refusal ? 0 : ChildStepFailed(message);
    }));
    EXPECT_EQ(BytesOf(copy), before);
    EXPECT_TRUE(folder.errorLogText().contains(refusal)) << folder.errorLogText().toStdString();
}

// ---- Staged attachments ----

// B's staging folder is his alone while he saves: A cannot add a link among the staged files or
// a list of his own. Only the placed files get the group's read and write.
TEST_F(GroupShareMembers, NoOtherMemberCanAddToTheStagingFolderOfASave)
{
    const QString secret = privateFileOfB("secret.txt", "B's secret");
    const QString stagedAt = folder.file("staged-at.txt"); // the staging folder, once made
    const QString goOn = folder.file("go-on");

    std::atomic<bool> saved = false;
    std::thread saving([&] {
        ExpectChildSucceeded(RunAsGroupMember(SecondMemberId, [&] {
            StagingCopyHook = [&](const QString &) {
                QDirIterator it(folder.file("MyFile"), {".staging-*"},
                                QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
                QFile note(stagedAt + ".new");
                note.open(QIODevice::WriteOnly);
                note.write(QFile::encodeName(it.hasNext() ? it.next() : QString("none")));
                note.close();
                QFile::rename(stagedAt + ".new", stagedAt); // whole when seen
                while (!QFileInfo::exists(goOn)) // the other member's attempt comes first
                    QThread::msleep(5);
            };
            const QString answer =
                SaveEngine(ClaimWithPicture(folder.file("source/p.png")))["msg"].toString();
            return answer.isEmpty() ? 0 : ChildStepFailed(answer);
        }));
        saved = true;
    });
    // Waits until B's save has made its staging folder and stopped in its copy.
    while (!saved && !QFileInfo(stagedAt).size())
        QThread::msleep(5);
    if (saved) {
        saving.join();
        FAIL() << "the save ended before it staged anything";
    }
    const QString staging = QFile::decodeName(BytesOf(stagedAt));
    const QString mode = OwnerGroupMode(staging);
    int attempt = -1;
    const ChildOutcome other = RunAsGroupMember(ThirdMemberId, [&] {
        const bool linked =
            ::symlink(QFile::encodeName(secret).constData(),
                      QFile::encodeName(staging + "/files/evil.png").constData()) == 0;
        QFile list(staging + "/list.json");
        const bool listed = list.open(QIODevice::WriteOnly);
        return (linked ? 1 : 0) | (listed ? 2 : 0);
    });
    attempt = other.exitCode;
    WriteBytesAt(goOn, "go");
    saving.join();

    EXPECT_EQ(mode, SharedOwner(SecondMemberId) + ":700");
    EXPECT_EQ(attempt, 0) << "1: a link was added, 2: a list was written";
    EXPECT_EQ(OwnerGroupMode(secret),
              QString::number(SecondMemberId) + ":" + QString::number(SecondMemberId) + ":600");
    EXPECT_EQ(OwnerGroupMode(folder.file("MyFile/p.png")), SharedOwner(SecondMemberId) + ":660");
    EXPECT_FALSE(QFileInfo::exists(folder.file("MyFile/evil.png")));
}

// A staging folder of B's whose list names files still staged, as an earlier version left one
// between its commit and the placing of its files, waits for B's next start. Should anything but
// a regular file of B's own lie among the staged files (here a link of A's to B's private file,
// planted by root), the start neither places it nor changes what it names.
TEST_F(GroupShareMembers, AStagedEntryThatIsNoRegularFileOfTheUsersIsNeverPlaced)
{
    const QString secret = privateFileOfB("secret.txt", "B's secret");
    ExpectChildSucceeded(RunAsGroupMember(SecondMemberId, [&] {
        const QString answer =
            SaveEngine(ClaimWithPicture(folder.file("source/p.png")))["msg"].toString();
        if (!answer.isEmpty())
            return ChildStepFailed(answer);
        AttachmentStaging staging;
        staging.stage(folder.file("MyFile/"), QStringLiteral("q.pdf"), folder.file("source/p.png"),
                      false);
        staging.place();
        ::_exit(0); // killed before the commit: the staging folder stays
    }));
    QDirIterator it(folder.file("MyFile"), {".staging-*"},
                    QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    ASSERT_TRUE(it.hasNext());
    const QString staging = it.next();
    const QString link = staging + "/files/evil.png";
    ASSERT_TRUE(QFile::link(secret, link));
    ASSERT_EQ(::lchown(QFile::encodeName(link).constData(), ThirdMemberId, SharedGroupId), 0);
    qint64 savedRow = 0;
    {
        DbConnection conn(DataConnectionDefName);
        savedRow = conn.scalarInt("select max(picfileid) from aa_picfile");
    }
    const QJsonObject list{{"rows", QJsonArray{savedRow}},
                           {"files", QJsonArray{"evil.png", "q.pdf"}},
                           {"remove", QJsonArray{}}};
    WriteBytesAt(staging + "/list.json", QJsonDocument(list).toJson());

    ExpectChildSucceeded(RunAsGroupMember(SecondMemberId, [&] {
        DbConnection own(DataConnectionDefName);
        CompleteStagedAttachments(own);
        return 0;
    }));
    EXPECT_EQ(OwnerGroupMode(secret),
              QString::number(SecondMemberId) + ":" + QString::number(SecondMemberId) + ":600");
    EXPECT_EQ(BytesOf(secret), "B's secret");
    EXPECT_FALSE(QFileInfo::exists(folder.file("MyFile/evil.png")));
    EXPECT_TRUE(
        folder.errorLogText().contains("无法放置附件文件：" + folder.file("MyFile/evil.png")))
        << folder.errorLogText().toStdString();
}

} // namespace
