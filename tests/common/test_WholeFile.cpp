// Files written whole or not at all: on a disk that fills up (a file-size limit in a child), with
// the modes asked for, and what a killed writer leaves removed at the next start.
#include "ChildProcess.h"
#include "FileContents.h"
#include "FileModes.h"
#include "FullDisk.h"
#include "QtPrinters.h"

#include "common/Globals.h"
#include "common/WholeFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr long long DiskRoom = 8 * 1024;

const QRegularExpression PartName(QStringLiteral("^out\\.dat\\.part-[0-9a-f]{12}$"));

class WholeFileTest : public ::testing::Test
{
  protected:
    void SetUp() override { WriteFile(target, "old"); }
    // Everything in the folder besides the target.
    QStringList leftovers() const
    {
        QStringList names = FilesIn(dir.path());
        names.removeAll(QStringLiteral("out.dat"));
        return names;
    }

    QTemporaryDir dir;
    const QString target = dir.filePath("out.dat");
};

TEST_F(WholeFileTest, AFullDiskFailsTheWriteAndKeepsTheOldFile)
{
    // Bytes that fit in a file's buffer fail only at its final flush (QSaveFile reports those
    // as saved); larger ones fail at a write.
    for (const qsizetype size : {qsizetype(DiskRoom + 10), qsizetype(10 * DiskRoom)}) {
        const QByteArray bytes(size, 'x');
        EXPECT_EQ(FullDiskFault(target, DiskRoom,
                                [&] { return WriteWholeFile(target, bytes) == "磁盘空间不足"; }),
                  "")
            << size;
    }
}

TEST_F(WholeFileTest, AFailedWriteSticksThroughLaterSuccesses)
{
    const ChildOutcome outcome = RunInChild(
        [&] {
            WholeFile file(target);
            if (!file.open())
                return 2;
            file.write(QByteArray(2 * DiskRoom, 'x')); // only part of it reaches the disk
            // Writes and seeks within the room succeed again, as a TIFF's directory links do.
            if (!file.seek(4) || file.write("link", 4) != 4)
                return 3;
            if (!file.failed() || !file.diskFull())
                return 4;
            return file.commit() ? 0 : 1;
        },
        {.fileSizeBytes = DiskRoom});
    ASSERT_TRUE(outcome.exited) << outcome.describe().toStdString();
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(ReadAll(target), "old");
    EXPECT_EQ(leftovers(), QStringList{});
}

TEST_F(WholeFileTest, SmallWritesAreReadBackWholeAndFailOnAFullDisk)
{
    // A PDF writer writes a few bytes at a time, then reads its file back to mend it.
    const auto writeSmallPieces = [&](WholeFile &file, int pieces) {
        for (int i = 0; i < pieces; ++i)
            if (file.write(QByteArray::number(i % 10)) != 1)
                return false;
        return true;
    };
    {
        WholeFile file(target);
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(writeSmallPieces(file, 100000));
        EXPECT_EQ(file.size(), 100000);
        ASSERT_TRUE(file.seek(0));
        const QByteArray back = file.readAll();
        ASSERT_EQ(back.size(), 100000);
        EXPECT_EQ(back.left(12), "012345678901");
        EXPECT_EQ(back.right(3), "789");
        EXPECT_TRUE(file.commit());
    }
    EXPECT_EQ(ReadAll(target).size(), 100000);
    WriteFile(target, "old");
    // Small writes that outgrow the disk fail at the latest when the file is finished.
    EXPECT_EQ(FullDiskFault(target, DiskRoom,
                            [&] {
                                WholeFile file(target);
                                return file.open() &&
                                       !(writeSmallPieces(file, 3 * DiskRoom) && file.commit()) &&
                                       file.diskFull();
                            }),
              "");
}

