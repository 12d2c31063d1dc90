// What a restore costs follows what the archive holds: its folders are walked once, whatever the
// number of entries (the walks of the rule counted, not the time), and a copy of the data whose
// first bytes are no data file's is refused before the rest of it is unpacked.
#include "BackupFixtures.h"
#include "ChildProcess.h"

#include "backup/BackupFiles.h"
#include "backup/RestoreEngine.h"
#include "common/PathRule.h"
#include "data/DatabaseGate.h"
#include "printing/ReportDocument.h"

#include <QFile>

#include <functional>

#include <zip.h>

namespace
{

// An archive of a copy of the data and `styles` print styles.
QString MakeArchiveOfStyles(const ProgramFolder &folder, int styles)
{
    QList<QPair<QString, QByteArray>> entries;
    EXPECT_EQ(CopyDatabaseFile(folder.dataFile(), folder.file("copy.bak")), "");
    entries.append({"16.1_管理员_手动备份_data.bak", ReadTestFile(folder.file("copy.bak"))});
    for (int i = 0; i < styles; ++i)
        entries.append(
            {QString("Print/style%1.fr3").arg(i), TestStyle("s" + QByteArray::number(i))});
    const QString archive = folder.file(QString("styles-%1.zip").arg(styles));
    MakeTestZip(archive, entries);
    return archive;
}

struct RestoreWalks {
    long long verifying = 0;
    long long restoring = 0;
};

// The steps the walks of the rule take to verify the archive and restore every entry of it.
RestoreWalks WalksToRestore(const QString &archive, qsizetype expectedEntries)
{
    RestoreWalks walks;
    long long before = RuleWalkSteps();
    const BackupVerification verified = VerifyBackupFile(archive);
    walks.verifying = RuleWalkSteps() - before;
    EXPECT_EQ(verified.failure, "");
    EXPECT_EQ(verified.entries.size(), expectedEntries);
    before = RuleWalkSteps();
    EXPECT_EQ(RestoreCheckedFiles(verified.entries), "");
    walks.restoring = RuleWalkSteps() - before;
    return walks;
}

// A thousand styles more in the archive cost the verification and the restore no more walks
// than a few: the work folder, Print and the folders below are each had once.
TEST(ClerkLastFaultsRestoreCost, MoreEntriesCostNoMoreFolderWalks)
{
    ProgramFolder folder;
    const QString few = MakeArchiveOfStyles(folder, 200);
    const QString many = MakeArchiveOfStyles(folder, 1200);
    const RestoreWalks fewWalks = WalksToRestore(few, 201);
    const RestoreWalks manyWalks = WalksToRestore(many, 1201);
    EXPECT_LT(manyWalks.verifying - fewWalks.verifying, 100)
        << fewWalks.verifying << " steps for 200 styles, " << manyWalks.verifying << " for 1200";
    EXPECT_LT(manyWalks.restoring - fewWalks.restoring, 100)
        << fewWalks.restoring << " steps for 200 styles, " << manyWalks.restoring << " for 1200";
    EXPECT_EQ(ReadTestFile(folder.file("Print/style1199.fr3")), TestStyle("s1199"));
    EXPECT_EQ(QDir(folder.file("Print")).entryList(QDir::Files).size(), 1200);
}

// The bytes this process has read and written through the system so far.
struct ProcessIo {
    long long read = 0;
    long long written = 0;
};

ProcessIo ReadProcessIo()
{
    QFile io("/proc/self/io");
    ProcessIo counts;
    if (!io.open(QIODevice::ReadOnly))
        return counts;
    for (const QByteArray &line : io.readAll().split('\n')) {
        if (line.startsWith("rchar: "))
            counts.read = line.mid(7).toLongLong();
        else if (line.startsWith("wchar: "))
            counts.written = line.mid(7).toLongLong();
    }
    return counts;
}

// What a verification in a child process (forked with every connection closed) did: its
// failure, the bytes it read and wrote, then "entry <name>" for each entry it offers and the
// entries it left out.
struct ChildVerification {
    QString failure;
    long long read = 0;
    long long written = 0;
    QStringList offered;
};

ChildVerification VerifyInChild(const ProgramFolder &folder, const QString &archive,
                                const std::function<void()> &before = {})
{
    {
        ExclusiveDatabaseAccess closeAll;
        EXPECT_TRUE(closeAll.acquire(10000));
    }
    const QString answerFile = folder.file("answer.txt");
    const ChildOutcome child = RunInChild([&] {
        if (before)
            before();
        const ProcessIo start = ReadProcessIo();
        const BackupVerification verified = VerifyBackupFile(archive);
        const ProcessIo end = ReadProcessIo();
        QStringList lines = {verified.failure, QString::number(end.read - start.read),
                             QString::number(end.written - start.written)};
        for (const RestoreEntry &entry : verified.entries)
            lines << "entry " + entry.name;
        lines += verified.leftOut;
        QFile answer(answerFile);
        answer.open(QIODevice::WriteOnly);
        answer.write(lines.join('\n').toUtf8());
        return 0;
    });
    EXPECT_TRUE(child.exited && child.exitCode == 0) << child.describe().toStdString();
    const QStringList lines = QString::fromUtf8(ReadTestFile(answerFile)).split('\n');
    if (lines.size() < 3)
        return {"<no answer>", 0, 0, {}};
    return {lines[0], lines[1].toLongLong(), lines[2].toLongLong(), lines.mid(3)};
}

// An archive holding a large copy of the data stored as it is, whose first bytes are no data
// file's, and a style.
void MakeArchiveWithAWrongDataCopy(const QString &archive, qint64 size)
{
    int code = 0;
    zip_t *z = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_TRUE(z);
    QByteArray data = RandomTestBytes(size, 7);
    data.replace(0, 16, "Not SQLite at all");
    const QByteArray style = TestStyle("kept");
    const QList<QPair<QByteArray, const QByteArray *>> entries = {{"big_data.bak", &data},
                                                                  {"Print/a.fr3", &style}};
    for (const auto &[name, bytes] : entries) {
        zip_source_t *src =
            zip_source_buffer(z, bytes->constData(), zip_uint64_t(bytes->size()), 0);
        const zip_int64_t index = zip_file_add(z, name.constData(), src, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0);
        zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_STORE, 0);
    }
    ASSERT_EQ(zip_close(z), 0);
}

