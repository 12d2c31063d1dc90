/*
 * Runs the SNTP client against servers on the loopback address and checks both its answer text and
 * the time it hands to the clock setter. The fixture swaps that setter for a recorder, so the
 * machine's own clock stays untouched and setTimes shows what would have been set. A test starts a
 * LocalSntpServer, prepares its reply, puts its port into TimeServerPort and only then calls
 * SyncClockBySntp. The conversions to and from NTP stamps are also checked alone, without a
 * server.
 */
#include "LocalServers.h"

#include "app/SntpClient.h"
#include "common/Globals.h"

#include <QElapsedTimer>

#include <functional>

#include <gtest/gtest.h>

namespace
{

class SntpClientTest : public ::testing::Test
{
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
        // The setter's lambda holds this fixture's address, so it must go before the fixture does;
        // host and port are globals that would otherwise carry over into later tests.
        SetSystemClockSetter({});
        TimeServerHost = "ntp.aliyun.com";
        TimeServerPort = 123;
    }
    // The refresh sets the clock once, to the server's time plus half the round trip: between
    // that time and it plus the whole exchange, however long the exchange took (a millisecond
    // less for the fractions of the stamps).
    void expectClockSetTo(const QDateTime &serverTime)
    {
        // Both readings come from the real clock, which the recorder never moves, so their
        // difference is the true length of the exchange.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        EXPECT_EQ(SyncClockBySntp(), "刷新成功！");
        const qint64 exchange = QDateTime::currentMSecsSinceEpoch() - before;
        ASSERT_EQ(setTimes.size(), 1);
        // With a server time of 10:00:00.000 and an exchange of 8 ms, a set time from 09:59:59.999
        // to 10:00:00.008 passes.
        const qint64 ahead = serverTime.msecsTo(setTimes[0]);
        EXPECT_GE(ahead, -1);
        EXPECT_LE(ahead, exchange);
    }
    QList<QDateTime> setTimes;
    bool clockSettable = true;
};

TEST_F(SntpClientTest, TimestampsRoundTrip)
{
    const qint64 ms =
        QDateTime(QDate(2026, 3, 5), QTime(8, 30, 15, 250), Qt::UTC).toMSecsSinceEpoch();
    EXPECT_EQ(MsecsFromNtpTimestamp(NtpTimestampFromMsecs(ms)), ms);
    // The upper 32 bits count seconds from 1900, and 1970 begins 25567 days later: 25567 * 86400 =
    // 2208988800.
    EXPECT_EQ(NtpTimestampFromMsecs(0) >> 32, 2208988800ULL);
}

TEST_F(SntpClientTest, SetsTheClockToTheServersTime)
{
    LocalSntpServer server;
    const QDateTime serverTime = QDateTime::currentDateTimeUtc().addSecs(3600);
    server.setServerTime(serverTime);
    TimeServerPort = server.port();
    expectClockSetTo(serverTime);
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
        // Only the unsettable clock gets as far as the setter, which records the time before it
        // refuses; the other two replies are turned down earlier.
        EXPECT_EQ(setTimes.size(), c.settable ? 0 : 1);
    }
}

TEST_F(SntpClientTest, TimestampsOfEraOneAreReadAfter2036)
{
    const QDateTime eraStart(QDate(2036, 2, 7), QTime(6, 28, 16), Qt::UTC);
    // The seconds field wraps after 2^32 seconds, at 2036-02-07 06:28:16, so a stamp of 0 is that
    // moment and not 1900.
    EXPECT_EQ(MsecsFromNtpTimestamp(0), eraStart.toMSecsSinceEpoch());
    const qint64 later = QDateTime(QDate(2040, 6, 1), QTime(12, 0), Qt::UTC).toMSecsSinceEpoch();
    EXPECT_EQ(MsecsFromNtpTimestamp(NtpTimestampFromMsecs(later)), later);
    // One second before the wrap the field is at its largest, 4294967295, and must still be read
    // in the old era.
    const qint64 lastOfEraZero = eraStart.toMSecsSinceEpoch() - 1000;
    EXPECT_EQ(MsecsFromNtpTimestamp(NtpTimestampFromMsecs(lastOfEraZero)), lastOfEraZero);
}

TEST_F(SntpClientTest, ServerInEraOneSetsTheClockAfter2036)
{
    LocalSntpServer server;
    const QDateTime serverTime(QDate(2037, 3, 1), QTime(8, 0), Qt::UTC);
    server.setServerTime(serverTime);
    TimeServerPort = server.port();
    expectClockSetTo(serverTime);
}

void putStamp(QByteArray &reply, int at, quint64 stamp)
{
    // Fills from the last byte back, giving network order: a stamp of 0x0102 puts 02 at at + 7 and
    // 01 at at + 6.
    for (int i = 7; i >= 0; --i, stamp >>= 8)
        reply[at + i] = char(stamp & 0xFF);
}

quint64 stampOf(const QDateTime &time)
{
    return NtpTimestampFromMsecs(time.toMSecsSinceEpoch());
}

TEST_F(SntpClientTest, AbsurdRepliesAreRefused)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    struct Case {
        const char *name;
        std::function<void(QByteArray &)> edit;
    };
    const Case cases[] = {
        {"receive time of 0", [](QByteArray &r) { putStamp(r, 32, 0); }},
        {"transmit time of 0", [](QByteArray &r) { putStamp(r, 40, 0); }},
        {"leap indicator 3", [](QByteArray &r) { r[0] = char(0xE4); }},
        {"stratum 0", [](QByteArray &r) { r[1] = 0; }},
        {"stratum 16", [](QByteArray &r) { r[1] = 16; }},
        {"sent before it was received",
         [now](QByteArray &r) { putStamp(r, 32, stampOf(now.addSecs(30))); }},
        {"a time before the build date",
         [](QByteArray &r) {
             // Both stamps move together, so their order stays right and only their age can cause
             // the refusal.
             const quint64 old = stampOf(QDateTime(QDate(1990, 1, 1), QTime(0, 0), Qt::UTC));
             putStamp(r, 32, old);
             putStamp(r, 40, old);
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LocalSntpServer server;
        server.setServerTime(now);
        server.setReplyEditor(c.edit);
        TimeServerPort = server.port();
        setTimes.clear();
        EXPECT_EQ(SyncClockBySntp(800), "刷新失败！");
        // The request did reach the server, so the failure comes from judging its reply.
        EXPECT_EQ(server.requestCount(), 1);
        EXPECT_TRUE(setTimes.isEmpty());
    }
}

TEST_F(SntpClientTest, SilentServerTimesOut)
{
    LocalSntpServer server(LocalSntpServer::Mode::Silent);
    TimeServerPort = server.port();
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(SyncClockBySntp(700), "刷新失败！");
    EXPECT_GE(clock.elapsed(), 650); // it waited for the answer; load only makes that longer
    EXPECT_TRUE(setTimes.isEmpty());
}

} // namespace
