/*
 * Exercises fetching an updater over HTTP, checking its signature and starting it. The fixture
 * points the global address and public key at its own local server and key pair, so a case mostly
 * decides what the server answers for the file and for its .sig companion. DownloadUpdater answers
 * a text, empty when there is nothing to report, and leaves an accepted file at UpdaterFilePath.
 * The file is verified again before it is started, so several cases tamper with it between the two
 * steps. The last two tests need no server and check the formatting of progress and change texts.
 */
#include "AdminFixtures.h"
#include "LocalServers.h"
#include "UpdaterKeys.h"

#include "admin/OnlineUpdate.h"
#include "common/Globals.h"

#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{

using namespace admintest;

// Running it leaves started.txt in the script's own folder, which is how the tests see from
// outside whether it was started.
const QByteArray UpdaterScript = "#!/bin/sh\necho started > \"$(dirname \"$0\")/started.txt\"\n";

// A program folder whose updater address points at a local server, with the test key.
class OnlineUpdateTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // The key is a global shared by the whole test process, so TearDown has to put it back.
        savedKey_ = UpdaterPublicKey;
        UpdaterPublicKey = keys.publicKey();
        UpdaterDownloadUrl = server.url("/c/cltupdate.exe");
        // The cancelling test uses this flag as its stop signal, so it must be false when a
        // transfer begins.
        ExitConfirmRequired = false;
    }
    void TearDown() override
    {
        UpdaterPublicKey = savedKey_;
        ExitConfirmRequired = true;
    }
    void publish(const QByteArray &file, const QByteArray &signature)
    {
        server.answerPath("/c/cltupdate.exe", 200, file);
        server.answerPath("/c/cltupdate.exe.sig", 200, signature);
    }
    // The progress callback decides whether the transfer goes on: true continues it, false stops
    // it.
    QString download()
    {
        return DownloadUpdater([](qint64, qint64) { return true; });
    }

    ProgramFolder folder;
    LocalHttpServer server;
    UpdaterKeys keys;
    QString savedKey_;
};

TEST_F(OnlineUpdateTest, SignedUpdaterIsKeptPrivatelyAndStartedAtExit)
{
    publish(UpdaterScript, keys.sign(UpdaterScript));
    EXPECT_EQ(download(), "");
    ASSERT_TRUE(QFile::exists(UpdaterFilePath));
    struct stat st {
    };
    ASSERT_EQ(::stat(QFile::encodeName(UpdaterFilePath).constData(), &st), 0);
    // The mask drops the file type bits; 0700 leaves reading, writing and running to the owner
    // alone.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(StartVerifiedUpdater(UpdaterFilePath));
    // The script runs in its own process, so its file is polled for up to 3000 × 10 ms, or 30
    // seconds.
    for (int i = 0; i < 3000 && !QFile::exists(folder.file("started.txt")); ++i)
        QThread::msleep(10);
    EXPECT_TRUE(QFile::exists(folder.file("started.txt")));
}

// Bad, truncated or unsigned updaters are refused and nothing is kept.
TEST_F(OnlineUpdateTest, UpdatersThatDoNotVerifyAreRefused)
{
    const UpdaterKeys stranger;
    const struct {
        const char *name;
        QByteArray file;
        QByteArray signature;
        // Only the signature's status varies; the file itself is served with 200, so a refusal
        // comes from the signature check.
        int signatureStatus;
    } cases[] = {
        {"signed by another key", UpdaterScript, stranger.sign(UpdaterScript), 200},
        {"truncated", UpdaterScript.left(20), keys.sign(UpdaterScript), 200},
        {"signature of other content", UpdaterScript, keys.sign("other"), 200},
        {"no signature", UpdaterScript, "", 404},
        {"garbage signature", UpdaterScript, "not base64 at all!", 200},
    };
    for (const auto &c : cases) {
        server.answerPath("/c/cltupdate.exe", 200, c.file);
        server.answerPath("/c/cltupdate.exe.sig", c.signatureStatus, c.signature);
        const QString answer = download();
        EXPECT_TRUE(answer.contains("已拒绝")) << c.name << ": " << answer.toStdString();
        EXPECT_FALSE(QFile::exists(UpdaterFilePath)) << c.name;
    }
}

