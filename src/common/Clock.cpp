#include "common/Clock.h"

#include <QMutex>
#include <QMutexLocker>

namespace
{

QMutex clockMutex;
QDateTime fixedNow;

// The local time of one second of the real clock, with its texts once they were asked for. The
// date and the texts to the second change only from one whole second to the next (midnight, a
// change of the offset), so that they are worked out once a second.
struct SecondReading {
    qint64 second = -1;
    QDateTime local;
    StampTexts texts;
};
SecondReading reading;

const QString DayFormat = QStringLiteral("yyyy-MM-dd");
const QString TimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// The reading of the current second, from one reading of the clock. Called under clockMutex.
SecondReading &thisSecond()
{
    const qint64 msecs = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = msecs >= 0 ? msecs / 1000 : (msecs - 999) / 1000;
    if (second != reading.second) {
        reading.local = QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime);
        reading.texts = {};
        reading.second = second;
    }
    return reading;
}

StampTexts textsOf(const QDateTime &time)
{
    return {time.toString(DayFormat), time.toString(TimeFormat)};
}

} // namespace

QDateTime Now()
{
    QMutexLocker lock(&clockMutex);
    return fixedNow.isValid() ? fixedNow : QDateTime::currentDateTime();
}

QDate Today()
{
    QMutexLocker lock(&clockMutex);
    return fixedNow.isValid() ? fixedNow.date() : thisSecond().local.date();
}

StampTexts NowStampTexts()
{
    QMutexLocker lock(&clockMutex);
    if (fixedNow.isValid())
        return textsOf(fixedNow);
    SecondReading &now = thisSecond();
    if (now.texts.time.isEmpty())
        now.texts = textsOf(now.local);
    return now.texts;
}

void SetFixedNow(const QDateTime &fixed)
{
    QMutexLocker lock(&clockMutex);
    fixedNow = fixed;
}
