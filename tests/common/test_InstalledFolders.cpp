// The program folder as installations set it up: folders of the installation kept elsewhere
// through links, scratch folders where a link or another user's folder stands, and folders a
// group shares.
#include "FileContents.h"
#include "FileModes.h"
#include "ScopedAppFolder.h"

#include "common/AppException.h"
#include "common/Folders.h"
#include "common/PrivateFiles.h"
#include "common/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

class InstalledFoldersTest : public ::testing::Test
{
  protected:
    QString program(const QString &name = QString()) const
    {
        return name.isEmpty() ? dir.filePath("program") : dir.filePath("program/" + name);
    }
    void link(const QString &to, const QString &name) const
    {
        ASSERT_TRUE(QFile::link(to, program(name))) << name.toStdString();
    }

    const ScopedUmask umask{022};
    QTemporaryDir dir;
    const bool made = QDir().mkpath(dir.filePath("program"));
    const ScopedAppFolder scope{dir.filePath("program")};
};

// ---- Folders of the installation ----

class InstallsAsSetUpFolders : public InstalledFoldersTest
{
};

// Print, MyFile and ErrorLog kept elsewhere through links (styles shared between installs, a
// disk of its own): the program makes, writes into and removes from them where they lie, as it
// does in its own; the links stay links, and the folders they name keep their modes.
TEST_F(InstallsAsSetUpFolders, FoldersOfTheInstallationAreUsedThroughLinks)
{
    const QString office = dir.filePath("office");
    ASSERT_TRUE(QDir().mkpath(office + "/Print"));
    ASSERT_TRUE(QDir().mkpath(office + "/logs"));
    ASSERT_EQ(::chmod(QFile::encodeName(office + "/Print").constData(), 0775), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(office + "/logs").constData(), 0750), 0);
    WriteFile(office + "/Print/theirs.fr3", "theirs");
    link(office + "/Print", "Print");
    link(office + "/logs", "ErrorLog");
    ASSERT_TRUE(QDir().mkpath(office + "/attachments"));
    link("../office/attachments", "MyFile"); // a relative link, from its own folder

    QString reason;
    EXPECT_TRUE(MakeOwnFolder(program("Print"), &reason)) << reason.toStdString();
    EXPECT_TRUE(MakePrivateFolder(program("ErrorLog"), &reason)) << reason.toStdString();
    EXPECT_NO_THROW(RequirePrivateFolder(program("MyFile/sub")));
    EXPECT_NO_THROW(RequireOwnFolder(program("Print")));
    EXPECT_TRUE(OwnFolder(program("MyFile")).isOpen());

    EXPECT_EQ(WriteWholeFile(program("Print/a.fr3"), "ours"), "");
    EXPECT_EQ(WriteWholeFile(program("ErrorLog/log.txt"), "log", {.access = FileAccess::Private}),
              "");
    EXPECT_EQ(WriteWholeFile(program("MyFile/sub/b.pdf"), "pdf", {.access = FileAccess::Private}),
              "");
    EXPECT_EQ(ReadAll(office + "/Print/a.fr3"), "ours");
    EXPECT_EQ(ModeOf(office + "/logs/log.txt"), 0600);
    EXPECT_EQ(ReadAll(office + "/attachments/sub/b.pdf"), "pdf");
    EXPECT_EQ(ModeOf(office + "/attachments/sub"), 0700);

    EXPECT_TRUE(RemoveOwnFile(program("Print/a.fr3")));
    EXPECT_TRUE(RemoveFolderTree(program("MyFile/sub")));
    EXPECT_FALSE(QFileInfo::exists(office + "/Print/a.fr3"));
    EXPECT_FALSE(QFileInfo::exists(office + "/attachments/sub"));
    EXPECT_EQ(ReadAll(office + "/Print/theirs.fr3"), "theirs");

    for (const char *name : {"Print", "ErrorLog", "MyFile"})
        EXPECT_TRUE(QFileInfo(program(name)).isSymLink()) << name;
    EXPECT_EQ(ModeOf(office + "/Print"), 0775);
    EXPECT_EQ(ModeOf(office + "/logs"), 0750);
}

