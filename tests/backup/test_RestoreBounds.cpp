// A restore within bounded space: archives that declare more than the disk holds, entries that
// grow past what they declare, and a disk that fills up while a backup is unpacked or staged.
// A full disk is stood in for by a file-size limit in a child process.

#include "BackupFixtures.h"
#include "ChildProcess.h"
#include "SmallDisk.h"

#include "backup/BackupFiles.h"
#include "backup/RestoreEngine.h"
#include "common/WholeFile.h"
#include "data/DatabaseGate.h"

#include <QDirIterator>
#include <QRegularExpression>

#include <memory>
#include <random>

#include <sys/mount.h>
#include <unistd.h>

namespace
{

constexpr qint64 MiB = 1024 * 1024;

// A file of zeros that takes no room on the disk; a copy of the data begins as a data file does.
void makeSparseFile(const QString &path, qint64 size, bool dataCopy = false)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    if (dataCopy)
        ASSERT_EQ(f.write(DataFileHeader), DataFileHeader.size());
    ASSERT_TRUE(f.resize(size));
}

// An archive of the given entries, each a file of zeros of the given size.
void makeZeroArchive(const QString &archive, const QList<QPair<QString, qint64>> &entries,
                     const QString &scratch)
{
    int code = 0;
    zip_t *z = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(z, nullptr);
    int n = 0;
    for (const auto &[name, size] : entries) {
        const QString source = scratch + "/zeros" + QString::number(n++);
        makeSparseFile(source, size, name.endsWith(".bak"));
        zip_source_t *src = zip_source_file(z, QFile::encodeName(source).constData(), 0, -1);
        zip_file_add(z, name.toUtf8().constData(), src, ZIP_FL_ENC_UTF_8);
    }
    ASSERT_EQ(zip_close(z), 0);
}

// Makes the archive's first entry declare another size, in its local header and in the central
// directory alike, so that the archive still reads as consistent.
void declareFirstEntrySize(const QString &archive, quint32 size)
{
    QByteArray bytes = ReadTestFile(archive);
    const auto put = [&](qsizetype at) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((size >> (8 * i)) & 0xFF);
    };
    ASSERT_TRUE(bytes.startsWith(QByteArray("PK\x03\x04", 4)));
    put(22);
    const qsizetype central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_GT(central, 0);
    put(central + 24);
    WriteTestFile(archive, bytes);
}

