// Where a write lands: only on a regular file or where nothing is, whatever links lead there,
// with the real file's mode, in the folders as the installation set them up.
#include "FileContents.h"
#include "FileModes.h"

#include "common/Globals.h"
#include "common/WholeFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

// ---- A write lands only on a regular file, or where nothing is ----

// A node of a kind that no write may replace, made at the path; false when it cannot be made here
// (a device node needs root: it is made in the temporary folder, never in /dev).
struct NodeKind {
    const char *name;
    std::function<bool(const QString &path)> make;
};

bool MakeSocketNode(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd < 0 || size_t(name.size()) >= sizeof address.sun_path)
        return false;
    std::copy(name.begin(), name.end(), address.sun_path);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
    ::close(fd); // the node stays in the folder
    return bound;
}

const NodeKind NodeKinds[] = {
    {"a pipe",
     [](const QString &p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }},
    {"a folder", [](const QString &p) { return QDir().mkdir(p); }},
    {"a socket", MakeSocketNode},
    {"a device like /dev/null",
     [](const QString &p) {
         return ::mknod(QFile::encodeName(p).constData(), S_IFCHR | 0666, makedev(1, 3)) == 0;
     }},
};

// What identifies a node: its device, inode and kind; empty when nothing has the name.
QString NodeIdentity(const QString &path)
{
    struct stat info {
    };
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return QStringLiteral("%1:%2:%3").arg(info.st_dev).arg(info.st_ino).arg(info.st_mode);
}

// Every entry below the folder, links included (not followed), with its identity.
QStringList TreeOf(const QString &folder)
{
    QStringList found;
    QDirIterator it(folder, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        found << QDir(folder).relativeFilePath(path) + " " + NodeIdentity(path);
    }
    found.sort();
    return found;
}

class LinkTargetsNotRegular : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        savedAppFolder = AppFolder;
        AppFolder = dir.filePath("program"); // notes of temporary files would show there
        QDir().mkpath(AppFolder);
        QDir().mkpath(dir.filePath("office"));
        WriteFile(source, "the new page");
    }
    void TearDown() override { AppFolder = savedAppFolder; }
    QString program(const QString &name) const { return AppFolder + "/" + name; }

    QTemporaryDir dir;
    QTemporaryDir sourceDir;
    const QString source = sourceDir.filePath("source.html");
    QString savedAppFolder;
};

// Each way of writing, onto a pipe, folder, socket or device under the name itself or behind a
// link or a chain of links: the write fails with the reason before anything is made, and the
// node, the links and everything around them stay as they were.
TEST_F(LinkTargetsNotRegular, NoWriteReplacesANodeThatIsNoRegularFile)
{
    struct Writer {
        const char *name;
        std::function<QString(const QString &path)> write;
    };
    const Writer writers[] = {
        {"WriteWholeFile", [](const QString &path) { return WriteWholeFile(path, "page"); }},
        {"CopyFileWhole", [&](const QString &path) { return CopyFileWhole(source, path).failure; }},
        {"SaveImageWhole",
         [](const QString &path) {
             QImage picture(4, 4, QImage::Format_RGB32);
             picture.fill(Qt::white);
             return SaveImageWhole(picture, path, "PNG");
         }},
        {"WholeFile with the private access",
         [](const QString &path) {
             WholeFile file(path, {.access = FileAccess::Private});
             return file.open() ? QStringLiteral("opened") : file.failure();
         }},
        {"NewPartFile",
         [](const QString &path) {
             QString failure;
             const QString part = NewPartFile(path, &failure);
             if (part.isEmpty())
                 return failure;
             WriteFile(part, "page");
             const QString moved = MoveFileOver(part, path);
             RemovePartFile(part);
             return moved.isEmpty() ? QStringLiteral("moved") : moved;
         }},
        {"MoveFileOver",
         [&](const QString &path) {
             const QString ready = sourceDir.filePath("ready.html");
             WriteFile(ready, "page");
             const QString moved = MoveFileOver(ready, path);
             QFile::remove(ready);
             return moved;
         }},
    };
    struct Naming {
        const char *name;
        QString written;          // the name written to
        QList<QStringList> links; // (link, what it holds) made first
    };
    const QString node = dir.filePath("office/dev");
    const Naming namings[] = {
        {"under its own name", node, {}},
        {"behind a link", program("index.html"), {{program("index.html"), node}}},
        {"behind a chain of links, the second relative",
         program("index.html"),
         {{program("index.html"), dir.filePath("office/page.lnk")},
          {dir.filePath("office/page.lnk"), "dev"}}},
    };
    bool madeEveryKind = true;
    for (const NodeKind &kind : NodeKinds) {
        SCOPED_TRACE(kind.name);
        for (const Naming &naming : namings) {
            SCOPED_TRACE(naming.name);
            QDir(dir.filePath("office")).removeRecursively();
            QDir(AppFolder).removeRecursively();
            QDir().mkpath(dir.filePath("office"));
            QDir().mkpath(AppFolder);
            if (!kind.make(node)) {
                madeEveryKind = false;
                break;
            }
            for (const QStringList &link : naming.links)
                ASSERT_TRUE(::symlink(QFile::encodeName(link[1]).constData(),
                                      QFile::encodeName(link[0]).constData()) == 0);
            const QStringList before = TreeOf(dir.path());
            for (const Writer &writer : writers) {
                SCOPED_TRACE(writer.name);
                EXPECT_EQ(writer.write(naming.written).toStdString(), "不是普通文件");
                EXPECT_EQ(TreeOf(dir.path()).join('\n').toStdString(),
                          before.join('\n').toStdString());
            }
        }
    }
    if (!madeEveryKind)
        GTEST_SKIP() << "a device node can be made by root only; the other kinds were tried";
}

