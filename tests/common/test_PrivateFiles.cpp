// Private files and folders: 0600 and 0700 under an ordinary umask, for new ones and for ones an
// older version or another program left with wider modes.
#include "FileModes.h"
#include "ScopedAppFolder.h"

#include "common/AppException.h"
#include "common/PrivateFiles.h"

#include <QDir>
#include <QDirIterator>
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

// The name of a private folder that is a link, or no folder: nothing it names ever has its mode
// changed (a device node linked from the program folder would, under root, be taken from every
// other user; a shared 1777 folder would be closed to them), and the folder is refused with the
// reason.
TEST(PrivateFolderLinks, ANameThatIsALinkOrNoFolderIsRefusedAndWhatItNamesKeepsItsMode)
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
        QString named; // what the name points at, whose mode must stay
        const char *reason;
    };
    const Case cases[] = {
        {"a link to a device", [&] { return link("/dev/null"); }, "/dev/null", "是符号链接"},
        {"a link to a shared folder", [&] { return link(shared); }, shared, "是符号链接"},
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
        EXPECT_FALSE(MakePrivateFolder(name, &reason));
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

    ASSERT_TRUE(QFile::setPermissions(wide, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                QFileDevice::ReadOther));
    EXPECT_TRUE(MakeFilePrivate(wide));
    EXPECT_EQ(ModeOf(wide), 0600);
    EXPECT_FALSE(MakeFilePrivate(dir.filePath("missing")));
}

// Every entry below a folder, links not followed, with its mode.
QStringList TreeWithModes(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        found << QDir(folder).relativeFilePath(path) + " " + QString::number(ModeOf(path), 8);
    }
    found.sort();
    return found;
}

// Below the program folder every name on the way is checked, not the last alone: a work folder
// that is a link (to a folder other users share), or a file on the way, fails the work with the
// folder and the reason, and nothing is made, changed or opened where the link leads.
TEST(OwnWorkFolders, EveryNameBelowTheProgramFolderIsCheckedAndNothingWhereALinkLeadsChanges)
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
    const auto link = [&](const QString &name) { return QFile::link(shared, at(name)); };
    struct Case {
        const char *name;
        std::function<bool()> make;
        QString folder; // asked for, below the program folder
        QString reason;
    };
    const Case cases[] = {
        {"a work folder that is a link", [&] { return link("T_Zip"); }, "T_Zip/backup-1",
         at("T_Zip") + "：是符号链接"},
        {"the folder asked for is a link", [&] { return link("MyFile"); }, "MyFile",
         "是符号链接"},
        {"a link further down",
         [&] { return QDir().mkdir(at("T_Zip")) && link("T_Zip/restore"); }, "T_Zip/restore/Print",
         at("T_Zip/restore") + "：是符号链接"},
        {"a file on the way",
         [&] {
             QFile f(at("T_Zip"));
             return f.open(QIODevice::WriteOnly);
         },
         "T_Zip/restore", at("T_Zip") + "：不是文件夹"},
    };
    const QStringList sharedBefore = TreeWithModes(shared);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.make());
        const QStringList programBefore = TreeWithModes(program);
        const QString folder = at(c.folder);
        QString reason;
        EXPECT_FALSE(MakePrivateFolder(folder, &reason));
        EXPECT_EQ(reason.toStdString(), c.reason.toStdString());
        reason.clear();
        EXPECT_FALSE(MakeOwnFolder(folder, &reason));
        EXPECT_EQ(reason.toStdString(), c.reason.toStdString());
        EXPECT_FALSE(OwnFolder(folder).isOpen());
        try {
            RequirePrivateFolder(folder);
            ADD_FAILURE() << "no exception";
        } catch (const AppException &e) {
            EXPECT_EQ(e.message().toStdString(),
                      ("无法创建目录：" + folder + "（" + c.reason + "）").toStdString());
        }
        EXPECT_EQ(TreeWithModes(shared), sharedBefore);
        EXPECT_EQ(ModeOf(shared), 01777);
        EXPECT_EQ(TreeWithModes(program), programBefore);
        for (const QString &name : QDir(program).entryList(QDir::AllEntries | QDir::System |
                                                           QDir::NoDotAndDotDot)) {
            const QString path = at(name);
            if (QFileInfo(path).isSymLink() || !QFileInfo(path).isDir())
                QFile::remove(path);
            else
                QDir(path).removeRecursively(); // holds only links
        }
    }

    // The program's own folders are made 0700 at every level.
    EXPECT_TRUE(MakePrivateFolder(at("T_Zip/backup-1")));
    EXPECT_EQ(ModeOf(at("T_Zip")), 0700);
    EXPECT_EQ(ModeOf(at("T_Zip/backup-1")), 0700);
    EXPECT_TRUE(MakeOwnFolder(at("Navigator/images")));
    EXPECT_EQ(ModeOf(at("Navigator/images")), 0755);

    // Another user's folder on the way is no folder of the program's (only root can give one
    // away).
    if (::chown(QFile::encodeName(at("T_Zip")).constData(), 65534, 65534) != 0)
        GTEST_SKIP() << "another user's folder can be made by root only";
    QString reason;
    EXPECT_FALSE(MakePrivateFolder(at("T_Zip/backup-2"), &reason));
    EXPECT_EQ(reason.toStdString(), (at("T_Zip") + "：属于其他用户").toStdString());
    EXPECT_FALSE(MakePrivateFolder(at("T_Zip"), &reason));
    EXPECT_EQ(reason.toStdString(), "属于其他用户");
    EXPECT_FALSE(QFileInfo::exists(at("T_Zip/backup-2")));
}

} // namespace
