// The cloud drive's access token against the local stand-in of the open platform.

#include "backup/delivery/CloudDriveToken.h"
#include "common/IniFile.h"
#include "common/SecretProtector.h"

#include "CloudDriveFixture.h"
#include "UnwritableSettings.h"

namespace
{

using CloudDriveTokenTest = CloudDriveTest;

// Exercises RequestCloudDriveToken from the first exchange of the code, through the refresh, to
// answers and settings files that make it fail. A test builds a CloudDriveContext, calls the
// function with a mode (0 sends the authorisation code, another value the refresh token) and reads
// the outcome in several places: the returned text, empty on success; the tokens in c.settings;
// config.ini; and the error log. The text and the tokens are separate results: when the settings
// file cannot be written, the call reports a failure and still leaves the new tokens in the
// context.
TEST_F(CloudDriveTokenTest, TheCodeIsExchangedOnceAndTheTokensStoredProtected)
{
    SetFixedNow(QDateTime(QDate(2026, 3, 14), QTime(9, 30, 5)));
    CloudDriveContext c = context();
    ASSERT_EQ(RequestCloudDriveToken(c, 0), QString());
    const QList<QJsonObject> tokens = requestsOf("token");
    ASSERT_EQ(tokens.size(), 1);
    // Compared as one raw string, so the order of the parameters is fixed along with their values.
    EXPECT_EQ(
        tokens[0]["raw_query"].toString(),
        "grant_type=authorization_code&code=good-code&client_id=" + LocalCloudDrive::apiKey() +
            "&client_secret=" + LocalCloudDrive::secretKey() + "&redirect_uri=oob");
    EXPECT_TRUE(c.settings.CloudAccessToken.startsWith("AT"));
    EXPECT_TRUE(c.settings.CloudRefreshToken.startsWith("RT"));
    EXPECT_EQ(c.settings.CloudTokenExpiresIn, 2592000);
    EXPECT_EQ(c.settings.CloudTokenTime, "2026-03-14 09:30:05");

    const IniFile ini(c.iniPath);
    // Read through IniFile, which shows the text as it stands in the file; ReadBackupSettingsFile
    // below must give the plain tokens back from it.
    EXPECT_TRUE(IsProtectedSecret(ini.readString("Baidu_NetDisk_Cfg", "B_N_access_token")));
    EXPECT_TRUE(IsProtectedSecret(ini.readString("Baidu_NetDisk_Cfg", "B_N_refresh_token")));
    EXPECT_EQ(ini.readString("Baidu_NetDisk_Cfg", "B_N_expires_in"), "2592000");
    BackupSettings read;
    ReadBackupSettingsFile(c.iniPath, read);
    EXPECT_EQ(read.CloudAccessToken, c.settings.CloudAccessToken);
    EXPECT_EQ(read.CloudRefreshToken, c.settings.CloudRefreshToken);
    EXPECT_EQ(read.CloudTokenTime, "2026-03-14 09:30:05");

    // The code is spent: a second exchange is refused by the platform, nothing changes.
    const CloudDriveContext before = c;
    EXPECT_EQ(RequestCloudDriveToken(c, 0),
              "获取Token失败！详细信息：invalid_grant[authorization code is invalid or expired]");
    EXPECT_EQ(c.settings.CloudAccessToken, before.settings.CloudAccessToken);
    // A refusal worded by the platform is returned to the caller and leaves no line in the error
    // log.
    EXPECT_TRUE(program.errorLogText().isEmpty());
}

TEST_F(CloudDriveTokenTest, TheRefreshFormRenewsBothTokens)
{
    CloudDriveContext c = contextWithToken();
    // Copied before the call, which overwrites both tokens in c.settings; the query expected below
    // has to carry the old refresh token.
    const QString oldRefresh = c.settings.CloudRefreshToken;
    const QString oldAccess = c.settings.CloudAccessToken;
    EXPECT_EQ(RequestCloudDriveToken(c, 7), QString()); // any mode but 0 refreshes
    EXPECT_EQ(requestsOf("token").last()["raw_query"].toString(),
              "grant_type=refresh_token&refresh_token=" + oldRefresh + "&client_id=" +
                  LocalCloudDrive::apiKey() + "&client_secret=" + LocalCloudDrive::secretKey());
    EXPECT_NE(c.settings.CloudAccessToken, oldAccess);
    EXPECT_NE(c.settings.CloudRefreshToken, oldRefresh);
}

TEST_F(CloudDriveTokenTest, TheAnswerBodyDecides)
{
    struct Case {
        const char *answer;
        QString result; // a text ending in "…" is a prefix
        // Checked twice for each row: the access token in memory and the token's date in
        // config.ini.
        bool stored;
        bool logged;
    };
    const QString failed = "获取Token失败！详细信息：";
    // The token decides before the error field: A1 is stored although "error" is present. Its
    // lifetime may come as the string "3600", but 3.5, 4294967296 (2 to the power of 32) and a
    // missing refresh token are failures that get logged. An error without its description is
    // logged too, while bodies with neither a token nor an error are handed back whole.
    const Case cases[] = {
        {R"({"access_token":"","refresh_token":"r","expires_in":1})", "获取Token失败！Token为空！",
         false, false},
        {R"({"access_token":"A1","error":"x","refresh_token":"R1","expires_in":"3600"})", "", true,
         false},
        {R"({"access_token":"A2","refresh_token":"R2","expires_in":3.5})", failed + "…", false,
         true},
        {R"({"access_token":"A3","refresh_token":"R3","expires_in":4294967296})", failed + "…",
         false, true},
        {R"({"access_token":"A4","expires_in":3600})", failed + "…", false, true},
        {R"({"error":"invalid_client","error_description":"unknown"})",
         failed + "invalid_client[unknown]", false, false},
        {R"({"error":"invalid_client"})", failed + "…", false, true},
        {"{}", failed + "{}", false, false},
        {"<html>bad gateway</html>", failed + "<html>bad gateway</html>", false, false},
        {"[1,2]", failed + "[1,2]", false, false},
    };
    // A running total, because the error log keeps its lines from row to row: it reaches 1 at A2,
    // 2 at A3, 3 at A4, 4 at the error without a description, and stays 4 to the end.
    int logged = 0;
    for (const Case &k : cases) {
        SCOPED_TRACE(k.answer);
        drive.setFaults({{"token", body(k.answer)}});
        CloudDriveContext c = context();
        const QString answer = RequestCloudDriveToken(c, 0);
        // The mark is one QChar, so chopped(1) leaves the bare prefix, and the wording after it
        // stays free.
        if (k.result.endsWith("…"))
            EXPECT_TRUE(answer.startsWith(k.result.chopped(1))) << answer.toStdString();
        else
            EXPECT_EQ(answer, k.result);
        EXPECT_EQ(!c.settings.CloudAccessToken.isEmpty(), k.stored);
        // A date key that is present but empty counts as not stored.
        EXPECT_EQ(
            IniFile(c.iniPath).hasKey("Baidu_NetDisk_Cfg", "B_N_date_token") &&
                !IniFile(c.iniPath).readString("Baidu_NetDisk_Cfg", "B_N_date_token").isEmpty(),
            k.stored);
        logged += k.logged ? 1 : 0;
        EXPECT_EQ(program.errorLogText().count("[S_10003] [0_-1_-1] "), logged);
        // Otherwise the date written by the A1 row would still be there when the A2 row checks
        // that nothing was stored.
        IniFile(c.iniPath).removeKey("Baidu_NetDisk_Cfg", "B_N_date_token");
    }
}

TEST_F(CloudDriveTokenTest, NoAnswerIsLoggedOnceWithoutTheKeys)
{
    CloudDriveContext c = context();
    c.endpoints.oauth = QStringLiteral("http://127.0.0.1:%1").arg(ClosedLocalPort());
    EXPECT_EQ(RequestCloudDriveToken(c, 0), "获取Token失败！详细信息：");
    // Plain HTTP goes to this machine only: the key would travel in clear.
    c.endpoints.oauth = QStringLiteral("http://example.com");
    EXPECT_EQ(RequestCloudDriveToken(c, 0), "获取Token失败！详细信息：");
    const QString log = program.errorLogText();
    // One line for each of the two calls: the closed port and the plain HTTP address are logged
    // under the same code, while the returned text carries no detail.
    EXPECT_EQ(log.count("[S_10002] [0_-1_-1] "), 2);
    EXPECT_TRUE(log.contains("https")) << log.toStdString();
    // The request's query holds the key, the secret and the code, so a log line quoting the full
    // address would give them away.
    EXPECT_FALSE(log.contains(LocalCloudDrive::secretKey()));
    EXPECT_FALSE(log.contains(LocalCloudDrive::apiKey()));
    EXPECT_FALSE(log.contains(LocalCloudDrive::code()));
}

TEST_F(CloudDriveTokenTest, AReadOnlySettingsFileFailsButTheTokensAreHeld)
{
    CloudDriveContext c = context();
    QFile::setPermissions(c.iniPath, QFileDevice::ReadOwner);
    const QString answer = RequestCloudDriveToken(c, 0);
    // Given back before the checks, so that the file is writable again whatever they find.
    QFile::setPermissions(c.iniPath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_TRUE(answer.startsWith("获取Token失败！详细信息：")) << answer.toStdString();
    EXPECT_FALSE(c.settings.CloudAccessToken.isEmpty());
    const QString log = program.errorLogText();
    // A failed write is logged under the same code as an unusable answer body in
    // TheAnswerBodyDecides.
    EXPECT_EQ(log.count("[S_10003] [0_-1_-1] "), 1);
    EXPECT_FALSE(log.contains(c.settings.CloudAccessToken));
}

// A token the platform gave that config.ini cannot take (links in a loop, a link into a folder
// that may not be written): the answer names the file and the reason; the token is held for the
// run.
using SettingWriteFailuresCloudToken = CloudDriveTest;

TEST_F(SettingWriteFailuresCloudToken, TheAnswerNamesTheFileAndTheReason)
{
    CloudDriveContext c = context();
    int mode = 0; // the code first, then the refresh token held from it
    for (const UnwritableKind kind :
         {UnwritableKind::LinkLoop, UnwritableKind::FolderNotWritable}) {
        SCOPED_TRACE(UnwritableSettings::name(kind));
        UnwritableSettings unwritable(c.iniPath, kind);
        ASSERT_TRUE(unwritable.ready());
        // On the second pass a token is already held from the first, so a non-empty one would
        // prove nothing; the comparison with this copy shows that the call brought a new one.
        const QString heldBefore = c.settings.CloudAccessToken;
        EXPECT_EQ(RequestCloudDriveToken(c, mode++),
                  "获取Token失败！详细信息：" + unwritable.failureText());
        EXPECT_FALSE(c.settings.CloudAccessToken.isEmpty());
        EXPECT_NE(c.settings.CloudAccessToken, heldBefore);
    }
}

} // namespace
