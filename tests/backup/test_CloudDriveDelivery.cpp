// The cloud-drive channel against the local stand-in of the open platform: token handling,
// block upload and the texts of each failing step.

#include "backup/delivery/CloudDriveDelivery.h"
#include "backup/delivery/DeliveryChannels.h"
#include "backup/delivery/DeliveryCommon.h"
#include "common/Globals.h"
#include "common/IniFile.h"
#include "data/DataModule.h"

#include "CloudDriveFixture.h"
#include "FileModes.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QUrl>

#include <unistd.h>

namespace
{

using CloudDriveDeliveryTest = CloudDriveTest;

// The seed fixes the sequence, so equal arguments give equal bytes and a failure can be repeated.
// The content varies from block to block, so a block sent twice or out of order changes the
// digests the tests compare.
QByteArray randomBytes(qint64 size, quint32 seed)
{
    // The bytes may start undefined because the loop below writes each of them; only the low 8
    // bits of each 32-bit number are kept.
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator gen(seed);
    for (char &c : bytes)
        c = char(gen.generate());
    return bytes;
}

// The digest comes as 32 lower-case hex digits, and the comparisons with the request fields are
// exact, so the letter case counts.
QString md5(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
}

// Each size is uploaded and then checked twice: the stored file as a whole, and the recorded
// precreate, upload and create requests that carried it.
TEST_F(CloudDriveDeliveryTest, FilesArriveInBlocksWithTheirDigests)
{
    CloudDriveContext c = contextWithToken();
    // A folder of two levels shows that the separator inside the setting is kept in the remote
    // path.
    c.settings.CloudFolder = QStringLiteral("a/b");
    const qint64 MiB = 1048576;
    // The blocks are the expected lengths in sending order, and they add up to the size.
    struct Case {
        qint64 size;
        QList<qint64> blocks;
    };
    // The sizes sit on the edges of the 4 MiB cut: an empty file sends no block, exactly 4 MiB
    // must not add an empty second one, one byte more gives a block of 1 byte, and 10 MiB is cut
    // into 4, 4 and 2.
    const Case cases[] = {{0, {}},
                          {4 * MiB, {4 * MiB}},
                          {4 * MiB + 1, {4 * MiB, 1}},
                          {10 * MiB, {4 * MiB, 4 * MiB, 2 * MiB}}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.size);
        // The size serves as the seed too, so the sizes differ in content from their first bytes
        // and a block file left over from an earlier size could not pass for a new one.
        const QByteArray bytes = randomBytes(k.size, quint32(k.size));
        const QString name = QStringLiteral("备份%1.zip").arg(k.size);
        QStringList list = {QString(), localFile(name, bytes), "16.1.zip"};
        // The drive keeps the requests of the earlier sizes, so the count taken here marks where
        // those of this upload begin.
        const qsizetype uploadsBefore = requestsOf("upload").size();
        EXPECT_EQ(UploadToCloudDrive(c, list, DeliverMode), QString());
        const QString remote = "/apps/Quorvane助理/a/b/" + name;
        EXPECT_EQ(fileBytes(drive.driveFile(remote)), bytes);

        const QJsonObject pre = requestsOf("precreate").last()["form"].toObject();
        EXPECT_EQ(pre["path"].toString(), remote);
        EXPECT_EQ(pre["size"].toString(), QString::number(k.size));
        EXPECT_EQ(pre["content-md5"].toString(), md5(bytes));
        QStringList blockMd5s, returnedMd5s;
        // The offset grows by the length of the current block before the index moves on: for 10
        // MiB it takes the values 0, 4 MiB and 8 MiB.
        for (qint64 at = 0, i = 0; i < k.blocks.size(); at += k.blocks[i], ++i) {
            blockMd5s << '"' + md5(bytes.mid(at, k.blocks[i])) + '"';
            // The drive's digest for a block is taken over "block:" and the bytes, so it differs
            // from the local one. The create request can only match this list if it passes on what
            // the drive answered, not the digests sent in precreate.
            returnedMd5s << '"' + md5("block:" + bytes.mid(at, k.blocks[i])) + '"';
        }
        EXPECT_EQ(pre["block_list"].toString(), '[' + blockMd5s.join(',') + ']');
        const QList<QJsonObject> uploads = requestsOf("upload").mid(uploadsBefore);
        // This must stop the test on a mismatch, because the loop below uses the index of an
        // upload to read the expected blocks.
        ASSERT_EQ(uploads.size(), k.blocks.size());
        for (int i = 0; i < uploads.size(); ++i) {
            // The part numbers count from 0 and follow the order of sending.
            EXPECT_EQ(uploads[i]["query"].toObject()["partseq"].toString(), QString::number(i));
            EXPECT_EQ(uploads[i]["query"].toObject()["path"].toString(), remote);
            EXPECT_EQ(uploads[i]["files"].toObject()["file"].toArray()[1].toInteger(), k.blocks[i]);
        }
        const QJsonObject create = requestsOf("create").last()["form"].toObject();
        EXPECT_EQ(create["block_list"].toString(), '[' + returnedMd5s.join(',') + ']');
        EXPECT_EQ(create["mode"].toString(), "3");
    }
    // Block files stay; the last file overwrote the first ones.
    EXPECT_EQ(QFileInfo(program.file("B_N_BlockList/T_BlockList2")).size(), 2 * MiB);
    EXPECT_TRUE(program.errorLogText().isEmpty());
}

