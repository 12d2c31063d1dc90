#include "BackupFixtures.h"
#include "FileModes.h"

#include "backup/BackupFiles.h"
#include "common/WholeFile.h"

#include <QMap>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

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

    ASSERT_EQ(
        WriteZipArchive(FolderArchiveEntries(dir.filePath("in"), {}), dir.filePath("out.zip")), "");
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
    ASSERT_EQ(
        WriteZipArchive(FolderArchiveEntries(folder.file("in"), {}), folder.file("out/a.zip")), "");
    EXPECT_EQ(ModeOf(folder.file("out/a.zip")), 0600);
    EXPECT_EQ(ModeOf(folder.file("out")), 0755); // a folder the operator chose keeps its mode

    ExtractZipArchive(folder.file("out/a.zip"), folder.file("back"));
    EXPECT_EQ(ModeOf(folder.file("back/copy_data.bak")), 0600);
    EXPECT_EQ(ModeOf(folder.file("back/Print")), 0700);
    EXPECT_EQ(ModeOf(folder.file("back/Print/a.fr3")), 0600);

    ASSERT_EQ(
        CopyFileWhole(copy, folder.file("durable.bak"), {.access = FileAccess::Private}).failure,
        "");
    EXPECT_EQ(ModeOf(folder.file("durable.bak")), 0600);
}

// The modes of the files in a folder, by name.
QMap<QString, int> folderModes(const QString &folder)
{
    QMap<QString, int> modes;
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files | QDir::Hidden))
        modes.insert(file.fileName(), ModeOf(file.absoluteFilePath()));
    return modes;
}

// While libzip writes the archive, the test looks into the target folder as each entry is read.
TEST(BackupFilesTest, NoFileInTheTargetFolderIsReadableByOthersWhileTheArchiveIsWritten)
{
    ScopedUmask umask(022);
    QTemporaryDir dir;
    WriteTestFile(dir.filePath("in/a_data.bak"), RandomTestBytes(256 * 1024, 3));
    WriteTestFile(dir.filePath("in/tail"), "tail");
    QDir().mkpath(dir.filePath("out"));

    QMap<QString, int> modesWhileWriting;
    BeforeArchiveEntryRead = [&](const QString &path) {
        if (path.endsWith("/tail"))
            modesWhileWriting = folderModes(dir.filePath("out"));
    };
    const QString answer = WriteZipArchive(
        {{dir.filePath("in/a_data.bak"), "a_data.bak"}, {dir.filePath("in/tail"), "tail"}},
        dir.filePath("out/a.zip"));
    BeforeArchiveEntryRead = {};
    ASSERT_EQ(answer, "");

    ASSERT_FALSE(modesWhileWriting.isEmpty()); // the working copy was there
    for (auto it = modesWhileWriting.cbegin(); it != modesWhileWriting.cend(); ++it)
        EXPECT_EQ(it.value() & 077, 0) << it.key().toStdString() << " " << it.value();
    EXPECT_EQ(folderModes(dir.filePath("out")), (QMap<QString, int>{{"a.zip", 0600}}));
    const QString back = dir.filePath("back");
    ExtractZipArchive(dir.filePath("out/a.zip"), back);
    EXPECT_EQ(ReadTestFile(back + "/tail"), "tail");
    EXPECT_EQ(ReadTestFile(back + "/a_data.bak"), ReadTestFile(dir.filePath("in/a_data.bak")));
}

// An archive that cannot be started (its folder is missing) says so and leaves nothing, not
// even the note of its temporary file.
TEST_F(BackupTest, AnArchiveThatCannotBeStartedLeavesNothing)
{
    WriteTestFile(folder.file("in/a_data.bak"), "data");
    const QString answer = WriteZipArchive({{folder.file("in/a_data.bak"), "a_data.bak"}},
                                           folder.file("missing/a.zip"));
    EXPECT_TRUE(answer.startsWith("无法创建文件：")) << answer.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder.file("missing")));
    EXPECT_FALSE(QFileInfo::exists(folder.file("T_PartFiles")));
}

// libzip reads the files only as it closes the archive: a file put under an entry's name after
// the entry was added (another file, however alike, or a link to one), fails the archive, which is
// not written; so for a file given by its path as for one its folder's listing found.
TEST(BackupFilesTest, AFileReplacedBeforeItIsReadFailsTheArchive)
{
    struct Case {
        const char *label;
        bool listed;
        bool byLink;
    };
    const Case cases[] = {
        {"given by its path, another file", false, false},
        {"given by its path, a link to another file", false, true},
        {"listed, another file", true, false},
        {"listed, a link to another file", true, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        QTemporaryDir dir;
        WriteTestFile(dir.filePath("in/a_data.bak"), "data");
        WriteTestFile(dir.filePath("in/a.fr3"), "style");
        WriteTestFile(dir.filePath("other"), "other");
        BeforeArchiveEntryRead = [&](const QString &path) {
            if (path.endsWith("/a.fr3")) {
                QFile::remove(path);
                if (c.byLink)
                    QFile::link(dir.filePath("other"), path);
                else
                    WriteTestFile(path, "other");
            }
        };
        const QList<ArchiveEntry> entries =
            c.listed ? FolderArchiveEntries(dir.filePath("in"), {})
                     : QList<ArchiveEntry>{{dir.filePath("in/a_data.bak"), "a_data.bak"},
                                           {dir.filePath("in/a.fr3"), "Print/a.fr3"}};
        const QString answer = WriteZipArchive(entries, dir.filePath("out.zip"));
        BeforeArchiveEntryRead = {};
        EXPECT_EQ(answer, dir.filePath("out.zip") + "（" +
                              ReadFailureText(dir.filePath("in/a.fr3"), "文件已更换") + "）");
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"other"});
    }
}

