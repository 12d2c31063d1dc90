#pragma once
// The idle lock's record of the operator's last key or mouse input, for the whole application,
// and the test whether the workstation is due to lock. Times come from Now() so that tests can
// fix the clock.

#include <QDateTime>
#include <QObject>

class QEvent;

// Watches every event of the application and keeps the time of the last key, mouse, wheel or
// touch input. Installed on the application object while it lives.
class InputActivityRecorder : public QObject
{
    Q_OBJECT
  public:
    explicit InputActivityRecorder(QObject *parent = nullptr);
    ~InputActivityRecorder() override;

    QDateTime lastInput() const { return lastInput_; }
    // Records an input now (also used when the lock ends, so the time starts afresh).
    void touch();

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    QDateTime lastInput_;
};

// True for the event types that count as the operator's input.
bool IsOperatorInput(const QEvent *event);

// Whole seconds from the last input to now; 0 when the clock was set back behind it.
qint64 IdleSeconds(const QDateTime &lastInput, const QDateTime &now);

// True when idleMinutes is above 0 and at least idleMinutes x 60 seconds have passed.
bool IdleLockDue(int idleMinutes, const QDateTime &lastInput, const QDateTime &now);