TEST_F(WholeFileTest, CompleteFilesReplaceTheOldOneAndUnfinishedOnesVanish)
{
    EXPECT_EQ(WriteWholeFile(target, "new"), "");
    EXPECT_EQ(ReadAll(target), "new");

    {
        WholeFile file(target);
        ASSERT_TRUE(file.open());
        file.write("half");
    } // dropped without a commit
    EXPECT_EQ(ReadAll(target), "new");
    EXPECT_EQ(leftovers(), QStringList{});

    // A finished file waits under its temporary name for its caller to name it.
    WholeFile finished(target);
    ASSERT_TRUE(finished.open());
    finished.write("next");
    ASSERT_TRUE(finished.finish());
    ASSERT_EQ(leftovers().size(), 1);
    EXPECT_TRUE(PartName.match(leftovers()[0]).hasMatch()) << leftovers()[0].toStdString();
    EXPECT_EQ(MoveFileOver(finished.fileName(), target), "");
    EXPECT_EQ(ReadAll(target), "next");
    EXPECT_EQ(leftovers(), QStringList{});

    // Where the name is taken by a folder, or the folder is missing, the reason is answered.
    QDir().mkpath(dir.filePath("taken/inside"));
    EXPECT_NE(WriteWholeFile(dir.filePath("taken"), "x"), "");
    EXPECT_NE(WriteWholeFile(dir.filePath("none/x.dat"), "x"), "");
    EXPECT_EQ(leftovers(), QStringList{});
}

// A name the file system just takes (255 bytes: 85 Chinese characters) still leaves room for the
// temporary name beside it.
TEST_F(WholeFileTest, ANameAtTheSystemsLimitIsWrittenAsWell)
{
    const QString name = QString(83, QChar(0x62A5)) + QStringLiteral(".pdf"); // 249 + 4 bytes
    ASSERT_EQ(QFile::encodeName(name).size(), 253);
    EXPECT_EQ(WriteWholeFile(dir.filePath(name), "long"), "");
    EXPECT_EQ(ReadAll(dir.filePath(name)), "long");
    EXPECT_EQ(CopyFileWhole(target, dir.filePath(name)).failure, "");
    EXPECT_EQ(ReadAll(dir.filePath(name)), "old");
    EXPECT_EQ(leftovers(), QStringList{name});
}

TEST_F(WholeFileTest, FilesGetTheModesAskedForWhateverTheUmask)
{
    const ScopedUmask umask(0);
    struct Case {
        const char *name;
        int before; // the mode of the file replaced, -1 for none
        FileAccess access;
        int after;
    };
    const Case cases[] = {
        {"shared, new", -1, FileAccess::Shared, 0666},
        {"shared, replacing", 0640, FileAccess::Shared, 0640},
        {"private, new", -1, FileAccess::Private, 0600},
        {"private, replacing", 0644, FileAccess::Private, 0600},
        {"program, new", -1, FileAccess::PrivateProgram, 0700},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromUtf8(c.name));
        if (c.before >= 0) {
            WriteFile(path, "before");
            ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode_t(c.before)), 0);
        }
        EXPECT_EQ(WriteWholeFile(path, "after", {.access = c.access}), "");
        EXPECT_EQ(ModeOf(path), c.after);
        EXPECT_EQ(ReadAll(path), "after");
    }
}

// In a folder its group shares, a new file is the group's and nobody else's, whatever the umask:
// nothing of it is open to others while it is written, and the finished file is 0660.
TEST_F(WholeFileTest, NewFilesInAShareAreTheGroupsAloneFromTheirFirstByte)
{
    const QString share = dir.filePath("share");
    ASSERT_TRUE(QDir().mkdir(share));
    ASSERT_EQ(::chmod(QFile::encodeName(share).constData(), 02770), 0);
    struct Case {
        const char *name;
        mode_t umask;
        FileAccess access;
    };
    const Case cases[] = {
        {"shared, umask 000", 0, FileAccess::Shared},
        {"shared, umask 077", 077, FileAccess::Shared},
        {"private, umask 000", 0, FileAccess::Private},
        {"private, umask 077", 077, FileAccess::Private},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ScopedUmask umask(c.umask);
        const QString path = share + "/" + QString::fromUtf8(c.name);
        WholeFile file(path, {.access = c.access});
        ASSERT_TRUE(file.open());
        EXPECT_EQ(ModeOf(file.fileName()) & ~0660, 0) << "while written";
        ASSERT_EQ(file.write("data"), 4);
        ASSERT_TRUE(file.commit()) << file.failureText().toStdString();
        EXPECT_EQ(ModeOf(path), 0660);
        EXPECT_EQ(ReadAll(path), "data");
    }
}