// One fault is set per case, and the counts of requests show where the upload stopped: a failed
// precreate sends no block, a failed block sends no later one and no create.
TEST_F(CloudDriveDeliveryTest, EachRefusedStepAnswersItsText)
{
    CloudDriveContext c = contextWithToken();
    const QString n = "序号1：";
    // The field created tells whether the create request was sent, not whether it succeeded;
    // logged is the number of error log entries the case adds.
    struct Case {
        const char *label;
        QJsonObject faults;
        QString result; // a text ending in "…" is a prefix
        int blocksSent;
        bool created;
        int logged;
    };
    // The keys are block numbers from 0, so "1" spoils the second block. A missing md5 and an
    // empty one are told apart in the answer: the first is a failure to parse, the second a
    // failure to get the value.
    const QJsonObject md5Missing{{"1", body(R"({"request_id":5})")}};
    const QJsonObject md5Empty{{"0", body(R"({"md5":""})")}};
    const QJsonObject notJson{{"0", body("oops")}};
    const Case cases[] = {
        {"precreate HTML",
         {{"precreate", body("<html>502</html>")}},
         n + "预上传失败！详细信息：<html>502</html>",
         0,
         false,
         0},
        {"precreate without uploadid",
         {{"precreate", body(R"({"errno":-6})")}},
         n + R"(预上传解析uploadid失败！详细信息：{"errno":-6})",
         0,
         false,
         0},
        {"empty uploadid",
         {{"precreate", body(R"({"uploadid":""})")}},
         n + R"(预上传获取uploadid失败！详细信息：{"uploadid":""})",
         0,
         false,
         0},
        {"second block without md5",
         {{"block", md5Missing}},
         n + R"(分片1上传解析md5失败！详细信息：{"request_id":5})",
         2,
         false,
         0},
        {"first block with an empty md5",
         {{"block", md5Empty}},
         n + R"(分片0上传获取md5失败！详细信息：{"md5":""})",
         1,
         false,
         0},
        {"first block not JSON",
         {{"block", notJson}},
         n + "分片0上传失败！详细信息：oops",
         1,
         false,
         0},
        {"create errno -7",
         {{"create", body(R"({"errno":-7})")}},
         n + "创建图文失败！详细信息：-7",
         3,
         true,
         0},
        {"create without errno",
         {{"create", body(R"({"path":"x"})")}},
         n + "创建图文失败！详细信息：",
         3,
         true,
         0},
        {"create errno as the text 0", {{"create", body(R"({"errno":"0"})")}}, "", 3, true, 0},
        {"connection dropped on the second block",
         {{"drop_block", 1}},
         n + "上传失败！详细信息：…",
         2,
         false,
         1},
    };
    // 9 MiB make three blocks of 4, 4 and 1 MiB, so a case that reaches create has sent 3, and a
    // fault in the second block leaves one unsent.
    const QString path = localFile("x.zip", randomBytes(9 * 1048576, 3));
    // The log is not emptied between cases, so the expected number is a running total.
    int logged = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.label);
        drive.setFaults(k.faults);
        // Both counts are taken before the upload, since the drive's record grows through all the
        // cases.
        const qsizetype uploads = requestsOf("upload").size();
        const qsizetype creates = requestsOf("create").size();
        QStringList list = {QString(), path, "16.1.zip"};
        const QString answer = UploadToCloudDrive(c, list, DeliverMode);
        // The end of a dropped connection's text is left open: the mark is cut off and the rest
        // compared as a prefix. All other texts must match whole.
        if (k.result.endsWith("…"))
            EXPECT_TRUE(answer.startsWith(k.result.chopped(1))) << answer.toStdString();
        else
            EXPECT_EQ(answer, k.result);
        EXPECT_EQ(requestsOf("upload").size() - uploads, k.blocksSent);
        EXPECT_EQ(requestsOf("create").size() - creates, k.created ? 1 : 0);
        logged += k.logged;
        EXPECT_EQ(program.errorLogText().count("[S_10006] [0_-1_-1] "), logged);
    }
    // Checked after the last case, so that the log already holds the entry of the dropped
    // connection.
    EXPECT_FALSE(program.errorLogText().contains(c.settings.CloudAccessToken));
}

