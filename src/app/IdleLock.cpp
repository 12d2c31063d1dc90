/*
 * Keeps the time of the latest operator input in the whole application and works out from it
 * whether the idle lock is due. The recorder filters the application object's events,
 * IsOperatorInput picks those that count, and touch() stamps the time. IdleLockDue compares a
 * stamp handed in by the caller with a given current time.
 */
#include "app/IdleLock.h"

#include "common/Clock.h"

#include <QCoreApplication>
#include <QEvent>

InputActivityRecorder::InputActivityRecorder(QObject *parent) : QObject(parent)
{
    // Idle time counts from construction. Without a stamp IdleSeconds would see an invalid time,
    // return 0 and the lock would never fall due.
    touch();
    if (QCoreApplication::instance())
        QCoreApplication::instance()->installEventFilter(this);
}

InputActivityRecorder::~InputActivityRecorder()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

void InputActivityRecorder::touch()
{
    lastInput_ = Now();
}

bool InputActivityRecorder::eventFilter(QObject *watched, QEvent *event)
{
    if (IsOperatorInput(event))
        touch();
    // The base class returns false, so the event still reaches its receiver; returning true would
    // swallow it.
    return QObject::eventFilter(watched, event);
}

bool IsOperatorInput(const QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
        return true;
    default:
        return false;
    }
}

qint64 IdleSeconds(const QDateTime &lastInput, const QDateTime &now)
{
    if (!lastInput.isValid() || !now.isValid())
        return 0;
    const qint64 ms = lastInput.msecsTo(now);
    return ms > 0 ? ms / 1000 : 0;
}

bool IdleLockDue(int idleMinutes, const QDateTime &lastInput, const QDateTime &now)
{
    if (idleMinutes < 1)
        return false;
    // Widened to 64 bits before multiplying, so a very large minute setting cannot overflow int.
    return IdleSeconds(lastInput, now) >= qint64(idleMinutes) * 60;
}