TEST_F(WholeFileTest, WithoutReplaceTheFirstFileOfTheNameStays)
{
    const WholeFileOptions onlyNew{.replace = false};
    EXPECT_NE(WriteWholeFile(target, "second", onlyNew), "");
    EXPECT_EQ(ReadAll(target), "old");
    const QString fresh = dir.filePath("fresh.key");
    EXPECT_EQ(WriteWholeFile(fresh, "first", onlyNew), "");
    EXPECT_EQ(ReadAll(fresh), "first");
    EXPECT_EQ(leftovers(), QStringList{"fresh.key"});
}

TEST_F(WholeFileTest, ACopyNamesASourceThatCannotBeRead)
{
    const FileCopyResult copy = CopyFileWhole(dir.filePath("missing.dat"), target);
    EXPECT_TRUE(copy.readFailed);
    EXPECT_FALSE(copy.ok());
    EXPECT_EQ(ReadAll(target), "old");
    EXPECT_EQ(leftovers(), QStringList{});
}

// Files of fixed names kept elsewhere through a link (one config.ini for several program
// folders): a write lands on the file the link names, link after link, beside it, and every link
// stays a link.
class WholeFileLinks : public ::testing::Test
{
  protected:
    // The links lie in the program folder and lead out of it.
    void SetUp() override
    {
        savedAppFolder = AppFolder;
        AppFolder = dir.filePath("program");
    }
    void TearDown() override { AppFolder = savedAppFolder; }
    struct Link {
        QString name;    // below the folder
        QString content; // as the link holds it; "@/" starts a path below the folder
    };
    void makeLinks(const QList<Link> &links) const
    {
        for (const Link &link : links) {
            QDir().mkpath(QFileInfo(dir.filePath(link.name)).path());
            ASSERT_EQ(::symlink(QFile::encodeName(expand(link.content)).constData(),
                                QFile::encodeName(dir.filePath(link.name)).constData()),
                      0)
                << link.name.toStdString();
        }
    }
    // Every link as it was made.
    void expectLinksKept(const QList<Link> &links) const
    {
        for (const Link &link : links)
            EXPECT_EQ(readLink(dir.filePath(link.name)).toStdString(),
                      QFile::encodeName(expand(link.content)).toStdString())
                << link.name.toStdString();
    }
    // Every entry below the folder, links included, with its kind.
    QStringList entries() const
    {
        QStringList found;
        QDirIterator it(dir.path(),
                        QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            found << QDir(dir.path()).relativeFilePath(it.filePath()) +
                         (it.fileInfo().isSymLink() ? "@"
                          : it.fileInfo().isDir()   ? "/"
                                                    : "");
        }
        found.sort();
        return found;
    }
    static QByteArray readLink(const QString &path)
    {
        char buffer[4096];
        const ssize_t n = ::readlink(QFile::encodeName(path).constData(), buffer, sizeof buffer);
        return n < 0 ? QByteArray("<no link>") : QByteArray(buffer, n);
    }
    QString expand(const QString &content) const
    {
        return content.startsWith("@/") ? dir.filePath(content.mid(2)) : content;
    }

    QTemporaryDir dir;
    QString savedAppFolder;
};