// The age is counted in calendar days, not in hours: from 1 March 23:59:59 to 29 March 00:00:01
// only 27 days and 2 seconds pass, yet the dates lie 28 days apart and the token is renewed. A
// date that cannot be read is logged, and the upload goes on with the token held.
TEST_F(CloudDriveDeliveryTest, TheTokenIsRenewedFrom28DaysOnByDate)
{
    struct Case {
        const char *label;
        QString issued;
        QDateTime now;
        int tokenRequests;
        int logged;
    };
    const Case cases[] = {
        {"day 27", "2024-03-01 23:59:59", QDateTime(QDate(2024, 3, 28), QTime(23, 0)), 0, 0},
        {"day 28", "2024-03-01 23:59:59", QDateTime(QDate(2024, 3, 29), QTime(0, 0, 1)), 1, 0},
        {"a date alone", "2024-03-01", QDateTime(QDate(2024, 3, 29), QTime(0, 0, 1)), 1, 0},
        {"not a date", "soon", QDateTime(QDate(2024, 3, 29), QTime(0, 0, 1)), 0, 1},
    };
    const QString path = localFile("x.zip", "abc");
    // The context is handed from case to case, so a token renewed in one is the token the next
    // starts with.
    CloudDriveContext held = contextWithToken();
    for (const Case &k : cases) {
        SCOPED_TRACE(k.label);
        CloudDriveContext c = held;
        c.settings.CloudTokenTime = k.issued;
        SetFixedNow(k.now);
        const qsizetype before = requestsOf("token").size();
        QStringList list = {QString(), path, "16.1.zip"};
        EXPECT_EQ(UploadToCloudDrive(c, list, DeliverMode), QString());
        EXPECT_EQ(requestsOf("token").size() - before, k.tokenRequests);
        if (k.tokenRequests)
            EXPECT_EQ(requestsOf("token").last()["query"].toObject()["grant_type"].toString(),
                      "refresh_token");
        // This is the count of the whole log, not of the case. It holds because only the last case
        // logs; a case added after it would have to count that entry as well.
        EXPECT_EQ(program.errorLogText().count("[S_10004] [0_-1_-1] "), k.logged);
        SetFixedNow(QDateTime());
        held = c;
    }
    // No access token: the code is exchanged, whatever the date says; no refresh follows.
    drive.setFaults({});
    // A second drive has an empty record, so the grants found below belong to this upload alone.
    LocalCloudDrive fresh;
    CloudDriveContext c = context();
    c.endpoints = {fresh.url(), fresh.url(), fresh.url()};
    // By this date a renewal is long due, so a refresh following the exchange would show up as a
    // second grant.
    c.settings.CloudTokenTime = "2000-01-01 00:00:00";
    QStringList list = {QString(), path, "16.1.zip"};
    EXPECT_EQ(UploadToCloudDrive(c, list, DeliverMode), QString());
    QStringList grants;
    for (const QJsonObject &r : fresh.requests())
        if (r["path"].toString() == "/oauth/2.0/token")
            grants << r["query"].toObject()["grant_type"].toString();
    EXPECT_EQ(grants, QStringList{"authorization_code"});
}

