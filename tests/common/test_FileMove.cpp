// Files moved between folders that lie on two mounts of one disk (a bind mount): the system
// renames nothing between them, so the file is copied, named within its new folder and its first
// name goes, as a rename would leave it.
#include "BindMount.h"
#include "FileContents.h"
#include "FileModes.h"

#include "common/Globals.h"
#include "common/WholeFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>

#include <sys/stat.h>

namespace
{

class FileMoveAcrossMounts : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        savedAppFolder = AppFolder;
        AppFolder = program.path();
        QDir().mkpath(from());
        mount = std::make_unique<BindMount>(outside.filePath("disk"), to());
    }
    void TearDown() override
    {
        mount.reset();
        AppFolder = savedAppFolder;
    }
    QString from() const { return outside.filePath("from"); }
    QString to() const { return outside.filePath("to"); }
    static qint64 modifiedNs(const QString &path)
    {
        struct stat info {
        };
        ::stat(QFile::encodeName(path).constData(), &info);
        return qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    }

    QTemporaryDir program;
    QTemporaryDir outside;
    QString savedAppFolder;
    std::unique_ptr<BindMount> mount;
};

TEST_F(FileMoveAcrossMounts, AFileMovesWholeAndOnlyANameFreeIsTakenAsNew)
{
    if (!mount->mounted())
        GTEST_SKIP() << "only a process that may mount (root) makes a bind mount";
    struct Case {
        const char *label;
        bool asNew;   // MoveFileAsNew, else MoveFileOver
        bool taken;   // a file holds the name before
        int error;    // the move's system error
        bool arrives; // the moved bytes are under the new name afterwards
    };
    const Case cases[] = {
        {"over an older file", false, true, 0, true},
        {"as new onto a free name", true, false, 0, true},
        {"as new onto a name taken", true, true, EEXIST, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const QString source = from() + "/a.dat.part-0123456789ab";
        const QString target = to() + "/a.dat";
        QFile::remove(target);
        WriteFile(source, QByteArray(3 * 1024 * 1024, 'm') + "end");
        if (c.taken)
            WriteFile(target, "older");
        const qint64 modified = modifiedNs(source);
        int error = 0;
        const QString failure =
            c.asNew ? MoveFileAsNew(source, target, true, FileAccess::Private, &error)
                    : MoveFileOver(source, target, true, TargetLinks::Follow, FileAccess::Private,
                                   &error);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(failure.isEmpty(), c.error == 0) << failure.toStdString();
        if (c.arrives) {
            EXPECT_EQ(ReadAll(target), QByteArray(3 * 1024 * 1024, 'm') + "end");
            EXPECT_EQ(ModeOf(target), 0600);
            EXPECT_EQ(modifiedNs(target), modified);
            EXPECT_FALSE(QFileInfo::exists(source));
        } else {
            EXPECT_EQ(ReadAll(target), "older");
            EXPECT_TRUE(QFileInfo::exists(source));
        }
        // Nothing of the copy's own is left, nor its note.
        EXPECT_EQ(FilesIn(to()), QStringList{"a.dat"});
        EXPECT_FALSE(QFileInfo::exists(program.filePath("T_PartFiles")));
        QFile::remove(source);
    }
}

// A file written whole whose temporary file lies in a work folder on the other mount (a
// backup's staging folder) arrives as well.
TEST_F(FileMoveAcrossMounts, AWholeFileCommitsFromAWorkFolderOnTheOtherMount)
{
    if (!mount->mounted())
        GTEST_SKIP() << "only a process that may mount (root) makes a bind mount";
    const QString target = to() + "/清单.dat";
    const QString part = NewPartFile(target, nullptr, from());
    WriteFile(part, "the library's");
    EXPECT_EQ(MoveFileOver(part, target), "");
    EXPECT_EQ(ReadAll(target), "the library's");
    EXPECT_EQ(FilesIn(from()), QStringList());
    EXPECT_EQ(FilesIn(to()), QStringList{"清单.dat"});
    EXPECT_FALSE(QFileInfo::exists(program.filePath("T_PartFiles")));
}

} // namespace