TEST_F(WholeFileLinks, AWriteLandsOnTheFileTheLinksNameAndTheLinksStay)
{
    const ScopedUmask umask(022);
    struct Shape {
        const char *name;
        QList<Link> links; // the first is written to
        QStringList entries;
    };
    const Shape shapes[] = {
        {"absolute link",
         {{"program/config.ini", "@/office/config.ini"}},
         {"office/", "office/config.ini", "program/", "program/config.ini@"}},
        {"relative link",
         {{"program/config.ini", "../office/config.ini"}},
         {"office/", "office/config.ini", "program/", "program/config.ini@"}},
        {"a chain of two, the second relative to its own folder",
         {{"program/config.ini", "@/links/config.lnk"},
          {"links/config.lnk", "../office/config.ini"}},
         {"links/", "links/config.lnk@", "office/", "office/config.ini", "program/",
          "program/config.ini@"}},
        {"relative through a folder that is a link",
         {{"program/config.ini", "../shortcut/config.ini"}, {"shortcut", "@/office"}},
         {"office/", "office/config.ini", "program/", "program/config.ini@", "shortcut@"}},
    };
    const QString real = dir.filePath("office/config.ini");
    // The copy's source lies apart from the folder each shape lays out anew, in the test's own.
    const QTemporaryDir sources;
    ASSERT_TRUE(sources.isValid());
    const QString source = sources.filePath("source");
    struct Write {
        const char *name;
        std::function<QString(const QString &path, const QByteArray &bytes)> write;
    };
    const Write writes[] = {
        {"WriteWholeFile",
         [](const QString &path, const QByteArray &bytes) { return WriteWholeFile(path, bytes); }},
        {"CopyFileWhole",
         [&](const QString &path, const QByteArray &bytes) {
             WriteFile(source, bytes);
             return CopyFileWhole(source, path).failure;
         }},
        {"NewPartFile and MoveFileOver",
         [&](const QString &path, const QByteArray &bytes) {
             const QString part = NewPartFile(path);
             WriteFile(part, bytes);
             // The temporary file lies beside the real file, so that the rename lands on it.
             EXPECT_EQ(QFileInfo(part).canonicalPath().toStdString(),
                       QFileInfo(real).canonicalPath().toStdString());
             // A library makes its file under the umask; it takes the real file's mode.
             EXPECT_EQ(::chmod(QFile::encodeName(part).constData(), 0644), 0);
             return MoveFileOver(part, path);
         }},
    };
    for (const Shape &shape : shapes) {
        SCOPED_TRACE(shape.name);
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.filePath("office"));
        WriteFile(real, "old");
        ASSERT_EQ(::chmod(QFile::encodeName(real).constData(), 0640), 0);
        makeLinks(shape.links);
        const QString written = dir.filePath(shape.links.first().name);
        for (const Write &w : writes) {
            SCOPED_TRACE(w.name);
            const QByteArray bytes = QByteArray("new by ") + w.name;
            EXPECT_EQ(w.write(written, bytes).toStdString(), "");
            EXPECT_EQ(ReadAll(real).toStdString(), bytes.toStdString());
            EXPECT_EQ(ReadAll(written).toStdString(), bytes.toStdString());
            EXPECT_EQ(ModeOf(real), 0640); // the real file's, kept
            expectLinksKept(shape.links);
            EXPECT_EQ(entries().join(' ').toStdString(), shape.entries.join(' ').toStdString());
        }
    }
}

// A write through a link onto a disk that fills up fails as any other does: the real file keeps
// its content, no temporary file stays beside it, and the link stays a link.
TEST_F(WholeFileLinks, AFullDiskUnderALinkFailsTheWriteAndKeepsTheRealFile)
{
    QDir().mkpath(dir.filePath("office"));
    QDir().mkpath(dir.filePath("program"));
    const QString real = dir.filePath("office/config.ini");
    const QString link = dir.filePath("program/config.ini");
    ASSERT_TRUE(QFile::link(real, link));
    const QByteArray bytes(10 * DiskRoom, 'x');
    EXPECT_EQ(FullDiskFault(real, DiskRoom,
                            [&] { return WriteWholeFile(link, bytes) == "磁盘空间不足"; }),
              "");
    EXPECT_EQ(readLink(link).toStdString(), QFile::encodeName(real).toStdString());
    EXPECT_EQ(FilesIn(dir.filePath("program")), QStringList{"config.ini"});
}