// A pipe that takes the name while the file is written (the link named nothing when the write
// began) is not replaced either: the file fails when it would take the name.
TEST_F(LinkTargetsNotRegular, ANodeThatTakesTheNameMeanwhileIsNotReplaced)
{
    const QString real = dir.filePath("office/index.html");
    const QString link = program("index.html");
    ASSERT_TRUE(QFile::link(real, link));
    const auto makePipe = [&] { return ::mkfifo(QFile::encodeName(real).constData(), 0600) == 0; };

    WholeFile file(link);
    ASSERT_TRUE(file.open());
    file.write("the page");
    ASSERT_TRUE(makePipe());
    const QString pipe = NodeIdentity(real);
    EXPECT_FALSE(file.commit());
    EXPECT_EQ(file.failure().toStdString(), "不是普通文件");
    EXPECT_EQ(NodeIdentity(real), pipe);
    ASSERT_TRUE(QFile::remove(real));

    const QString part = NewPartFile(link);
    ASSERT_FALSE(part.isEmpty());
    WriteFile(part, "the page");
    ASSERT_TRUE(makePipe());
    const QString secondPipe = NodeIdentity(real);
    EXPECT_EQ(MoveFileOver(part, link).toStdString(), "不是普通文件");
    EXPECT_EQ(NodeIdentity(real), secondPipe);
    RemovePartFile(part);

    // Nothing else is left: no temporary file, no note.
    EXPECT_EQ(FilesIn(dir.filePath("office")), QStringList{"index.html"});
    EXPECT_EQ(QDir(AppFolder).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot),
              QStringList{"index.html"});
    EXPECT_EQ(QFileInfo(link).symLinkTarget(), real);
}

// Whoever may use a file, one written through a link keeps the mode of the file the link names:
// the link's maker chose both. Only a program is 0700 whatever a link names.
TEST_F(LinkTargetsNotRegular, AWriteThroughALinkKeepsTheRealFilesMode)
{
    const ScopedUmask umask(022);
    const QString real = dir.filePath("office/style.fr3");
    const QString link = program("style.fr3");
    ASSERT_TRUE(QFile::link(real, link));
    struct Writer {
        const char *name;
        std::function<QString(FileAccess access)> write;
    };
    const Writer writers[] = {
        {"WriteWholeFile",
         [&](FileAccess access) { return WriteWholeFile(link, "new", {.access = access}); }},
        {"CopyFileWhole",
         [&](FileAccess access) {
             return CopyFileWhole(source, link, {.access = access}).failure;
         }},
        {"WholeFile finished, then MoveFileOver",
         [&](FileAccess access) {
             WholeFile file(link, {.access = access});
             if (!file.open() || file.write("new") != 3 || !file.finish())
                 return file.failure();
             return MoveFileOver(file.fileName(), link, true, TargetLinks::Follow, access);
         }},
        {"NewPartFile, then MoveFileOver",
         [&](FileAccess access) {
             const QString part = NewPartFile(link);
             WriteFile(part, "new"); // under the umask, as a library makes it
             return MoveFileOver(part, link, true, TargetLinks::Follow, access);
         }},
    };
    const struct {
        const char *name;
        FileAccess access;
        int mode;
    } accesses[] = {
        {"shared", FileAccess::Shared, 0660},
        {"private", FileAccess::Private, 0660},
        {"a program", FileAccess::PrivateProgram, 0700},
    };
    for (const auto &access : accesses) {
        SCOPED_TRACE(access.name);
        for (const Writer &writer : writers) {
            SCOPED_TRACE(writer.name);
            WriteFile(real, "old");
            ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0660), 0);
            EXPECT_EQ(writer.write(access.access).toStdString(), "");
            EXPECT_NE(ReadAll(real), "old");
            EXPECT_EQ(ModeOf(real), access.mode);
            EXPECT_TRUE(QFileInfo(link).isSymLink());
            EXPECT_EQ(FilesIn(dir.filePath("office")), QStringList{"style.fr3"});
        }
    }
}

