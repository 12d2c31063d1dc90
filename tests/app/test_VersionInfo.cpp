/*
 * Runs FetchVersionInfo() against a local HTTP server and checks its answer, the three update
 * texts in the globals and the error log. The fixture puts serial 14, the server's address and the
 * text "old" into the globals; a test then sets the reply, fetches and compares. A text that is
 * still "old" afterwards was not touched by the fetch. Replies refused for their size or encoding
 * and failed connections are logged, while error pages, empty replies and documents with unusable
 * fields are not.
 */
#include "LocalServers.h"
#include "ProgramFolder.h"

#include "app/VersionInfo.h"
#include "common/Globals.h"

#include <gtest/gtest.h>

namespace
{

class VersionInfoTest : public ::testing::Test
{
  protected:
    // Also called by hand inside loops, so it must stay plain assignment that can run again in the
    // middle of a test.
    void SetUp() override
    {
        // The published version is measured against this serial: 15 is newer, 14 and 13 are not.
        UpdateSerial = 14;
        UpdateInfoUrl = server.url("/down/upload/soft/x86/16.1/c/clt.ini");
        UpdateInfoVersion = "old";
        UpdateInfoTitle = "old";
        UpdateInfoContent = "old";
    }
    ProgramFolder folder;
    LocalHttpServer server;
};

struct DocumentCase {
    const char *name;
    int status;
    const char *body;
    int expected;
    const char *version; // what the three texts hold afterwards
    const char *title;
    const char *content;
};

// Fields are taken over as far as the document gives them, even when the answer is VersionUnknown:
// version 15 and title "t2" without a content leave "15", "t2" and "old". A version may come as a
// number or as text, but "abc" is copied and cannot be compared.
TEST_F(VersionInfoTest, AnswersByThePublishedVersion)
{
    const DocumentCase cases[] = {
        {"newer", 200, R"({"version":15,"title":"2026120101","content":"改进"})", VersionNewer,
         "15", "2026120101", "改进"},
        {"same", 200, R"({"version":14,"title":"t","content":"c"})", VersionNotNewer, "14", "t",
         "c"},
        {"older", 200, R"({"version":13,"title":"t","content":"c"})", VersionNotNewer, "13", "t",
         "c"},
        {"version as text", 200, R"({"title":"t","version":"15","content":"c","x":1})",
         VersionNewer, "15", "t", "c"},
        {"error page with the word", 404, "<html>no version here</html>", VersionUnknown, "old",
         "old", "old"},
        {"error page without the word", 404, "<html>not found</html>", VersionUnknown, "old", "old",
         "old"},
        {"no content", 200, R"({"version":15,"title":"t2"})", VersionUnknown, "15", "t2", "old"},
        {"version not a number", 200, R"({"version":"abc","title":"t","content":"c"})",
         VersionUnknown, "abc", "t", "c"},
        {"empty answer", 200, "", VersionUnknown, "old", "old", "old"},
    };
    for (const DocumentCase &c : cases) {
        SCOPED_TRACE(c.name);
        // Puts the texts back to "old"; otherwise a case that must leave them alone would find
        // those of the case before.
        SetUp();
        server.answer(c.status, QByteArray(c.body));
        EXPECT_EQ(FetchVersionInfo(), c.expected);
        EXPECT_EQ(UpdateInfoVersion, QString::fromUtf8(c.version));
        EXPECT_EQ(UpdateInfoTitle, QString::fromUtf8(c.title));
        EXPECT_EQ(UpdateInfoContent, QString::fromUtf8(c.content));
    }
    EXPECT_TRUE(folder.errorLogText().isEmpty()) << folder.errorLogText().toStdString();
}

// The first content alone is 100 * 1024 = 102400 bytes, over the cap of 65536, yet the JSON is
// valid: a fetch without the cap would answer VersionNewer.
TEST_F(VersionInfoTest, ReplyPastTheCapFailsTheFetch)
{
    // A well-formed document that only its size gives away, then a reply that never ends.
    const QByteArray large =
        R"({"version":15,"title":"t","content":")" + QByteArray(100 * 1024, 'x') + R"("})";
    server.answer(200, large);
    EXPECT_EQ(FetchVersionInfo(), VersionUnknown);
    EXPECT_EQ(UpdateInfoVersion, "old");

    // The cap has to act while bytes still arrive, since a size check after the end of the reply
    // would never be reached.
    server.answerEndlessly(R"({"version":15,"title":"t","content":")");
    EXPECT_EQ(FetchVersionInfo(), VersionUnknown);
    EXPECT_EQ(UpdateInfoVersion, "old");
    const QString log = folder.errorLogText();
    // One entry for each of the two replies.
    EXPECT_EQ(log.count("[geturlinfo_10002] [0_-1_-1] 应答超过65536字节\r\n"), 2)
        << log.toStdString();

    // a document just under the cap is still read
    server.answer(200, R"({"version":15,"title":"t","content":")" + QByteArray(60 * 1024, 'x') +
                           R"("})");
    // 60 * 1024 = 61440 bytes and the short JSON around them stay below 65536.
    EXPECT_EQ(FetchVersionInfo(), VersionNewer);
}