QStringList workFolderFiles()
{
    QStringList files;
    QDirIterator it(RestoreWorkFolder(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

class RestoreBoundsTest : public BackupTest
{
  protected:
    void TearDown() override
    {
        FreeDiskBytes = defaultFreeSpace;
        BackupTest::TearDown();
    }
    void setFreeSpace(qint64 bytes)
    {
        FreeDiskBytes = [bytes](const QString &) { return bytes; };
    }

    const std::function<qint64(const QString &)> defaultFreeSpace = FreeDiskBytes;
};

TEST_F(RestoreBoundsTest, BackupsThatDoNotFitOrLieAboutTheirSizeAreRefusedAndLeaveNothing)
{
    const QString scratch = folder.file("scratch");
    makeZeroArchive(folder.file("big.zip"), {{"Print/a.fr3", 1000}, {"big_data.bak", 64 * MiB}},
                    scratch);
    makeSparseFile(folder.file("bare/big.bak"), 1024 * MiB, true);
    makeZeroArchive(folder.file("liar.zip"), {{"liar_data.bak", 8 * MiB}}, scratch);
    declareFirstEntrySize(folder.file("liar.zip"), 1000);
    struct Case {
        const char *label;
        QString backup;
        qint64 freeBytes;
        QString failure; // the start of the answer
    };
    const QString prefix = QStringLiteral("验证备份文件失败！详细信息：");
    const Case cases[] = {
        {"archive larger than the free space", folder.file("big.zip"), 80 * MiB,
         prefix + "磁盘空间不足"},
        {"bare copy larger than the free space", folder.file("bare/big.bak"), 512 * MiB,
         prefix + "磁盘空间不足"},
        {"entry growing past its declared size", folder.file("liar.zip"), 1024 * MiB,
         prefix + "备份文件已损坏"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        WriteTestFile(RestoreWorkFolder() + "/from_before.bak", "an earlier verification");
        setFreeSpace(c.freeBytes);
        const BackupVerification v = VerifyBackupFile(c.backup);
        EXPECT_TRUE(v.failure.startsWith(c.failure)) << v.failure.toStdString();
        EXPECT_TRUE(v.entries.isEmpty());
        EXPECT_EQ(workFolderFiles(), QStringList());
    }
}

TEST_F(RestoreBoundsTest, OnlyTheFilesARestoreUsesAreUnpackedAndCounted)
{
    // A large file beside the data file does not count against the free space.
    makeZeroArchive(folder.file("b.zip"),
                    {{"video.mp4", 64 * MiB}, {"x_data.bak", MiB}, {"Print/a.FR3", 100}},
                    folder.file("scratch"));
    setFreeSpace(40 * MiB);
    const BackupVerification v = VerifyBackupFile(folder.file("b.zip"));
    EXPECT_EQ(v.failure, "");
    ASSERT_EQ(v.entries.size(), 2);
    EXPECT_EQ(v.entries[0].name, "x_data.bak");
    EXPECT_EQ(v.entries[1].name, "Print/a.FR3");
    EXPECT_EQ(QFileInfo(v.entries[0].unpackedPath).size(), MiB);
    EXPECT_EQ(workFolderFiles().size(), 2);
}

TEST_F(RestoreBoundsTest, ADiskThatFillsWhileUnpackingSaysSoAndLeavesNoPartialFile)
{
    WriteTestFile(folder.file("in/Print/a.fr3"), "style");
    WriteTestFile(folder.file("in/x_data.bak"), DataFileHeader + RandomTestBytes(3 * MiB, 5));
    ASSERT_EQ(WriteZipArchive({{folder.file("in/Print/a.fr3"), "Print/a.fr3"},
                               {folder.file("in/x_data.bak"), "x_data.bak"}},
                              folder.file("b.zip")),
              "");
    const ChildOutcome outcome = RunInChild(
        [&] {
            const BackupVerification v = VerifyBackupFile(folder.file("b.zip"));
            return v.failure == "验证备份文件失败！详细信息：磁盘空间不足" && v.entries.isEmpty()
                       ? 0
                       : 1;
        },
        {.fileSizeBytes = MiB});
    ASSERT_TRUE(outcome.exited) << outcome.describe().toStdString();
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(workFolderFiles(), QStringList());
}

// The disk fills while the restored data goes into the data file: the restore fails naming the
// file and the reason, and neither the data file nor a ticked style changes.
TEST_F(RestoreBoundsTest, ADiskThatFillsWhileRestoringChangesNothing)
{
    const QString copy = folder.file("copy.bak");
    ASSERT_EQ(CopyDatabaseFile(folder.dataFile(), copy), "");
    WriteTestFile(folder.file("Print/s.fr3"), "old");
    WriteTestFile(folder.file("style.fr3"), "new");
    {
        // Forked with every connection closed and the data checkpointed into the file.
        ExclusiveDatabaseAccess closeAll;
        ASSERT_TRUE(closeAll.acquire(10000));
    }
    const QByteArray liveBefore = ReadTestFile(folder.dataFile());
    const ChildOutcome outcome = RunInChild(
        [&] {
            const QString answer = RestoreCheckedFiles(
                {{"s.fr3", 1, folder.file("style.fr3")}, {"copy.bak", 0, copy}});
            return answer == "恢复备份文件失败！详细信息：无法恢复数据文件：" + folder.dataFile() +
                                 "（" + FileErrorText(ENOSPC) + "）"
                       ? 0
                       : ChildStepFailed(answer);
        },
        {.fileSizeBytes = QFileInfo(copy).size() / 2});
    ASSERT_TRUE(outcome.exited) << outcome.describe().toStdString();
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(ReadTestFile(folder.dataFile()), liveBefore);
    EXPECT_EQ(ReadTestFile(folder.file("Print/s.fr3")), "old");
    EXPECT_EQ(QDir(folder.path()).entryList({"*.part-*"}), QStringList());
    EXPECT_EQ(QDir(folder.file("Print")).entryList({"*.part-*"}), QStringList());
}

// A refusal for want of room names what the unpacking needs with the room kept free beside it,
// so that its two figures never contradict each other: a 1.8 MB copy of the data on a disk with
// 2.1 MB free needs the 32 MB kept as well, and goes through where they are free.
class RestoreSpaceRefusal : public RestoreBoundsTest
{
};

TEST_F(RestoreSpaceRefusal, TheFigureNeededHoldsTheRoomKeptFree)
{
    SmallDisk disk(48 * MiB);
    if (!disk.mounted())
        GTEST_SKIP() << "only root can mount a small disk";
    // The restore's work folder on the small disk: T_Zip is the disk.
    const QByteArray scratch = QFile::encodeName(folder.file("T_Zip"));
    ASSERT_TRUE(QDir().mkpath(folder.file("T_Zip")));
    ASSERT_EQ(::mount(QFile::encodeName(disk.path()).constData(), scratch.constData(), nullptr,
                      MS_BIND, nullptr),
              0);
    const std::shared_ptr<void> unmount(
        nullptr, [&](void *) { ::umount2(scratch.constData(), MNT_DETACH); });
    const qint64 copySize = 1887437; // 1.8 MB
    makeSparseFile(folder.file("x/copy.bak"), copySize, true);
    const auto shownMegabytes = [](qint64 bytes) {
        return QString::number(double(bytes) / MiB, 'f', 1) + " MB";
    };
    struct Case {
        const char *label;
        qint64 room;
        bool refused;
    };
    const Case cases[] = {
        {"2.1 MB free", 2202010, true},
        {"34 MB free", 34 * MiB, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_TRUE(disk.leaveRoom(c.room));
        const qint64 free = disk.freeBytes();
        const BackupVerification v = VerifyBackupFile(folder.file("x/copy.bak"));
        if (c.refused) {
            EXPECT_EQ(v.failure, "验证备份文件失败！详细信息：磁盘空间不足：需要" +
                                     shownMegabytes(copySize + 32 * MiB) +
                                     "（含保留的32.0 MB），可用" + shownMegabytes(free));
            EXPECT_TRUE(v.entries.isEmpty());
        } else {
            EXPECT_EQ(v.failure, "");
            ASSERT_EQ(v.entries.size(), 1);
            EXPECT_TRUE(v.entries[0].unpackedPath.startsWith(folder.file("T_Zip/")))
                << v.entries[0].unpackedPath.toStdString();
            EXPECT_EQ(QFileInfo(v.entries[0].unpackedPath).size(), copySize);
        }
        RemoveRestoreWorkFolder();
    }
}

// A refusal for want of room never reads as if there were room enough: where the need lies just
// above the room free, both are shown with the decimals that tell them apart (one byte short
// included); figures far apart keep one decimal.
class ClerkReadsSpaceRefusal : public RestoreBoundsTest
{
};

TEST_F(ClerkReadsSpaceRefusal, TheNeedReadsAboveTheRoomFree)
{
    const qint64 need = 314573 + 32 * MiB; // a copy of 0.3 MB and the room kept free
    struct Case {
        const char *label;
        qint64 copySize;
        qint64 free;
        QString needed, available; // as the refusal shows them
    };
    const Case cases[] = {
        {"a thousand bytes short", 314573, need - 1000, "32.300 MB", "32.299 MB"},
        {"one byte short", 314573, need - 1, "32.300000 MB", "32.299999 MB"},
        {"far apart", 1887437, 2202010, "33.8 MB", "2.1 MB"},
        {"nothing free", 314573, 0, "32.3 MB", "0.0 MB"},
    };
    const QRegularExpression figures(
        "^验证备份文件失败！详细信息：磁盘空间不足：需要([0-9.]+) MB（含保留的32.0 MB），"
        "可用([0-9.]+) MB$");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        makeSparseFile(folder.file("x/copy.bak"), c.copySize, true);
        setFreeSpace(c.free);
        const BackupVerification v = VerifyBackupFile(folder.file("x/copy.bak"));
        EXPECT_EQ(v.failure, "验证备份文件失败！详细信息：磁盘空间不足：需要" + c.needed +
                                 "（含保留的32.0 MB），可用" + c.available);
        const QRegularExpressionMatch shown = figures.match(v.failure);
        ASSERT_TRUE(shown.hasMatch()) << v.failure.toStdString();
        EXPECT_GT(shown.captured(1).toDouble(), shown.captured(2).toDouble());
        EXPECT_TRUE(v.entries.isEmpty());
    }
}

// Archives cut short or with bytes changed anywhere: the verification answers a reason and
// leaves nothing unpacked, or (where a change hit nothing that is read) unpacks exactly what
// the archive held; it never crashes.
TEST_F(RestoreBoundsTest, CutOrChangedArchivesAreRefusedOrReadExactly)
{
    QByteArray data, style;
    for (int i = 0; i < 20000; ++i)
        data += "insert into aa_goods values(" + QByteArray::number(i) + ");\n";
    for (int i = 0; i < 200; ++i)
        style += "<Text name=\"t" + QByteArray::number(i) + "\">[金额]</Text>\n";
    const QString good = folder.file("good.zip");
    MakeTestZip(good, {{"16.1_data.bak", data}, {"Print/a.fr3", style}});
    const QByteArray bytes = ReadTestFile(good);
    QList<QPair<QString, QByteArray>> shapes;
    for (const qsizetype length : {qsizetype(0), qsizetype(4), qsizetype(30), bytes.size() / 3,
                                   bytes.size() / 2, bytes.size() - 22, bytes.size() - 1})
        shapes.append({"cut at " + QString::number(length), bytes.left(length)});
    std::mt19937 random(20261217);
    for (int n = 0; n < 60; ++n) {
        QByteArray changed = bytes;
        for (int k = 0; k < 1 + n % 4; ++k)
            changed[qsizetype(random() % quint32(changed.size()))] = char(random());
        shapes.append({"changed " + QString::number(n), changed});
    }
    const QString archive = folder.file("hostile.zip");
    for (const auto &[label, content] : shapes) {
        SCOPED_TRACE(label.toStdString());
        WriteTestFile(archive, content);
        const BackupVerification v = VerifyBackupFile(archive);
        if (!v.failure.isEmpty()) {
            // Every reason is the program's own, in Chinese (besides the names of entries).
            const QString reason = QString(v.failure).remove("16.1_data.bak").remove("zip压缩");
            EXPECT_FALSE(reason.contains(QRegularExpression("[A-Za-z]{3}")))
                << v.failure.toStdString();
            EXPECT_TRUE(v.entries.isEmpty());
            EXPECT_EQ(workFolderFiles(), QStringList());
            continue;
        }
        for (const RestoreEntry &e : v.entries)
            EXPECT_EQ(ReadTestFile(e.unpackedPath), e.kind == 0 ? data : style)
                << e.name.toStdString();
    }
}

} // namespace
