// Attachments of any size: storing one and copying one out stream through a fixed buffer, and a
// disk that fills up on the way (a file-size limit in a child process) fails the step whole.

#include "ChildProcess.h"
#include "ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include "attachments/AttachmentStore.h"
#include "common/Globals.h"
#include "data/Connections.h"

#include <gtest/gtest.h>

namespace
{

constexpr qint64 MiB = 1024 * 1024;

class AttachmentSpaceTest : public ::testing::Test
{
  protected:
    // resize() gives the file its length without a byte being written, so even 160 MiB costs next
    // to no time to set up; the content reads as zeros.
    QString sparseSource(const QString &name, qint64 size)
    {
        QDir().mkpath(folder.file("source"));
        const QString path = folder.file("source/" + name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.resize(size));
        return path;
    }
    // The fixed seed gives the same bytes in every run. fillRange() fills size / 4 words, so size
    // must be a multiple of 4 or the last bytes stay uninitialized; 3 MiB makes 786432 words.
    QString randomSource(const QString &name, qint64 size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator(11).fillRange(reinterpret_cast<quint32 *>(bytes.data()), size / 4);
        QDir().mkpath(folder.file("source"));
        const QString path = folder.file("source/" + name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly) && f.write(bytes) == size);
        return path;
    }
    StoreResult store(const QString &source)
    {
        NewAttachment a;
        a.sourcePath = source;
        a.storedName = QStringLiteral("N.pdf");
        a.fileType = QStringLiteral(".pdf");
        return StoreNewAttachment(a, AttachmentOwner{2, 15, 15, 3});
    }
    int rowCount() const
    {
        DbConnection conn(DataConnectionDefName);
        return conn.scalarInt("select count(*) from aa_picfile");
    }
    // Hidden entries are listed too, so a leftover under a dotted name is found as well. A folder
    // that does not exist also gives an empty list.
    QStringList entriesOf(const QString &relative) const
    {
        return QDir(folder.file(relative))
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    }

    ProgramFolder folder;
};

TEST_F(AttachmentSpaceTest, MemoryStaysFlatWhateverTheFileSize)
{
    const qint64 size = 160 * MiB;
    const QString source = sparseSource("big.pdf", size);
    // A child that does nothing still has the memory it starts with. Its peak is taken off the
    // peak of each step, which leaves what the step itself added.
    const long long baselineKb = RunInChild([] { return 0; }).peakRssKb;
    struct Case {
        const char *label;
        std::function<bool()> step;
        QString result;
    };
    const Case cases[] = {
        {"stored", [&] { return store(source).outcome == StoreOutcome::Stored; },
         folder.file("MyFile/N.pdf")},
        {"copied out", [&] { return CopyAttachmentOut(source, folder.file("out.pdf")).isEmpty(); },
         folder.file("out.pdf")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        // Peak memory never falls within a process, so each step gets a child of its own; in a
        // shared one the second step would still show the peak of the first.
        const ChildOutcome outcome = RunInChild([&] { return c.step() ? 0 : 1; });
        ASSERT_TRUE(outcome.exited) << outcome.describe().toStdString();
        EXPECT_EQ(outcome.exitCode, 0);
        EXPECT_EQ(QFileInfo(c.result).size(), size);
        // 32 * 1024 KiB is 32 MiB, a fifth of the 160 MiB file: room for buffers, but not for a
        // step that holds the whole file.
        if (ResidentMemoryIsTheProgramsOwn)
            EXPECT_LT(outcome.peakRssKb - baselineKb, 32 * 1024)
                << outcome.describe().toStdString();
    }
}

TEST_F(AttachmentSpaceTest, AFullDiskFailsTheStepAndLeavesNoPartialFile)
{
    const QString source = randomSource("a.pdf", 3 * MiB);
    const QString target = folder.file("out/a.pdf");
    QDir().mkpath(folder.file("out"));
    {
        // The end of this block closes the file, so the buffered text is on disk before the child
        // looks at the target.
        QFile old(target);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the earlier copy");
    }
    const ChildLimits fullDisk{.fileSizeBytes = MiB};

    // The answer names the file that found no room.
    const QString noRoom =
        "保存失败！\n无法写入附件文件：" + folder.file("MyFile/N.pdf") + "（磁盘空间不足）";
    // What store() returns stays in the child's memory, so outcome and text are compared there and
    // exit code 0 stands for both being right.
    const ChildOutcome stored = RunInChild(
        [&] {
            const StoreResult r = store(source);
            return r.outcome == StoreOutcome::Failed && r.failure == noRoom ? 0 : 1;
        },
        fullDisk);
    ASSERT_TRUE(stored.exited) << stored.describe().toStdString();
    EXPECT_EQ(stored.exitCode, 0);
    EXPECT_EQ(rowCount(), 0);
    EXPECT_EQ(entriesOf("MyFile"), QStringList()); // not even a staging folder
    EXPECT_TRUE(folder.errorLogText().contains("磁盘空间不足"))
        << folder.errorLogText().toStdString();

    const ChildOutcome copied = RunInChild(
        [&] {
            const QString answer = CopyAttachmentOut(source, target);
            return answer == "导出失败！无法写入文件：" + target + "（磁盘空间不足）" ? 0 : 1;
        },
        fullDisk);
    ASSERT_TRUE(copied.exited) << copied.describe().toStdString();
    EXPECT_EQ(copied.exitCode, 0);
    EXPECT_EQ(entriesOf("out"), QStringList{"a.pdf"});
    QFile kept(target);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "the earlier copy");
}

} // namespace
