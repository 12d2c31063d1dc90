#include "LocalServers.h"

#include "app/SntpClient.h"
#include "common/Globals.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

namespace {

class SntpClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SetSystemClockSetter([this](const QDateTime &time) {
            setTimes << time;
            return clockSettable;
        });
        TimeServerHost = "127.0.0.1";
    }
    void TearDown() override
    {
        SetSystemClockSetter({});
        TimeServerHost = "ntp.aliyun.com";
        TimeServerPort = 123;
    }
    QList<QDateTime> setTimes;
    bool clockSettable = true;
};

TEST_F(SntpClientTest, TimestampsRoundTrip)
{
    const qint64 ms = QDateTime(QDate(2026, 3, 5), QTime(8, 30, 15, 250), Qt::UTC)
                          .toMSecsSinceEpoch();
    EXPECT_EQ(MsecsFromNtpTimestamp(NtpTimestampFromMsecs(ms)), ms);
    EXPECT_EQ(NtpTimestampFromMsecs(0) >> 32, 2208988800ULL);
}

TEST_F(SntpClientTest, SetsTheClockToTheServersTime)
{
    LocalSntpServer server;
    const QDateTime serverTime = QDateTime::currentDateTimeUtc().addSecs(3600);
    server.setServerTime(serverTime);
    TimeServerPort = server.port();
    EXPECT_EQ(SyncClockBySntp(), "刷新成功！");
    ASSERT_EQ(setTimes.size(), 1);
    EXPECT_LT(qAbs(setTimes[0].msecsTo(serverTime)), 2000);
}

TEST_F(SntpClientTest, EveryFailureAnswersRefreshFailed)
{
    struct Case {
        const char *name;
        LocalSntpServer::Mode mode;
        bool settable;
    };
    const Case cases[] = {
        {"clock cannot be set", LocalSntpServer::Mode::Answer, false},
        {"reply to another request", LocalSntpServer::Mode::WrongOrigin, true},
        {"unsynchronised server", LocalSntpServer::Mode::Unsynchronised, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LocalSntpServer server(c.mode);
        TimeServerPort = server.port();
        clockSettable = c.settable;
        setTimes.clear();
        EXPECT_EQ(SyncClockBySntp(1500), "刷新失败！");
        EXPECT_EQ(server.requestCount(), 1);
        EXPECT_EQ(setTimes.size(), c.settable ? 0 : 1);
    }
}

TEST_F(SntpClientTest, SilentServerTimesOut)
{
    LocalSntpServer server(LocalSntpServer::Mode::Silent);
    TimeServerPort = server.port();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(SyncClockBySntp(700), "刷新失败！");
    EXPECT_GE(clock.elapsed(), 650);
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_TRUE(setTimes.isEmpty());
}

} // namespace