// What no folder can be had from: a link to a device or to nothing, a file. The work fails with
// the reason, and nothing the name leads to is changed; a folder a link names keeps its mode even
// where a private folder was asked for (a shared 1777 folder stays open to everyone).
TEST_F(InstallsAsSetUpFolders, ANameThatGivesNoFolderFailsWithTheReasonAndChangesNothing)
{
    const ModeKept device("/dev/null");
    const QString shared = dir.filePath("shared");
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    const struct {
        const char *name;
        QString to; // a link's target; empty for a file
        QString folder;
        QString reason;
    } cases[] = {
        {"a link to a device", "/dev/null", "ErrorLog", "不是文件夹"},
        {"a link that names nothing", dir.filePath("nowhere"), "ErrorLog", "是符号链接"},
        {"a file", QString(), "ErrorLog", "不是文件夹"},
        {"a file on the way", QString(), "MyFile/sub", program("MyFile") + "：不是文件夹"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString(c.folder).section('/', 0, 0);
        if (c.to.isEmpty())
            WriteFile(program(name), "file");
        else
            link(c.to, name);
        QString reason;
        EXPECT_FALSE(MakePrivateFolder(program(c.folder), &reason));
        EXPECT_EQ(reason.toStdString(), c.reason.toStdString());
        EXPECT_FALSE(MakeOwnFolder(program(c.folder), &reason));
        EXPECT_EQ(reason.toStdString(), c.reason.toStdString());
        try {
            RequirePrivateFolder(program(c.folder));
            ADD_FAILURE() << "no exception";
        } catch (const AppException &e) {
            EXPECT_EQ(
                e.message().toStdString(),
                ("无法创建目录：" + program(c.folder) + "（" + c.reason + "）").toStdString());
        }
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("nowhere")));
        ASSERT_TRUE(QFile::remove(program(name)));
    }
    EXPECT_EQ(ModeOf("/dev/null"), device.mode());

    link(shared, "ErrorLog");
    EXPECT_TRUE(MakePrivateFolder(program("ErrorLog")));
    EXPECT_EQ(ModeOf(shared), 01777);
}

// ---- Scratch folders ----

class InstallsAsSetUpScratch : public InstalledFoldersTest
{
};

// T_Zip made a link to a shared 1777 folder holding another user's "restore" folder, or a file
// in its place: the user gets a scratch folder of his own beside it, 0700, and the start's
// emptying and the exit's removal never reach where the link leads; the link stays as the
// installation left it. His own T_Zip is his scratch folder, narrowed to 0700.
TEST_F(InstallsAsSetUpScratch, WhereALinkOrAFileStandsTheUserGetsAScratchFolderOfHisOwn)
{
    const QString shared = dir.filePath("shared");
    ASSERT_TRUE(QDir().mkpath(shared + "/restore"));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    WriteFile(shared + "/restore/their.txt", "theirs");
    const QStringList sharedBefore = TreeWithModes(shared);
    const QString own = program("T_Zip-" + QString::number(::geteuid()));

    link(shared, "T_Zip");
    QString failure;
    EXPECT_EQ(ScratchFolder("T_Zip", &failure), own) << failure.toStdString();
    EXPECT_EQ(ModeOf(own), 0700);
    WriteFile(own + "/work.bak", "ours");
    EXPECT_EQ(ExistingScratchFolders("T_Zip"), QStringList{own});
    EmptyScratchFolders("T_Zip");
    EXPECT_EQ(TreeWithModes(own), QStringList());
    RemoveScratchFolders("T_Zip");
    EXPECT_FALSE(QFileInfo::exists(own));
    EXPECT_TRUE(QFileInfo(program("T_Zip")).isSymLink());
    EXPECT_EQ(TreeWithModes(shared), sharedBefore);
    EXPECT_EQ(ModeOf(shared), 01777);

    ASSERT_TRUE(QFile::remove(program("T_Zip")));
    WriteFile(program("T_Zip"), "a file");
    EXPECT_EQ(RequireScratchFolder("T_Zip"), own);
    EXPECT_EQ(ReadAll(program("T_Zip")), "a file");

    // Both names taken: the work fails with the folder and the reason.
    ASSERT_TRUE(QDir().rmdir(own));
    link(shared, QFileInfo(own).fileName());
    EXPECT_EQ(ScratchFolder("T_Zip", &failure), "");
    EXPECT_EQ(failure.toStdString(), ("无法创建目录：" + own + "（是符号链接）").toStdString());
    EXPECT_THROW(RequireScratchFolder("T_Zip"), AppException);
    EXPECT_EQ(TreeWithModes(shared), sharedBefore);

    // The user's own folder of the name is his scratch folder.
    ASSERT_TRUE(QFile::remove(own));
    ASSERT_TRUE(QFile::remove(program("T_Zip")));
    ASSERT_TRUE(QDir().mkdir(program("T_Zip")));
    ASSERT_EQ(ModeOf(program("T_Zip")), 0755);
    EXPECT_EQ(ScratchFolder("Tmp"), program("Tmp"));
    EXPECT_EQ(ScratchFolder("T_Zip"), program("T_Zip"));
    EXPECT_EQ(ModeOf(program("T_Zip")), 0700);
    EXPECT_FALSE(QFileInfo::exists(own));
}

// ---- Folders a group shares ----

class InstallsAsSetUpGroupModes : public InstalledFoldersTest
{
};

