#include "BackupFixtures.h"
#include "FileModes.h"

#include "backup/BackupFiles.h"
#include "common/WholeFile.h"

#include <QRandomGenerator>
#include <QTemporaryDir>

namespace
{

TEST(BackupFilesTest, LargeAndSmallFilesComeBackWholeWithUtf8Names)
{
    QTemporaryDir dir;
    // Above the size that is compressed on several threads, with repeats across its blocks.
    QByteArray large;
    QRandomGenerator random(7);
    const QByteArray phrase = "报销单明细 差旅费 交通费 ";
    while (large.size() < 21 * 1024 * 1024 + 123)
        large += phrase + QByteArray::number(random.bounded(100000));
    WriteTestFile(dir.filePath("in/大文件_data.bak"), large);
    WriteTestFile(dir.filePath("in/Print/样式.fr3"), "style");
    WriteTestFile(dir.filePath("in/empty.txt"), "");

    ASSERT_EQ(WriteZipArchive(dir.filePath("in"), dir.filePath("out.zip")), "");
    EXPECT_EQ(ZipEntryNames(dir.filePath("out.zip")),
              QStringList({"Print/样式.fr3", "empty.txt", "大文件_data.bak"}));
    EXPECT_EQ(QDir(dir.path()).entryList({"out.zip.*"}), QStringList()); // no temporaries left

    const QStringList names = ExtractZipArchive(dir.filePath("out.zip"), dir.filePath("back"));
    EXPECT_EQ(names.size(), 3);
    EXPECT_EQ(ReadTestFile(dir.filePath("back/大文件_data.bak")), large);
    EXPECT_EQ(ReadTestFile(dir.filePath("back/Print/样式.fr3")), "style");
    EXPECT_TRUE(QFile::exists(dir.filePath("back/empty.txt")));

    // The names are marked as UTF-8 (general-purpose bit 11) in the central directory.
    const QByteArray bytes = ReadTestFile(dir.filePath("out.zip"));
    const QByteArray name = QByteArray("大文件_data.bak");
    const int at = int(bytes.lastIndexOf(name));
    ASSERT_GT(at, 46);
    const int header = at - 46; // the central directory record's fixed part
    ASSERT_EQ(bytes.mid(header, 4), QByteArray("PK\x01\x02", 4));
    EXPECT_TRUE(uchar(bytes[header + 9]) & 0x08);
}

// Every copy of the data file these routines make is the user's alone, whatever the umask.
TEST_F(BackupTest, CopiesArchivesAndUnpackedFilesAreTheUsersAlone)
{
    ScopedUmask umask(022);
    const QString copy = folder.file("in/copy_data.bak");
    QDir().mkpath(folder.file("in"));
    ASSERT_EQ(CopyDatabaseFile(folder.dataFile(), copy), "");
    EXPECT_EQ(ModeOf(copy), 0600);
    WriteTestFile(folder.file("in/Print/a.fr3"), "style");

    QDir().mkpath(folder.file("out"));
    ASSERT_EQ(WriteZipArchive(folder.file("in"), folder.file("out/a.zip")), "");
    EXPECT_EQ(ModeOf(folder.file("out/a.zip")), 0600);
    EXPECT_EQ(ModeOf(folder.file("out")), 0755); // a folder the operator chose keeps its mode

    ExtractZipArchive(folder.file("out/a.zip"), folder.file("back"));
    EXPECT_EQ(ModeOf(folder.file("back/copy_data.bak")), 0600);
    EXPECT_EQ(ModeOf(folder.file("back/Print")), 0700);
    EXPECT_EQ(ModeOf(folder.file("back/Print/a.fr3")), 0600);

    ASSERT_EQ(CopyFileWhole(copy, folder.file("durable.bak"), {.access = FileAccess::Private}).failure,
              "");
    EXPECT_EQ(ModeOf(folder.file("durable.bak")), 0600);
}

TEST(BackupFilesTest, AnEmptyFolderGivesNoArchive)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("in"));
    EXPECT_FALSE(WriteZipArchive(dir.filePath("in"), dir.filePath("out.zip")).isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath("out.zip")));
}

} // namespace
