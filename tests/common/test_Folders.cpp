#include "ScopedAppFolder.h"

#include "common/Folders.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

class FoldersTest : public ::testing::Test
{
  protected:
    QString path(const QString &relative) const { return root.filePath(relative); }
    void write(const QString &relative, const QByteArray &content = "x") const
    {
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QFile f(path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    QByteArray read(const QString &relative) const
    {
        QFile f(path(relative));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Every entry below a folder, relative to it, links not followed.
    QStringList tree(const QString &relative) const
    {
        QStringList entries;
        const QDir base(path(relative));
        QDirIterator it(base.path(),
                        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            entries << base.relativeFilePath(it.next());
        entries.sort();
        return entries;
    }
    QTemporaryDir root;
};

TEST_F(FoldersTest, EmptyingRemovesFilesAndNestedFoldersAndKeepsTheFolder)
{
    write("work/a.txt");
    write("work/.hidden");
    write("work/sub/b.txt");
    write("work/sub/deeper/c.txt");
    QDir().mkpath(path("work/emptysub"));

    EmptyFolder(path("work"));
    EXPECT_TRUE(QFileInfo(path("work")).isDir());
    EXPECT_EQ(tree("work"), QStringList());

    write("work2/a.txt");
    EmptyFolder(path("work2") + "/"); // a trailing separator is fine
    EXPECT_EQ(tree("work2"), QStringList());
}

TEST_F(FoldersTest, EmptyingRemovesLinksButNeverWhatTheyPointTo)
{
    write("outside/keep.txt", "precious");
    write("outside/dir/inner.txt", "inner");
    write("work/a.txt");
    ASSERT_TRUE(QFile::link(path("outside/keep.txt"), path("work/filelink")));
    ASSERT_TRUE(QFile::link(path("outside/dir"), path("work/dirlink")));
    ASSERT_TRUE(QFile::link(path("outside/missing"), path("work/brokenlink")));

    EmptyFolder(path("work"));
    EXPECT_EQ(tree("work"), QStringList());
    EXPECT_EQ(read("outside/keep.txt"), "precious");
    EXPECT_EQ(read("outside/dir/inner.txt"), "inner");
}

TEST_F(FoldersTest, FolderGivenAsALinkIsNeverEmptied)
{
    write("elsewhere/keep.txt", "precious");
    write("elsewhere/sub/inner.txt", "inner");
    ASSERT_TRUE(QFile::link(path("elsewhere"), path("T_Camera")));
    for (const QString &given : {path("T_Camera"), path("T_Camera") + "/"}) {
        EmptyFolder(given);
        EXPECT_EQ(tree("elsewhere"), (QStringList{"keep.txt", "sub", "sub/inner.txt"}));
    }
}

TEST_F(FoldersTest, EmptyingNothingDoesNothing)
{
    EmptyFolder(QString());
    EmptyFolder(path("missing"));
    write("plain.txt");
    EmptyFolder(path("plain.txt")); // a file is no folder
    EXPECT_EQ(read("plain.txt"), "x");
    EXPECT_FALSE(QFileInfo::exists(path("missing")));
}

class OwnWorkFoldersRemovals : public FoldersTest
{
};

// The removals reach what the program made through the folders the installation set up (MyFile
// a link to a folder it shares), and never through a link in the named place or inside: such a
// link is removed itself, and other people's files where it leads stay.
TEST_F(OwnWorkFoldersRemovals, NothingIsRemovedWhereALinkInTheNamedPlaceOrInsideLeads)
{
    const ScopedAppFolder scope(path("program"));
    write("shared/restore/their.txt", "theirs");
    write("shared/.staging-theirs/files/their.jpg", "theirs");
    write("shared/.staging-ours/files/our.jpg", "ours");
    write("program/keep.txt");
    ASSERT_TRUE(QFile::link(path("shared"), path("program/MyFile")));
    QDir().mkpath(path("program/T_Zip"));
    ASSERT_TRUE(QFile::link(path("shared/restore"), path("program/T_Zip/restore")));

    // What the program made, through the linked folder.
    EXPECT_TRUE(RemoveFolderTree(path("program/MyFile/.staging-ours")));
    EXPECT_FALSE(QFileInfo::exists(path("shared/.staging-ours")));
    write("shared/ours.part-0123456789ab");
    EXPECT_TRUE(RemoveOwnFile(path("program/MyFile/ours.part-0123456789ab")));
    EXPECT_FALSE(QFileInfo::exists(path("shared/ours.part-0123456789ab")));
    const QStringList shared = tree("shared");

    // A link in the named place: never emptied, removed itself.
    EXPECT_FALSE(EmptyFolder(path("program/T_Zip/restore")));
    EXPECT_EQ(tree("shared"), shared);
    EXPECT_TRUE(RemoveFolderTree(path("program/T_Zip/restore")));
    EXPECT_FALSE(QFileInfo(path("program/T_Zip/restore")).isSymLink());
    EXPECT_EQ(tree("shared"), shared);
    EXPECT_EQ(read("shared/restore/their.txt"), "theirs");

    // The program's own folder goes whole, the links in it removed, never followed.
    write("program/T_Zip/restore/a.bak");
    ASSERT_TRUE(QFile::link(path("shared"), path("program/T_Zip/restore/linked")));
    EXPECT_TRUE(RemoveFolderTree(path("program/T_Zip/restore")));
    EXPECT_EQ(tree("program"), (QStringList{"MyFile", "T_Zip", "keep.txt"}));
    EXPECT_EQ(tree("shared"), shared);
}

} // namespace
