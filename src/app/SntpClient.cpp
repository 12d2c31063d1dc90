#include "app/SntpClient.h"

#include "common/Globals.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QMutex>
#include <QMutexLocker>
#include <QUdpSocket>

#include <ctime>

namespace
{

constexpr qint64 NtpUnixDeltaSecs = 2208988800LL; // 1900-01-01 to 1970-01-01
constexpr int PacketSize = 48;

QMutex setterMutex;
SystemClockSetter clockSetter;

quint64 readTimestamp(const QByteArray &packet, int at)
{
    quint64 v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | quint8(packet.at(at + i));
    return v;
}

void writeTimestamp(QByteArray &packet, int at, quint64 v)
{
    for (int i = 7; i >= 0; --i) {
        packet[at + i] = char(v & 0xFF);
        v >>= 8;
    }
}

std::optional<QHostAddress> resolve(const QString &host)
{
    QHostAddress literal;
    if (literal.setAddress(host))
        return literal;
    const QHostInfo info = QHostInfo::fromName(host);
    for (const QHostAddress &a : info.addresses())
        if (a.protocol() == QAbstractSocket::IPv4Protocol)
            return a;
    if (!info.addresses().isEmpty())
        return info.addresses().constFirst();
    return std::nullopt;
}

// A reply answers our request when it comes from a synchronised server (mode 4, no alarm,
// stratum 1 to 15), echoes our transmit time and carries receive and transmit times of its own,
// the transmit time not before the receive time.
bool usableReply(const QByteArray &reply, quint64 sentStamp)
{
    if (reply.size() < PacketSize)
        return false;
    const quint8 first = quint8(reply.at(0));
    const int leap = first >> 6;
    const int mode = first & 0x07;
    const int stratum = quint8(reply.at(1));
    const quint64 received = readTimestamp(reply, 32);
    const quint64 transmitted = readTimestamp(reply, 40);
    return mode == 4 && leap != 3 && stratum >= 1 && stratum <= 15 &&
           readTimestamp(reply, 24) == sentStamp && received != 0 && transmitted != 0 &&
           MsecsFromNtpTimestamp(transmitted) >= MsecsFromNtpTimestamp(received);
}

QDateTime buildDateStart()
{
    // __DATE__ is "Mmm dd yyyy", with a blank before a one-digit day.
    const QDate date =
        QDate::fromString(QString::fromLatin1(__DATE__).simplified(), QStringLiteral("MMM d yyyy"));
    return QDateTime(date, QTime(0, 0), Qt::UTC);
}

bool setRealClock(const QDateTime &time)
{
    const qint64 ms = time.toMSecsSinceEpoch();
    timespec ts{};
    ts.tv_sec = time_t(ms / 1000);
    ts.tv_nsec = long(ms % 1000) * 1000000L;
    return clock_settime(CLOCK_REALTIME, &ts) == 0;
}

} // namespace

quint64 NtpTimestampFromMsecs(qint64 unixMsecs)
{
    const quint64 secs = quint64(unixMsecs / 1000 + NtpUnixDeltaSecs);
    const quint64 frac = (quint64(unixMsecs % 1000) << 32) / 1000;
    return (secs << 32) | frac;
}

qint64 MsecsFromNtpTimestamp(quint64 ntp)
{
    // Era 0 runs from 1900 and ends on 2036-02-07; a timestamp whose top bit is clear is read in
    // era 1 from then on, so a server's time keeps working after the seconds wrap round.
    qint64 secs = qint64(ntp >> 32) - NtpUnixDeltaSecs;
    if ((ntp >> 63) == 0)
        secs += qint64(1) << 32;
    const qint64 ms = qint64(((ntp & 0xFFFFFFFFULL) * 1000) >> 32);
    return secs * 1000 + ms;
}

// The offset is measured against the system clock itself, not the program's clock of Now():
// it is the system clock that the refresh corrects.
std::optional<qint64> QuerySntpOffset(const QString &host, quint16 port, int timeoutMs)
{
    try {
        const QDeadlineTimer deadline(timeoutMs);
        const std::optional<QHostAddress> address = resolve(host);
        if (!address)
            return std::nullopt;

        QUdpSocket socket;
        if (!socket.bind(address->protocol() == QAbstractSocket::IPv6Protocol
                             ? QHostAddress(QHostAddress::AnyIPv6)
                             : QHostAddress(QHostAddress::AnyIPv4),
                         0))
            return std::nullopt;

        QByteArray request(PacketSize, '\0');
        request[0] = char(0x23); // no leap warning, version 4, client mode
        const qint64 t1 = QDateTime::currentMSecsSinceEpoch();
        const quint64 sentStamp = NtpTimestampFromMsecs(t1);
        writeTimestamp(request, 40, sentStamp);
        if (socket.writeDatagram(request, *address, port) != PacketSize)
            return std::nullopt;

        while (!deadline.hasExpired()) {
            if (!socket.hasPendingDatagrams() &&
                !socket.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
                return std::nullopt;
            while (socket.hasPendingDatagrams()) {
                QHostAddress from;
                QByteArray reply(int(qMax<qint64>(socket.pendingDatagramSize(), 0)), '\0');
                socket.readDatagram(reply.data(), reply.size(), &from);
                const qint64 t4 = QDateTime::currentMSecsSinceEpoch();
                if (!from.isEqual(*address, QHostAddress::TolerantConversion) ||
                    !usableReply(reply, sentStamp))
                    continue;
                const qint64 t2 = MsecsFromNtpTimestamp(readTimestamp(reply, 32));
                const qint64 t3 = MsecsFromNtpTimestamp(readTimestamp(reply, 40));
                return ((t2 - t1) + (t3 - t4)) / 2;
            }
        }
    } catch (...) {
    }
    return std::nullopt;
}

QDateTime ProgramBuildDate()
{
    static const QDateTime date = buildDateStart();
    return date;
}

void SetSystemClockSetter(SystemClockSetter setter)
{
    QMutexLocker lock(&setterMutex);
    clockSetter = std::move(setter);
}

bool SetSystemClock(const QDateTime &time)
{
    SystemClockSetter setter;
    {
        QMutexLocker lock(&setterMutex);
        setter = clockSetter;
    }
    return setter ? setter(time) : setRealClock(time);
}

QString SyncClockBySntp(int timeoutMs)
{
    QString result = QStringLiteral("刷新失败！");
    try {
        const std::optional<qint64> offset =
            QuerySntpOffset(TimeServerHost, quint16(TimeServerPort), timeoutMs);
        const QDateTime corrected =
            offset ? QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch() + *offset,
                                                    Qt::UTC)
                   : QDateTime();
        // A time before this program was built is no time a server of ours can mean.
        if (offset && corrected >= ProgramBuildDate() && SetSystemClock(corrected))
            result = QStringLiteral("刷新成功！");
    } catch (...) {
    }
    return result;
}
