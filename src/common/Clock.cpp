#include "common/Clock.h"

#include <QMutex>
#include <QMutexLocker>

namespace
{
QMutex clockMutex;
QDateTime fixedNow;
} // namespace

QDateTime Now()
{
    QMutexLocker lock(&clockMutex);
    return fixedNow.isValid() ? fixedNow : QDateTime::currentDateTime();
}

QDate Today()
{
    return Now().date();
}

void SetFixedNow(const QDateTime &fixed)
{
    QMutexLocker lock(&clockMutex);
    fixedNow = fixed;
}
