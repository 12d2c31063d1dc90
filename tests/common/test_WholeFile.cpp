// Files written whole or not at all, on a disk that fills up (a file-size limit in a child).
#include "ChildProcess.h"
#include "FullDisk.h"
#include "QtPrinters.h"

#include "common/WholeFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace
{

constexpr long long DiskRoom = 8 * 1024;

QByteArray ReadAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

class WholeFileTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old");
    }
    // Everything in the folder besides the target.
    QStringList leftovers() const
    {
        QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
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
                                [&] { return !WriteWholeFile(target, bytes).isEmpty(); }),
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
            if (!file.failed())
                return 4;
            return file.commit() ? 0 : 1;
        },
        {.fileSizeBytes = DiskRoom});
    ASSERT_TRUE(outcome.exited) << outcome.describe().toStdString();
    EXPECT_EQ(outcome.exitCode, 1);
    EXPECT_EQ(ReadAll(target), "old");
    EXPECT_EQ(leftovers(), QStringList{});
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
    EXPECT_EQ(leftovers(), QStringList{"out.dat.part"});
    ASSERT_TRUE(MoveFileOver(PartFileName(target), target));
    EXPECT_EQ(ReadAll(target), "next");

    // A folder in the way: the reason is answered.
    EXPECT_NE(WriteWholeFile(dir.filePath("none/x.dat"), "x"), "");
}

} // namespace
