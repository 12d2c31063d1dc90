// Private files and folders: 0600 and 0700 under an ordinary umask, for new ones and for ones an
// older version or another program left with wider modes.
#include "FileModes.h"
#include "ProgramFolder.h"
#include "ScopedAppFolder.h"
#include "SharedInstallation.h"

#include "common/ErrorLog.h"
#include "common/Folders.h"
#include "common/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <unistd.h>

namespace
{

TEST(PrivateFiles, FoldersAreMadeOrNarrowedTo0700)
{
    ScopedUmask umask(022);
    QTemporaryDir dir;
    const ScopedAppFolder elsewhere{QString()}; // folders outside the program folder
    ASSERT_TRUE(QDir(dir.path()).mkpath("wide/inner"));
    ASSERT_EQ(ModeOf(dir.filePath("wide")), 0755);

    const struct {
        const char *folder;
        QStringList privateOnes; // the folders made or narrowed
        QStringList keptOnes;    // parents that existed before keep their modes
    } cases[] = {
        {"new", {"new"}, {}},
        {"a/b/c", {"a", "a/b", "a/b/c"}, {}},
        {"wide/inner", {"wide/inner"}, {"wide"}},
        {"wide", {"wide"}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        EXPECT_TRUE(MakePrivateFolder(dir.filePath(c.folder)));
        for (const QString &f : c.privateOnes)
            EXPECT_EQ(ModeOf(dir.filePath(f)), 0700) << f.toStdString();
        for (const QString &f : c.keptOnes)
            EXPECT_EQ(ModeOf(dir.filePath(f)), 0755) << f.toStdString();
    }
    // A file in the way cannot become a folder.
    QFile blocker(dir.filePath("file"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QString reason;
    EXPECT_FALSE(MakePrivateFolder(dir.filePath("file/below"), &reason));
    EXPECT_FALSE(reason.isEmpty());
    // Another user's folder of the name keeps its mode, even for root, who could change it.
    ASSERT_TRUE(QDir(dir.path()).mkdir("others"));
    if (::chown(QFile::encodeName(dir.filePath("others")).constData(), 65534, 65534) == 0) {
        EXPECT_TRUE(MakePrivateFolder(dir.filePath("others"), &reason)) << reason.toStdString();
        EXPECT_EQ(ModeOf(dir.filePath("others")), 0755);
    }
}

// The name of a private folder that is a link or no folder: nothing a link names ever has its
// mode changed (a device node linked from the program folder would, under root, be taken from
// every other user; a shared 1777 folder would be closed to them). A link to a folder is the
// folder, as the installation set it up; what gives no folder is refused with the reason.
TEST(PrivateFolderLinks, ANameThatIsALinkOrNoFolderKeepsWhatItNamesAsItIs)
{
    const ScopedUmask umask(022);
    QTemporaryDir dir;
    const ScopedAppFolder elsewhere{QString()}; // the name's own check, outside the program folder
    const QString shared = dir.filePath("shared");
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const ModeKept device("/dev/null");
    const QString name = dir.filePath("ErrorLog");
    const auto link = [&](const QString &to) {
        return ::symlink(QFile::encodeName(to).constData(), QFile::encodeName(name).constData()) ==
               0;
    };
    struct Case {
        const char *name;
        std::function<bool()> make;
        QString named;      // what the name points at, whose mode must stay
        const char *reason; // empty: the folder is had
    };
    const Case cases[] = {
        {"a link to a device", [&] { return link("/dev/null"); }, "/dev/null", "不是文件夹"},
        {"a link to a shared folder", [&] { return link(shared); }, shared, ""},
        {"a link that names nothing", [&] { return link(dir.filePath("nowhere")); },
         dir.filePath("nowhere"), "是符号链接"},
        {"a regular file",
         [&] {
             QFile f(name);
             return f.open(QIODevice::WriteOnly);
         },
         name, "不是文件夹"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(name);
        ASSERT_TRUE(c.make());
        const int before = ModeOf(c.named);
        QString reason;
        EXPECT_EQ(MakePrivateFolder(name, &reason), QString(c.reason).isEmpty());
        EXPECT_EQ(reason.toStdString(), c.reason);
        EXPECT_EQ(ModeOf(c.named), before);
        EXPECT_EQ(QFileInfo(name).isSymLink(), QString(c.name).startsWith("a link"));
        EXPECT_EQ(QDir(shared).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 0);
    }
    EXPECT_EQ(ModeOf("/dev/null"), device.mode());
    EXPECT_EQ(ModeOf(shared), 01777);
}

TEST(PrivateFiles, FilesAreMadeOrNarrowedTo0600)
{
    ScopedUmask umask(0); // even with nothing masked
    QTemporaryDir dir;
    const QString wide = dir.filePath("wide.txt");
    {
        QFile f(wide);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old");
    }
    ASSERT_EQ(ModeOf(wide), 0666);

    QFile appended(wide);
    ASSERT_TRUE(OpenPrivateFile(appended, QIODevice::WriteOnly | QIODevice::Append));
    appended.write(" more");
    appended.close();
    EXPECT_EQ(ModeOf(wide), 0600);
    QFile check(wide);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), "old more");

    QFile created(dir.filePath("new.txt"));
    ASSERT_TRUE(OpenPrivateFile(created, QIODevice::WriteOnly));
    EXPECT_EQ(ModeOf(dir.filePath("new.txt")), 0600);

    EXPECT_TRUE(CreateEmptyPrivateFile(dir.filePath("empty.db")));
    EXPECT_EQ(ModeOf(dir.filePath("empty.db")), 0600);
    EXPECT_FALSE(CreateEmptyPrivateFile(wide)); // never over a file that is there
}

// A scratch folder's name taken by a link to a folder other users share (1777, holding another
// user's "restore" folder), by a file, or by another user's folder: the user's work goes on in a
// scratch folder of his own beside it, and the start's emptying and the exit's removal change
// nothing that the name leads to. A folder of the installation that is a link (MyFile) is used
// where it leads, and keeps its mode.
TEST(OwnWorkFolders, ScratchFoldersAreTheUsersOwnAndNothingWhereALinkLeadsChanges)
{
    const ScopedUmask umask(022);
    QTemporaryDir dir;
    const QString program = dir.filePath("program");
    const QString shared = dir.filePath("shared");
    ASSERT_TRUE(QDir().mkpath(program));
    ASSERT_TRUE(QDir().mkpath(shared + "/restore"));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    QFile their(shared + "/restore/their.txt");
    ASSERT_TRUE(their.open(QIODevice::WriteOnly));
    their.close();
    const ScopedAppFolder scope(program);
    const auto at = [&](const QString &name) { return program + "/" + name; };
    const QString own = at("T_Zip-" + QString::number(::geteuid()));
    struct Case {
        const char *name;
        std::function<bool()> make;
    };
    const Case cases[] = {
        {"a link to a shared folder", [&] { return QFile::link(shared, at("T_Zip")); }},
        {"a file",
         [&] {
             QFile f(at("T_Zip"));
             return f.open(QIODevice::WriteOnly);
         }},
        {"another user's folder (made by root only)",
         [&] {
             return QDir().mkdir(at("T_Zip")) &&
                    ::chown(QFile::encodeName(at("T_Zip")).constData(), 65534, 65534) == 0;
         }},
    };
    const QStringList sharedBefore = TreeWithModes(shared);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.make())
            continue;
        const QStringList taken = TreeWithModes(program);
        QString failure;
        EXPECT_EQ(ScratchFolder("T_Zip", &failure).toStdString(), own.toStdString())
            << failure.toStdString();
        EXPECT_EQ(ModeOf(own), 0700);
        EXPECT_TRUE(MakePrivateFolder(own + "/backup-1"));
        EmptyScratchFolders("T_Zip");
        RemoveScratchFolders("T_Zip");
        EXPECT_EQ(TreeWithModes(program), taken);
        EXPECT_EQ(TreeWithModes(shared), sharedBefore);
        EXPECT_EQ(ModeOf(shared), 01777);
        const QString taker = at("T_Zip");
        if (QFileInfo(taker).isSymLink() || !QFileInfo(taker).isDir())
            QFile::remove(taker);
        else
            QDir(taker).removeRecursively();
    }

    // A folder of the installation kept elsewhere: used there, its mode kept.
    ASSERT_TRUE(QFile::link(shared, at("MyFile")));
    EXPECT_TRUE(MakePrivateFolder(at("MyFile")));
    EXPECT_TRUE(MakeOwnFolder(at("MyFile")));
    EXPECT_EQ(ModeOf(shared), 01777);
    EXPECT_EQ(TreeWithModes(shared), sharedBefore);
}

// ---- The error log of a set-group-ID share ----

class ShareRulesNarrowPrivateFile : public GroupShareTest
{
};

// B's error log in the share is his own file of his own group at 0600 (as an older version left
// it): as a file of one name it takes the share's group and 0660 at his next entry, for the other
// members. A private file of his elsewhere that root (or anyone, where the system lets links to
// others' files be made) linked in at the log's name keeps his group and 0600 under both names,
// and the log says why.
TEST_F(ShareRulesNarrowPrivateFile, OnlyALogOfOneNameTakesTheGroup)
{
    struct Case {
        const char *name;
        bool linked;
        QString mode; // of the log once B wrote his entry
    };
    const MemberHome home(MemberB);
    const Case cases[] = {{"one name", false, SharedOwnerMode(MemberB, 0660)},
                          {"a private file linked in", true, home.privateMode()}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ProgramFolder folder;
        ASSERT_TRUE(QDir().mkpath(folder.file("ErrorLog")));
        ASSERT_TRUE(ShareAsInstalled(folder.path()));
        const QString log = folder.file("ErrorLog/" + Now().toString("yyyy-MM-dd") + ".txt");
        const QString own = home.privateFile(QStringLiteral("notes-%1.txt").arg(c.linked), {});
        if (c.linked)
            ASSERT_EQ(
                ::link(QFile::encodeName(own).constData(), QFile::encodeName(log).constData()), 0);
        else
            ASSERT_TRUE(QFile::rename(own, log));

        ExpectChildSucceeded(RunAsGroupMember(MemberB, [] {
            ErrorLogWriter(QStringLiteral("T_00001"), QStringLiteral("B's entry"), -1, 0);
            ErrorLogWriter(QStringLiteral("T_00002"), QStringLiteral("B's next entry"), -1, 0);
            return 0;
        }));
        EXPECT_EQ(OwnerGroupMode(log), c.mode);
        const QString text = folder.errorLogText();
        EXPECT_TRUE(text.contains("[T_00001] [0_-1_0] B's entry")) << text.toStdString();
        EXPECT_TRUE(text.contains("[T_00002] [0_-1_0] B's next entry")) << text.toStdString();
        // Said once, not beside every entry.
        EXPECT_EQ(
            text.count("[File_10001] [0_-1_0] 文件另有其他名称（硬链接），未更改其权限和属组：" +
                       QFileInfo(log).canonicalFilePath()),
            c.linked ? 1 : 0)
            << text.toStdString();
    }
}

} // namespace