// A link that names nothing yet gets the file it names; links that lead round in a loop fail
// the write with the reason, and nothing is made or changed.
TEST_F(WholeFileLinks, ALinkToNothingGetsItsFileAndALoopFails)
{
    const QList<Link> dangling = {{"config.ini", "office/config.ini"}};
    QDir().mkpath(dir.filePath("office"));
    makeLinks(dangling);
    EXPECT_EQ(WriteWholeFile(dir.filePath("config.ini"), "first"), "");
    EXPECT_EQ(ReadAll(dir.filePath("office/config.ini")), "first");
    expectLinksKept(dangling);
    EXPECT_EQ(entries().join(' ').toStdString(), "config.ini@ office/ office/config.ini");

    QDir(dir.path()).removeRecursively();
    QDir().mkpath(dir.path());
    const QList<Link> loop = {{"a.ini", "b.ini"}, {"b.ini", "@/a.ini"}, {"self.ini", "self.ini"}};
    makeLinks(loop);
    for (const QString &name : {"a.ini", "self.ini"}) {
        SCOPED_TRACE(name.toStdString());
        const QString path = dir.filePath(name);
        EXPECT_EQ(WriteWholeFile(path, "never").toStdString(), "符号链接形成循环");
        QString failure;
        EXPECT_EQ(NewPartFile(path, &failure), "");
        EXPECT_EQ(failure.toStdString(), "符号链接形成循环");
        const QString ready = dir.filePath("ready.txt");
        WriteFile(ready, "never");
        EXPECT_EQ(MoveFileOver(ready, path).toStdString(), "符号链接形成循环");
        QFile::remove(ready);
        expectLinksKept(loop);
        EXPECT_EQ(entries().join(' ').toStdString(), "a.ini@ b.ini@ self.ini@");
    }
}

// A writer killed on its way leaves its temporary files, in the program's folders and in one the
// user chose. The next start removes them and what was made of them, and nothing else.
class PartFileLeftoversTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        savedAppFolder = AppFolder;
        AppFolder = program.path();
        QDir().mkpath(userFolder());
    }
    void TearDown() override { AppFolder = savedAppFolder; }
    QString userFolder() const { return outside.filePath("chosen"); }

    QTemporaryDir program;
    QTemporaryDir outside;
    QString savedAppFolder;
};

TEST_F(PartFileLeftoversTest, TheStartRemovesWhatAKilledWriterLeftAndOnlyThat)
{
    const QString config = program.filePath("config.ini");
    const QString exported = userFolder() + "/清单.xlsx";
    WriteFile(config, "[Other]\r\n");
    WriteFile(exported, "the operator's earlier export");
    // Files of the user's that look like ours but were never written by this program.
    const QStringList foreign = {"report.pdf.part-0123456789ab", "report.pdf.part",
                                 "清单.xlsx.partial"};
    for (const QString &name : foreign)
        WriteFile(userFolder() + "/" + name, "the user's");

    const ChildOutcome killed = RunInChild([&] {
        WholeFile ini(config);
        WholeFile sheet(exported);
        if (!ini.open() || !sheet.open())
            return 1;
        ini.write("[Other]\r\nhalf");
        sheet.write("half a sheet");
        // A library's file under a temporary name, and what SQLite and libzip made beside it.
        const QString archive = NewPartFile(userFolder() + "/a.zip");
        for (const QString &suffix : {"", "-wal", ".Ab12Cd"})
            WriteFile(archive + suffix, "half an archive");
        ::raise(SIGKILL);
        return 2;
    });
    ASSERT_FALSE(killed.exited) << killed.describe().toStdString();
    ASSERT_EQ(FilesIn(userFolder()).size(), foreign.size() + 5);
    ASSERT_EQ(FilesIn(program.path()).size(), 2);

    // A note that names a file of another id is not followed.
    QDir().mkpath(program.filePath("T_PartFiles"));
    WriteFile(program.filePath("T_PartFiles/00000000abcd"),
              QFile::encodeName(userFolder() + "/report.pdf.part-0123456789ab"));

    RemovePartFileLeftovers();
    EXPECT_EQ(FilesIn(program.path()), QStringList{"config.ini"});
    EXPECT_EQ(ReadAll(config), "[Other]\r\n");
    QStringList kept = foreign + QStringList{"清单.xlsx"};
    kept.sort();
    EXPECT_EQ(FilesIn(userFolder()), kept);
    EXPECT_EQ(ReadAll(exported), "the operator's earlier export");
    EXPECT_FALSE(QFileInfo::exists(program.filePath("T_PartFiles")));
}

