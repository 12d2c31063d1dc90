#pragma once
// A small SNTP client (RFC 4330) for the clock refresh: one request over UDP, the clock offset
// from the reply, and the system clock set to the corrected time.

#include <QDateTime>
#include <QString>

#include <functional>
#include <optional>

// The offset of the server's clock against the local clock in milliseconds, or nothing when no
// usable reply came within timeoutMs (no name, no route, no reply, a reply that is not a
// synchronised server's answer to this request). Blocks the calling thread; never throws.
std::optional<qint64> QuerySntpOffset(const QString &host, quint16 port, int timeoutMs);

// Sets the system clock to a time; false when the clock was not set (for instance for lack of
// the privilege to change it). Tests replace it so that no test touches the real clock.
using SystemClockSetter = std::function<bool(const QDateTime &time)>;
void SetSystemClockSetter(SystemClockSetter setter);
bool SetSystemClock(const QDateTime &time);

// The clock refresh: asks TimeServerHost:TimeServerPort (10 s for the reply) and sets the
// clock. Answers "刷新成功！" only when the clock was really set, otherwise "刷新失败！". A reply
// with a zero or inconsistent time, or one that would set the clock before the program's build
// date, is refused.
QString SyncClockBySntp(int timeoutMs = 10000);

// The start (00:00 UTC) of the day this program was built.
QDateTime ProgramBuildDate();

// NTP timestamps (seconds since 1900 in the upper 32 bits, fractions in the lower 32). A
// timestamp whose top bit is clear lies in era 1 (from 2036-02-07 06:28:16 UTC on).
quint64 NtpTimestampFromMsecs(qint64 unixMsecs);
qint64 MsecsFromNtpTimestamp(quint64 ntp);