// A document that is no valid UTF-8 is a failed fetch, never a newer version with a garbled title.
TEST_F(VersionInfoTest, DocumentThatIsNoUtf8FailsTheFetch)
{
    // "新版" in GBK, and a lone continuation byte.
    for (const QByteArray &title : {QByteArray("\xD0\xC2\xB0\xE6"), QByteArray("ok\x80")}) {
        SetUp();
        server.answer(200, R"({"version":15,"title":")" + title + R"(","content":"c"})");
        EXPECT_EQ(FetchVersionInfo(), VersionUnknown);
        EXPECT_EQ(UpdateInfoVersion, "old");
        EXPECT_EQ(UpdateInfoTitle, "old");
    }
    EXPECT_EQ(
        folder.errorLogText().count("[geturlinfo_10002] [0_-1_-1] 应答不是有效的UTF-8文本\r\n"), 2)
        << folder.errorLogText().toStdString();
}

TEST_F(VersionInfoTest, SendsTheHeadersAndFollowsRedirects)
{
    server.redirectTo("/old/clt.ini", "/down/upload/soft/x86/16.1/c/clt.ini");
    server.answer(200, R"({"version":15,"title":"t","content":"c"})");
    UpdateInfoUrl = server.url("/old/clt.ini");
    EXPECT_EQ(FetchVersionInfo(), VersionNewer);
    const QStringList requests = server.requests();
    // One request for the old address and one for the target of the redirect, in that order.
    ASSERT_EQ(requests.size(), 2);
    EXPECT_TRUE(requests[0].startsWith("GET /old/clt.ini "));
    EXPECT_TRUE(requests[1].startsWith("GET /down/upload/soft/x86/16.1/c/clt.ini "));
    for (const char *header : {"Accept: application/json;", "Accept-Language: zh-CN",
                               "Accept-Charset: UTF-8", "User-Agent: Quorvane-Expense-Client"})
        EXPECT_TRUE(requests[0].contains(QString::fromUtf8(header))) << header;
}

TEST_F(VersionInfoTest, ServerDownLogsOneEntryAndAnswersUnknown)
{
    // The inner block destroys the server before the fetch, which leaves a port number that
    // nothing listens on.
    quint16 closedPort = 0;
    {
        LocalHttpServer gone;
        closedPort = gone.port();
    }
    UpdateInfoUrl = QString("http://127.0.0.1:%1/c/clt.ini").arg(closedPort);
    EXPECT_EQ(FetchVersionInfo(), VersionUnknown);
    EXPECT_EQ(UpdateInfoVersion, "old");
    const QString log = folder.errorLogText();
    EXPECT_EQ(log.count("[geturlinfo_10002] [0_-1_-1] "), 1) << log.toStdString();
    EXPECT_FALSE(log.contains("127.0.0.1")) << "the address is never logged";
}

} // namespace
