// Private files and folders: 0600 and 0700 under an ordinary umask, for new ones and for ones an
// older version or another program left with wider modes.
#include "FileModes.h"

#include "common/PrivateFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

TEST(PrivateFiles, FoldersAreMadeOrNarrowedTo0700)
{
    ScopedUmask umask(022);
    QTemporaryDir dir;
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
    EXPECT_FALSE(MakePrivateFolder(dir.filePath("file")));
    EXPECT_FALSE(MakePrivateFolder(dir.filePath("file/below")));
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

} // namespace