// A copy of the data in an archive whose header is wrong is refused after its first few KB are
// read, not unpacked whole first; it is named with the reason, and the style beside it is offered.
TEST(ClerkLastFaultsRestoreCost, ADataCopyWithAWrongHeaderIsRefusedAfterAFewKilobytes)
{
    ProgramFolder folder;
    constexpr qint64 Size = 32 * 1024 * 1024;
    const QString archive = folder.file("b.zip");
    MakeArchiveWithAWrongDataCopy(archive, Size);
    const ChildVerification verified = VerifyInChild(folder, archive);
    EXPECT_EQ(verified.failure, "");
    EXPECT_LT(verified.read, 256 * 1024) << "bytes read";
    EXPECT_LT(verified.written, 256 * 1024) << "bytes written";
    EXPECT_EQ(verified.offered,
              QStringList({"entry Print/a.fr3", "big_data.bak：不是有效的数据文件！"}));
    EXPECT_FALSE(QFileInfo::exists(RestoreWorkFolder() + "/big_data.bak"));
}

// An archive of a copy of the data, a style and a style of 1 GB of zeros (a few MB deflated),
// each added from a file.
void MakeArchiveWithAHugeStyle(const ProgramFolder &folder, const QString &archive)
{
    ASSERT_EQ(CopyDatabaseFile(folder.dataFile(), folder.file("copy.bak")), "");
    WriteTestFile(folder.file("a.fr3"), TestStyle("a"));
    const QString zeros = folder.file("zeros");
    {
        QFile f(zeros);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(1024LL * 1024 * 1024)); // no room taken on the disk
    }
    int code = 0;
    zip_t *z = zip_open(QFile::encodeName(archive).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_TRUE(z);
    const QList<QPair<QByteArray, QString>> entries = {
        {"16.1_管理员_手动备份_data.bak", folder.file("copy.bak")},
        {"Print/a.fr3", folder.file("a.fr3")},
        {"Print/big.fr3", zeros}};
    for (const auto &[name, file] : entries) {
        zip_source_t *src = zip_source_file(z, QFile::encodeName(file).constData(), 0, -1);
        const zip_int64_t index = zip_file_add(z, name.constData(), src, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(index, 0);
        zip_set_file_compression(z, zip_uint64_t(index), ZIP_CM_DEFLATE, 1);
    }
    ASSERT_EQ(zip_close(z), 0);
    QFile::remove(zeros);
}

// A style in a backup far larger than a style may be is left out by the size the archive
// declares, with the reason, before anything of it is unpacked: the verification writes no more
// than a little past the style limit, and the copy of the data and the other style are offered
// even where the archive declares more in all than the disk has free.
TEST(OversizedStyleInBackup, IsLeftOutUnreadAndTheRestOffered)
{
    ProgramFolder folder;
    const QString archive = folder.file("huge-style.zip");
    MakeArchiveWithAHugeStyle(folder, archive);
    struct Case {
        const char *label;
        qint64 freeBytes; // 0: the disk's own figure
    };
    // Room for the copy and the style, far less than the 1 GB the archive declares; and the room
    // of the test's disk.
    const Case cases[] = {{"200 MB free", qint64(200) * 1024 * 1024}, {"the disk's own room", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        const ChildVerification verified = VerifyInChild(folder, archive, [&] {
            if (c.freeBytes > 0)
                FreeDiskBytes = [&](const QString &) { return c.freeBytes; };
        });
        EXPECT_EQ(verified.failure, "");
        EXPECT_LT(verified.written, MaxStyleFileBytes + 1024 * 1024) << "bytes written";
        EXPECT_EQ(verified.offered,
                  QStringList({"entry 16.1_管理员_手动备份_data.bak", "entry Print/a.fr3",
                               "Print/big.fr3：打印样式文件过大（最多32MB）"}));
    }
    EXPECT_FALSE(QFileInfo::exists(RestoreWorkFolder() + "/Print/big.fr3"));
}

} // namespace