// ---- Writes into the folders as the installation set them up ----

class OwnWorkFoldersWrites : public LinkTargetsNotRegular
{
};

// A folder of the installation that is a link (styles shared between installs, in a 1777 folder)
// or another user's folder (a group share): every writer lands there, on a regular file only, a
// file it replaces keeps its mode, and the folder keeps its mode; what else lies there stays.
TEST_F(OwnWorkFoldersWrites, WritesIntoAFolderOfTheInstallationLandWhereItLies)
{
    const QString shared = dir.filePath("shared");
    ASSERT_TRUE(QDir().mkdir(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    WriteFile(shared + "/theirs.fr3", "theirs");
    WriteFile(shared + "/a.fr3", "old");
    ASSERT_EQ(::chmod(QFile::encodeName(shared + "/a.fr3").constData(), 0664), 0);
    struct Writer {
        const char *name;
        std::function<QString(const QString &path)> write;
    };
    const Writer writers[] = {
        {"WriteWholeFile", [](const QString &path) { return WriteWholeFile(path, "ours"); }},
        {"NewPartFile and MoveFileOver",
         [](const QString &path) {
             QString failure;
             const QString part = NewPartFile(path, &failure);
             if (part.isEmpty())
                 return failure;
             WriteFile(part, "ours");
             return MoveFileOver(part, path);
         }},
        {"MoveFileOver replacing links",
         [&](const QString &path) {
             const QString ready = sourceDir.filePath("ready");
             WriteFile(ready, "ours");
             return MoveFileOver(ready, path, false, TargetLinks::Replace);
         }},
    };
    ASSERT_TRUE(QFile::link(shared, program("Print")));
    for (const Writer &writer : writers) {
        SCOPED_TRACE(writer.name);
        WriteFile(shared + "/a.fr3", "old");
        EXPECT_EQ(writer.write(program("Print/a.fr3")).toStdString(), "");
        EXPECT_EQ(ReadAll(shared + "/a.fr3"), "ours");
        EXPECT_EQ(ModeOf(shared + "/a.fr3"), 0664);
        EXPECT_EQ(FilesIn(shared), (QStringList{"a.fr3", "theirs.fr3"}));
        EXPECT_EQ(ReadAll(shared + "/theirs.fr3"), "theirs");
    }
    EXPECT_EQ(ModeOf(shared), 01777);
    EXPECT_TRUE(QFileInfo(program("Print")).isSymLink());

    // Another user's folder (only root can give a folder away).
    ASSERT_TRUE(QFile::remove(program("Print")));
    QDir().mkpath(program("Print"));
    if (::chown(QFile::encodeName(program("Print")).constData(), 65534, 65534) != 0)
        GTEST_SKIP() << "another user's folder can be made by root only";
    EXPECT_EQ(WriteWholeFile(program("Print/a.fr3"), "ours").toStdString(), "");
    EXPECT_EQ(ReadAll(program("Print/a.fr3")), "ours");
}

// The notes of temporary files, read at the next start to remove what they name, never lie in a
// folder a link names: with a link in the notes' place they go to the user's own folder beside
// it, a note planted where the link leads names nothing that goes, and the link stays.
TEST_F(OwnWorkFoldersWrites, NotesOfTemporaryFilesNeverLieWhereALinkLeads)
{
    const QString shared = dir.filePath("shared");
    QDir().mkpath(shared);
    const QString victim = dir.filePath("office/report.pdf.part-0123456789ab");
    WriteFile(victim, "theirs");
    WriteFile(shared + "/0123456789ab", QFile::encodeName(victim));
    ASSERT_TRUE(QFile::link(shared, program("T_PartFiles")));
    const QString own = program("T_PartFiles-" + QString::number(::geteuid()));

    WholeFile file(program("config.ini"));
    ASSERT_TRUE(file.open());
    EXPECT_EQ(FilesIn(shared), QStringList{"0123456789ab"}); // no note of ours there
    EXPECT_EQ(FilesIn(own).size(), 1);
    file.write("[Other]\r\n");
    EXPECT_TRUE(file.commit());
    EXPECT_FALSE(QFileInfo::exists(own)); // the last note gone, its folder too

    RemovePartFileLeftovers();
    EXPECT_EQ(ReadAll(victim), "theirs");
    EXPECT_EQ(FilesIn(shared), QStringList{"0123456789ab"});
    EXPECT_TRUE(QFileInfo(program("T_PartFiles")).isSymLink());
}

} // namespace
