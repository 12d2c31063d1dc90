#include "BackupFixtures.h"

#include "backup/BackupFiles.h"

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

TEST(BackupFilesTest, AnEmptyFolderGivesNoArchive)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("in"));
    EXPECT_FALSE(WriteZipArchive(dir.filePath("in"), dir.filePath("out.zip")).isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath("out.zip")));
}

} // namespace