// The refusals come before the files are looked at: the listed path does not exist, yet the
// answers speak of the code or the keys, in both modes.
TEST_F(CloudDriveDeliveryTest, NothingIsRequestedWithoutACodeOrTheApplicationKeys)
{
    CloudDriveContext c = contextWithToken();
    // Counted after the context is made, so that requests made for its token do not disturb the
    // comparison at the end.
    const qsizetype before = drive.requests().size();
    const QStringList original = {QString(), "/nowhere/x.zip", "16.1.zip"};
    QStringList list = original;
    // The access token is still held here, and the empty code alone is enough for the refusal.
    c.settings.CloudAuthCode.clear();
    EXPECT_EQ(UploadToCloudDrive(c, list, VerifyMode), "授权码为空，请重新输入！");
    c = context();
    c.settings.CloudAccessToken.clear();
    c.app = DefaultCloudAppIdentifiers();
    EXPECT_EQ(UploadToCloudDrive(c, list, VerifyMode), CloudAppKeysMissingText);
    c.app.ApiKey.clear();
    EXPECT_EQ(UploadToCloudDrive(c, list, DeliverMode), CloudAppKeysMissingText);
    EXPECT_EQ(drive.requests().size(), before);
    // A refused verification leaves the caller's list as it was and, as the next check shows,
    // writes no verification file.
    EXPECT_EQ(list, original);
    EXPECT_FALSE(QFile::exists(AppPath(CloudVerificationFileName)));
}

TEST_F(CloudDriveDeliveryTest, AnswersThatEchoTheRequestAreShownAndLoggedWithoutItsSecrets)
{
    // The code holds characters that percent-encoding changes, so its plain and its encoded form
    // differ and both have to be blanked.
    const QString code = QStringLiteral("c0de+/秘 密=1");
    struct Case {
        const char *label;
        bool withToken;
        QJsonObject faults;
        QString prefix;
    };
    const Case cases[] = {
        {"token request", false, {{"token", body("bad request: {query}")}}, "获取Token失败"},
        {"precreate", true, {{"precreate", body("bad request: {query}")}}, "序号1：预上传失败"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.label);
        // The faults are cleared before the context is made, because a token fault left from the
        // case before could spoil the token this one needs.
        drive.setFaults({});
        CloudDriveContext c = k.withToken ? contextWithToken() : context();
        c.settings.CloudAuthCode = code;
        const QStringList secrets = {code, QUrl::toPercentEncoding(code),
                                     LocalCloudDrive::secretKey(), c.settings.CloudAccessToken};
        drive.setFaults(k.faults);
        QStringList list = {QString(), localFile("x.zip", "abc"), "16.1.zip"};
        const QString answer = UploadToCloudDrive(c, list, DeliverMode);
        EXPECT_TRUE(answer.contains(k.prefix)) << answer.toStdString();
        // The echo must really have reached the answer, otherwise the absence of the secrets would
        // prove nothing.
        EXPECT_TRUE(answer.contains("bad request: ")) << answer.toStdString();
        for (const QString &secret : secrets) {
            // An empty string is contained in every text, so a context without a token would fail
            // the checks below.
            if (secret.isEmpty())
                continue;
            EXPECT_FALSE(answer.contains(secret)) << answer.toStdString();
            EXPECT_FALSE(program.errorLogText().contains(secret));
        }
    }
}

// Each file takes three entries of the list, and the number in the answer is the position of its
// first entry counted from 1: the files here are 1, 4 and 7, and only 4 exists.
TEST_F(CloudDriveDeliveryTest, MissingFilesAreNamedByNumberAndTheOthersDelivered)
{
    CloudDriveContext c = contextWithToken();
    const QString present = localFile("b.zip", "bbb");
    QStringList list = {QString(),  "/nowhere/a.zip", "16.1.zip",       QString(), present,
                        "16.1.zip", QString(),        "/nowhere/c.zip", "16.1.zip"};
    EXPECT_EQ(UploadToCloudDrive(c, list, DeliverMode),
              "序号1：上传图文失败！原始图文不存在！序号7：上传图文失败！原始图文不存在！");
    EXPECT_EQ(fileBytes(drive.driveFile("/apps/Quorvane助理/b.zip")), QByteArray("bbb"));
    QStringList empty;
    EXPECT_EQ(UploadToCloudDrive(c, empty, DeliverMode), QString());
}

