#pragma once
// Waiting for the wait box of work that outlasts the delay before it shows.

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QString>
#include <QTest>

#include "common/Closures.h"
#include "common/ui/BusyState.h"
#include "common/ui/WaitBox.h"

#include <thread>

// On the main thread: true once the wait box is on screen.
inline bool WaitBoxShows(int timeoutMs = 10000)
{
    return QTest::qWaitFor([] { return WaitMessageBox && WaitMessageBox->isVisible(); }, timeoutMs);
}

// On a worker whose work the main thread waits for: the wait box's text once it is on screen,
// empty when it does not show within the time allowed.
inline QString WaitTextOnceShown(int timeoutMs = 10000)
{
    QElapsedTimer clock;
    clock.start();
    QString text;
    while (text.isEmpty() && clock.elapsed() < timeoutMs) {
        RunOnMainThread([&] {
            if (WaitMessageBox && WaitMessageBox->isVisible())
                text = WaitMessageBox->messageLabel->text();
        });
        std::this_thread::yield();
    }
    return text;
}

// Counts the wait boxes that come on screen.
class WaitBoxWatch : public QObject
{
  public:
    WaitBoxWatch() { qApp->installEventFilter(this); }
    ~WaitBoxWatch() override { qApp->removeEventFilter(this); }
    int shown = 0;

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show && qobject_cast<WaitBox *>(watched))
            ++shown;
        return false;
    }
};