TEST_F(PartFileLeftoversTest, FinishedWritesLeaveNoNotes)
{
    EXPECT_EQ(WriteWholeFile(userFolder() + "/a.pdf", "pdf"), "");
    EXPECT_NE(WriteWholeFile(userFolder() + "/none/a.pdf", "pdf"), "");
    const QString part = NewPartFile(program.filePath("Print/a.fr3"));
    RemovePartFile(part);
    EXPECT_FALSE(QFileInfo::exists(program.filePath("T_PartFiles")));

    // A program folder that is gone gets no notes, nor is it made again.
    AppFolder = program.filePath("gone");
    EXPECT_EQ(WriteWholeFile(userFolder() + "/b.pdf", "pdf"), "");
    EXPECT_FALSE(QFileInfo::exists(AppFolder));
}

// A work folder that every start empties (a backup's staging folder) holds a write's temporary
// file, unnoted, only where a rename reaches the target from it; elsewhere the file lies beside
// the target and is noted, as every other temporary file is. Either way the target gets the bytes.
TEST_F(PartFileLeftoversTest, ATemporaryFileLiesInTheWorkFolderOnlyWhereARenameReachesTheTarget)
{
    const QString work = program.filePath("T_Zip/backup-1");
    ASSERT_TRUE(QDir().mkpath(work));
    // /dev/shm is a file system of its own where the machine has one.
    QTemporaryDir otherDisk(QFileInfo("/dev/shm").isDir() ? "/dev/shm/work-XXXXXX"
                                                          : QDir::tempPath() + "/work-XXXXXX");
    const QString shared = userFolder() + "/共享";
    ASSERT_TRUE(QDir().mkpath(shared));
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 02770), 0);
    struct stat chosenInfo {
    };
    struct stat otherInfo {
    };
    ASSERT_EQ(::stat(QFile::encodeName(userFolder()).constData(), &chosenInfo), 0);
    ASSERT_EQ(::stat(QFile::encodeName(otherDisk.path()).constData(), &otherInfo), 0);

    struct Case {
        const char *label;
        QString workFolder;
        QString targetFolder;
        bool inWorkFolder;
    };
    QList<Case> cases = {
        {"a work folder on the target's disk", work, userFolder(), true},
        {"a target folder a group shares", work, shared, false},
    };
    if (otherInfo.st_dev != chosenInfo.st_dev)
        cases.append({"a work folder on another disk", otherDisk.path(), userFolder(), false});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString target = c.targetFolder + "/清单.dat";
        const QString lies = c.inWorkFolder ? c.workFolder : c.targetFolder;
        const bool noted = !c.inWorkFolder;

        WholeFile file(target, {.workFolder = c.workFolder});
        ASSERT_TRUE(file.open());
        EXPECT_EQ(QFileInfo(file.fileName()).path(), lies);
        EXPECT_EQ(FilesIn(program.filePath("T_PartFiles")).size(), noted ? 1 : 0);
        file.write("written whole");
        ASSERT_TRUE(file.commit());
        EXPECT_EQ(ReadAll(target), "written whole");

        // A file another library writes.
        const QString part = NewPartFile(target, nullptr, c.workFolder);
        EXPECT_EQ(QFileInfo(part).path(), lies);
        EXPECT_EQ(FilesIn(program.filePath("T_PartFiles")).size(), noted ? 1 : 0);
        WriteFile(part, "the library's");
        EXPECT_EQ(MoveFileOver(part, target), "");
        EXPECT_EQ(ReadAll(target), "the library's");

        EXPECT_EQ(FilesIn(c.workFolder), QStringList());
        EXPECT_EQ(FilesIn(c.targetFolder), QStringList{"清单.dat"});
        EXPECT_FALSE(QFileInfo::exists(program.filePath("T_PartFiles")));
    }
}

} // namespace