// The blocks are the archive cut up, so their folder is the user's alone whatever the umask:
// made so, or narrowed when an older version left it wider.
using PrivateFoldersOfCloudDelivery = CloudDriveDeliveryTest;
TEST_F(PrivateFoldersOfCloudDelivery, BlocksLieInAFolderOfTheUsersAloneWhateverTheUmask)
{
    CloudDriveContext c = contextWithToken();
    const QString blocks = program.file("B_N_BlockList");
    // One byte over 4 MiB gives a second block, so that T_BlockList1, whose mode is checked below,
    // is written.
    const QByteArray bytes = randomBytes(4 * 1048576 + 1, 9);
    // With a mask of 0 nothing is taken from the modes asked for, so 0700 and 0600 can only come
    // from the delivery itself.
    ScopedUmask umask(0);
    for (const bool leftWide : {false, true}) {
        SCOPED_TRACE(leftWide);
        QDir(blocks).removeRecursively();
        if (leftWide)
            ASSERT_TRUE(QDir().mkpath(blocks)); // 0777 under this umask
        QStringList list = {QString(), localFile("a.zip", bytes), "16.1.zip"};
        EXPECT_EQ(UploadToCloudDrive(c, list, DeliverMode), QString());
        EXPECT_EQ(fileBytes(drive.driveFile("/apps/Quorvane助理/a.zip")), bytes);
        EXPECT_EQ(ModeOf(blocks), 0700);
        EXPECT_EQ(ModeOf(blocks + "/T_BlockList1"), 0600);
    }
    // A folder that cannot be had, the name and the user's own beside it taken by files, fails
    // the file with the reason; nothing is requested.
    QDir(blocks).removeRecursively();
    // The second choice of folder is the first name with a dash and the effective user number, as
    // in B_N_BlockList-1000.
    const QString own = blocks + "-" + QString::number(::geteuid());
    for (const QString &name : {blocks, own}) {
        QFile inTheWay(name);
        ASSERT_TRUE(inTheWay.open(QIODevice::WriteOnly));
    }
    const qsizetype precreates = requestsOf("precreate").size();
    QStringList list = {QString(), localFile("b.zip", "bbb"), "16.1.zip"};
    // The reason names the second folder, the last one tried.
    EXPECT_EQ(UploadToCloudDrive(c, list, DeliverMode),
              "序号1：上传失败！详细信息：无法创建目录：" + own + "（不是文件夹）");
    EXPECT_EQ(requestsOf("precreate").size(), precreates);
}

// This goes through the data module instead of a context built by hand: addresses from config.ini,
// keys and settings from the module, and the new token written back to its settings.
TEST_F(CloudDriveDeliveryTest, VerificationOnTheDataModuleSpendsTheCodeEachTime)
{
    IniFile ini(program.file("config.ini"));
    for (const char *key : {"B_N_oauth_url", "B_N_api_url", "B_N_upload_url"})
        ini.writeString("Baidu_NetDisk_Cfg", key, drive.url());
    TheDataModule->CloudApiKey = LocalCloudDrive::apiKey();
    TheDataModule->CloudSecretKey = LocalCloudDrive::secretKey();
    // The old token is dated now, so its age gives no cause for renewal; that it is replaced all
    // the same comes from the verification.
    TheDataModule->updateBackupSettings([](BackupSettings &s) {
        s.CloudAuthCode = LocalCloudDrive::code();
        s.CloudFolder = "备份";
        s.CloudAccessToken = "stale-token";
        s.CloudTokenTime = Now().toString("yyyy-MM-dd HH:mm:ss");
    });
    SetCompanyName("示例公司");
    EXPECT_EQ(DeliverToCloudDrive(VerifyMode), QString());
    const QString local = AppPath(CloudVerificationFileName);
    // The verification puts its own file into the module's list, with an empty first entry.
    EXPECT_EQ(TheDataModule->DeliveryFileList, QStringList({QString(), local}));
    EXPECT_EQ(fileBytes(drive.driveFile("/apps/Quorvane助理/备份/" + CloudVerificationFileName)),
              fileBytes(local));
    EXPECT_TRUE(fileBytes(local).startsWith(QStringLiteral("示例公司，您好：\r\n").toUtf8()));
    const BackupSettings after = TheDataModule->backupSettings();
    EXPECT_TRUE(after.CloudAccessToken.startsWith("AT"));
    // The upload must carry the token just obtained; the single request shows that the code was
    // exchanged once, with no refresh after it.
    ASSERT_EQ(requestsOf("token").size(), 1);
    EXPECT_EQ(requestsOf("precreate").last()["query"].toObject()["access_token"].toString(),
              after.CloudAccessToken);

    // A delivery uses the token now held; a second verification spends the code again, which
    // the platform has already taken.
    QFile::remove(drive.driveFile("/apps/Quorvane助理/备份/" + CloudVerificationFileName));
    EXPECT_EQ(DeliverToCloudDrive(DeliverMode), QString());
    // The count is unchanged, so the delivery made no token request.
    EXPECT_EQ(requestsOf("token").size(), 1);
    EXPECT_EQ(DeliverToCloudDrive(VerifyMode),
              "获取Token失败！详细信息：invalid_grant[authorization code is invalid or expired]");
    // The company name is shared by the whole process and would otherwise reach the tests that
    // follow.
    SetCompanyName(QString());
}

} // namespace