// The opens of the files in a watched folder, by name, as the system reports them.
class OpenWatch
{
  public:
    OpenWatch() : fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {}
    ~OpenWatch() { ::close(fd_); }
    bool watch(const QString &folder)
    {
        const int w =
            ::inotify_add_watch(fd_, QFile::encodeName(folder).constData(), IN_OPEN | IN_ACCESS);
        if (w >= 0)
            folders_[w] = folder;
        return w >= 0;
    }
    // The opens and reads of each file since the last call, by its path.
    QMap<QString, QPair<int, int>> events()
    {
        QMap<QString, QPair<int, int>> seen;
        alignas(inotify_event) char buffer[64 * 1024];
        ssize_t n;
        while ((n = ::read(fd_, buffer, sizeof buffer)) > 0)
            for (char *at = buffer; at < buffer + n;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                if (event->len > 0 && !(event->mask & IN_ISDIR)) {
                    auto &counts =
                        seen[folders_.value(event->wd) + "/" + QFile::decodeName(event->name)];
                    counts.first += (event->mask & IN_OPEN) ? 1 : 0;
                    counts.second += (event->mask & IN_ACCESS) ? 1 : 0;
                }
                at += sizeof(inotify_event) + event->len;
            }
        return seen;
    }

  private:
    int fd_;
    QMap<int, QString> folders_;
};

// A backup of the styles opens each file once, to read it whole as libzip writes the archive:
// what the listing looked at is not looked at again through the file.
TEST(BackupFilesTest, EachListedFileIsOpenedOnceAndReadWhole)
{
    QTemporaryDir dir;
    QMap<QString, QByteArray> files;
    for (const QString &name : {"a.fr3", "b.fr3", "样式/c.fr3", "样式/深/d.fr3"})
        files[name] = RandomTestBytes(40 * 1024 + name.size(), quint32(name.size()));
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        WriteTestFile(dir.filePath("Print/" + it.key()), it.value());
    OpenWatch opens;
    for (const QString &folder : {"Print", "Print/样式", "Print/样式/深"})
        ASSERT_TRUE(opens.watch(dir.filePath(folder)));
    opens.events();

    ASSERT_EQ(WriteZipArchive(FolderArchiveEntries(dir.filePath("Print"), "Print/"),
                              dir.filePath("out.zip")),
              "");
    const QMap<QString, QPair<int, int>> seen = opens.events();
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        SCOPED_TRACE(it.key().toStdString());
        const QPair<int, int> counts = seen.value(dir.filePath("Print/" + it.key()));
        EXPECT_EQ(counts.first, 1);  // opened once
        EXPECT_GE(counts.second, 1); // and read then
    }
    QMap<QString, QByteArray> packed;
    for (auto it = files.cbegin(); it != files.cend(); ++it)
        packed["Print/" + it.key()] = it.value();
    EXPECT_EQ(ZipEntryContents(dir.filePath("out.zip")), packed);
}

// A folder tree of many folders keeps only some of them open for the files found in them: every
// file still goes into the archive, and the process keeps its descriptors for other work.
TEST(BackupFilesTest, AListingOfManyFoldersHoldsFewDescriptors)
{
    QTemporaryDir dir;
    constexpr int Folders = 300;
    for (int f = 0; f < Folders; ++f)
        WriteTestFile(dir.filePath(QString("Print/%1/s.fr3").arg(f, 3, 10, QChar('0'))),
                      QByteArray::number(f));
    const auto openDescriptors = [] {
        return QDir("/proc/self/fd").entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size();
    };
    const qsizetype before = openDescriptors();
    const QList<ArchiveEntry> entries = FolderArchiveEntries(dir.filePath("Print"), "Print/");
    EXPECT_EQ(entries.size(), Folders);
    EXPECT_LE(openDescriptors() - before, 64);
    ASSERT_EQ(WriteZipArchive(entries, dir.filePath("out.zip")), "");
    const QMap<QString, QByteArray> packed = ZipEntryContents(dir.filePath("out.zip"));
    ASSERT_EQ(packed.size(), Folders);
    EXPECT_EQ(packed.value("Print/123/s.fr3"), "123");
}

TEST(BackupFilesTest, AnEmptyFolderGivesNoArchive)
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("in"));
    EXPECT_FALSE(
        WriteZipArchive(FolderArchiveEntries(dir.filePath("in"), {}), dir.filePath("out.zip"))
            .isEmpty());
    EXPECT_FALSE(QFile::exists(dir.filePath("out.zip")));
}

} // namespace
