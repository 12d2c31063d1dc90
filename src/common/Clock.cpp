#include "common/Clock.h"

#include <QMutex>
#include <QMutexLocker>

namespace
{
QMutex clockMutex;
QDateTime fixedNow;
// The local date of the last second Today() was asked in.
qint64 todaySecond = -1;
QDate todayDate;
} // namespace

QDateTime Now()
{
    QMutexLocker lock(&clockMutex);
    return fixedNow.isValid() ? fixedNow : QDateTime::currentDateTime();
}

QDate Today()
{
    QMutexLocker lock(&clockMutex);
    if (fixedNow.isValid())
        return fixedNow.date();
    // The local date changes only from one whole second to the next (midnight, a change of the
    // offset): it is worked out once a second, from the same reading as the second.
    const qint64 msecs = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = msecs >= 0 ? msecs / 1000 : (msecs - 999) / 1000;
    if (second != todaySecond) {
        todayDate = QDateTime::fromMSecsSinceEpoch(msecs, Qt::LocalTime).date();
        todaySecond = second;
    }
    return todayDate;
}

void SetFixedNow(const QDateTime &fixed)
{
    QMutexLocker lock(&clockMutex);
    fixedNow = fixed;
}