// In a folder the group may write into, set-group-ID or not, what the program makes is the
// group's too (files 0660, folders 2770), so that another member opens an attachment or style one
// member saved; a shared file gains the group's write and has nothing for others, whatever the
// umask. Work folders stay the user's own (0700).
// Elsewhere, and in a folder everyone may write, files stay 0600 and folders 0700. A folder the
// installation shared with its group keeps its mode; a file written through a link keeps the real
// file's.
TEST_F(InstallsAsSetUpGroupModes, WhatTheProgramMakesInAFolderAGroupSharesIsTheGroups)
{
    const QString share = program("shared");
    ASSERT_TRUE(QDir().mkdir(share));
    ASSERT_EQ(::chmod(QFile::encodeName(share).constData(), 02770), 0);
    ASSERT_EQ(ModeOf(share), 02770) << "the set-group-ID bit cannot be set here";
    ASSERT_TRUE(QDir().mkdir(program("alone")));
    for (const auto &[name, mode] :
         {std::pair{"group writes", 0770}, std::pair{"everyone writes", 0777}}) {
        ASSERT_TRUE(QDir().mkdir(program(name)));
        ASSERT_EQ(::chmod(QFile::encodeName(program(name)).constData(), mode), 0);
    }

    const struct {
        const char *folder;
        int file, folderMode, sharedFile;
    } cases[] = {{"shared", 0660, 02770, 0660},
                 {"group writes", 0660, 02770, 0660},
                 {"alone", 0600, 0700, 0644},
                 {"everyone writes", 0600, 0700, 0644}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        const QString at = program(c.folder);
        EXPECT_TRUE(MakePrivateFolder(at + "/made/deeper"));
        EXPECT_EQ(ModeOf(at + "/made"), c.folderMode);
        EXPECT_EQ(ModeOf(at + "/made/deeper"), c.folderMode);
        // A work folder is the user's alone, in the share too: no one else adds to it.
        EXPECT_TRUE(MakeNewOwnWorkFolder(at + "/new"));
        EXPECT_EQ(ModeOf(at + "/new"), 0700);
        EXPECT_FALSE(MakeNewOwnWorkFolder(at + "/new")); // exclusively
        EXPECT_EQ(WriteWholeFile(at + "/whole", "x", {.access = FileAccess::Private}), "");
        EXPECT_EQ(ModeOf(at + "/whole"), c.file);
        EXPECT_TRUE(CreateEmptyPrivateFile(at + "/empty.db"));
        EXPECT_EQ(ModeOf(at + "/empty.db"), c.file);
        QFile log(at + "/log.txt");
        EXPECT_TRUE(OpenPrivateFile(log, QIODevice::WriteOnly | QIODevice::Append));
        log.close();
        EXPECT_EQ(ModeOf(at + "/log.txt"), c.file);
        const QString moved = dir.filePath(QString("moved-") + c.folder);
        WriteFile(moved, "moved");
        EXPECT_EQ(
            MoveFileOver(moved, at + "/moved", false, TargetLinks::Replace, FileAccess::Private),
            "");
        EXPECT_EQ(ModeOf(at + "/moved"), c.file);
        EXPECT_EQ(WriteWholeFile(at + "/style.fr3", "style"), "");
        EXPECT_EQ(ModeOf(at + "/style.fr3"), c.sharedFile);
    }
    // The share itself and a folder shared inside it stay as the installation set them up.
    ASSERT_EQ(::chmod(QFile::encodeName(share + "/made").constData(), 02775), 0);
    EXPECT_TRUE(MakePrivateFolder(share));
    EXPECT_TRUE(MakePrivateFolder(share + "/made"));
    EXPECT_EQ(ModeOf(share), 02770);
    EXPECT_EQ(ModeOf(share + "/made"), 02775);
    // A folder left wide by an older version becomes the group's (in the share) or the user's.
    ASSERT_TRUE(QDir().mkdir(share + "/wide"));
    ASSERT_EQ(::chmod(QFile::encodeName(share + "/wide").constData(), 0755), 0);
    EXPECT_TRUE(MakePrivateFolder(share + "/wide"));
    EXPECT_EQ(ModeOf(share + "/wide"), 02770);
    // A file kept elsewhere through a link keeps the real file's mode.
    WriteFile(dir.filePath("kept.txt"), "kept");
    ASSERT_EQ(::chmod(QFile::encodeName(dir.filePath("kept.txt")).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(dir.filePath("kept.txt"), share + "/kept.txt"));
    EXPECT_EQ(WriteWholeFile(share + "/kept.txt", "new", {.access = FileAccess::Private}), "");
    EXPECT_EQ(ModeOf(dir.filePath("kept.txt")), 0640);
}

} // namespace