// A file changed after the download is refused at exit and deleted.
TEST_F(OnlineUpdateTest, UpdaterSwappedAfterDownloadIsNotStarted)
{
    publish(UpdaterScript, keys.sign(UpdaterScript));
    ASSERT_EQ(download(), "");
    {
        // The inner block closes the file, so the new content is on disk before it is verified.
        QFile f(UpdaterFilePath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("#!/bin/sh\necho evil > \"$(dirname \"$0\")/started.txt\"\n");
    }
    EXPECT_FALSE(StartVerifiedUpdater(UpdaterFilePath));
    EXPECT_FALSE(QFile::exists(UpdaterFilePath));
    // Gives a wrongly started script time to write its file before its absence is checked.
    QThread::msleep(100);
    EXPECT_FALSE(QFile::exists(folder.file("started.txt")));
}

TEST_F(OnlineUpdateTest, UpdaterWritableByOthersIsNotStarted)
{
    publish(UpdaterScript, keys.sign(UpdaterScript));
    ASSERT_EQ(download(), "");
    ::chmod(QFile::encodeName(UpdaterFilePath).constData(), 0777);
    // The content and its signature still match here, so the permission bits alone cause the
    // refusal.
    EXPECT_FALSE(UpdaterVerifies(UpdaterFilePath));
    EXPECT_FALSE(QFile::exists(UpdaterFilePath));
}

TEST_F(OnlineUpdateTest, ServerAnswersGiveTheirTexts)
{
    // An empty file stands for an earlier download; it must be gone even though the 404 brings
    // nothing to replace it.
    QFile old(UpdaterFilePath);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.close();
    server.answerPath("/c/cltupdate.exe", 404, "<html>none</html>");
    EXPECT_EQ(download(), "网络错误或更新文件不存在！");
    EXPECT_FALSE(QFile::exists(UpdaterFilePath)); // the older file went first
    server.answerPath("/c/cltupdate.exe", 200, "");
    EXPECT_EQ(download(), "暂无更新文件！");
    // Nothing is expected to listen on port 1, so the connection itself fails; the answer then
    // carries more text after the common message.
    UpdaterDownloadUrl = "http://127.0.0.1:1/c/cltupdate.exe";
    const QString refused = download();
    EXPECT_TRUE(refused.startsWith("网络错误或更新文件不存在！"));
    EXPECT_GT(refused.size(), QString("网络错误或更新文件不存在！").size());
}

// 退出 during the transfer stops it; nothing is kept and no failure is reported.
TEST_F(OnlineUpdateTest, CancelledDownloadKeepsNothing)
{
    server.answerEndlessly("MZ");
    int calls = 0;
    const QString answer = DownloadUpdater([&](qint64, qint64 received) {
        // Calls before the first byte are not counted, because the left side is tested first. The
        // third call with data sets the flag and returns false at once.
        if (received > 0 && ++calls == 3)
            ExitConfirmRequired = true;
        return !ExitConfirmRequired;
    });
    // A cancelled transfer answers the same empty text as a successful one, so only the missing
    // file tells them apart.
    EXPECT_EQ(answer, "");
    EXPECT_FALSE(QFile::exists(UpdaterFilePath));
}

// 524288 bytes in 2000 ms are 262144 bytes a second, shown as 256K. 1023 bytes round down to 0K,
// and a time of 0 ms gives a rate of 0K rather than a division by zero.
TEST(OnlineUpdateText, ProgressTextCountsWholeKilobytes)
{
    const struct {
        qint64 total, received, ms;
        const char *text;
    } cases[] = {
        {10485760, 524288, 2000, "256K/s[512K/10240K]"},
        {10485760, 1023, 2000, "0K/s[0K/10240K]"},
        {2048, 2048, 0, "0K/s[2K/2K]"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DownloadProgressText(c.total, c.received, c.ms), c.text);
}

// Each pair is a start offset and a length. The marker with a space before it, at offset 7, is
// left out, and 修正： counts 3 characters from 12, without its carriage return.
TEST(OnlineUpdateText, MarkerLinesAreEmphasisedWhereTheyStand)
{
    const QString content = "增加：\n一项\n 增加：\n修正：\r\n增加：\nV16正式版发布！";
    const QList<QPair<int, int>> expected = {{0, 3}, {12, 3}, {17, 3}, {21, 14}};
    EXPECT_EQ(ChangeTextEmphasis(content), expected);
    EXPECT_EQ(ChangeTextEmphasis("未知"), (QList<QPair<int, int>>{{0, 2}}));
}

} // namespace
