#pragma once
// Keys the window system hands to a window that does not take them by the time Qt hands them on.
// The window system sends a key to the window that has the keyboard as the key is typed; a clerk
// who types fast on a busy machine is ahead of the program, and by the time Qt reads the key, or
// hands it on, the window may have changed: a pop-up closed since (its native window has gone), a
// box opened since over the window (Qt keeps a window's keys from it while a modal box is open
// over it, and drops them), a box closed since. Qt drops such keys, or hands them to a window
// nobody sees; typed slowly, they would have gone to the window that has the keyboard now, and so
// they do here: the relay keeps them, and every key after them, until a window takes keys, and has
// the window system give them again, in their order, to that window, where Qt reads them as typed
// there (shortcuts, the focus widget, a pop-up open then). A key Qt has read but not yet handed on
// when its window stops taking keys is kept the same way, and Qt's own delivery of it, should it
// come after all, is swallowed. Keys and clicks are one queue: a click made while keys are kept,
// or on their way back, is kept behind them and given again after them, to the window it was
// made on (or, that one gone, to the window under its point), so that it lands after the keys
// typed before it, as a slow clerk's would. A click with nothing kept ahead of it goes on at once;
// one on a window that a box blocks is refused, as it is when given slowly.

#include <QPointer>
#include <QSet>
#include <QWindow>

#include <array>
#include <deque>
#include <functional>

// The bit of a key's or click's native modifiers (QKeyEvent::nativeModifiers) that marks an
// input the relay had the window system give again; the platform's translation ignores it.
constexpr quint32 GivenAgainModifier = 0x8000;

// One key or click event as the window system gave it, kept whole so that it can be given again.
struct WindowSystemInput {
    std::array<unsigned char, 32> event{}; // the window system's own record
    WId window = 0;                        // the native window it was given to
    bool click = false;                    // a mouse button, else a key
    bool press = true;                     // a press, else a release
    quint32 scanCode = 0;                  // a key's, as Qt's key event has it (nativeScanCode)
    ulong time = 0;                        // as Qt's key event has it (timestamp)
    QPoint global;                         // a click's point on the screen
    bool givenAgain = false;               // an input the relay had the window system give again
};

// The relay's judgement, for the window system of the platform. Main thread only.
class StrayKeyRelay : public QObject
{
  public:
    // Has the window system give `input` again to the native window `window` (a click at its
    // point on the screen), marked as given again; false when it could not (the window has gone
    // meanwhile).
    using GiveAgain = std::function<bool(const WindowSystemInput &input, WId window)>;

    explicit StrayKeyRelay(GiveAgain giveAgain, QObject *parent = nullptr);
    ~StrayKeyRelay() override;

    // A key or click the window system hands on: false when Qt is to read it as it comes, true
    // when the relay keeps it (the window system gives it again later).
    bool take(const WindowSystemInput &input);
    // The window system moves the keyboard into, or out of, a native window (as Qt notes it).
    void keyboardIn(WId window);
    void keyboardOut(WId window);
    // The keys and clicks kept and not yet given again.
    int keptCount() const { return int(kept_.size()); }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

  private:
    // A key Qt has read and not yet handed on, and the window it is to go to.
    struct Read {
        WindowSystemInput key;
        QPointer<QWindow> target;
    };

    QWindow *windowOf(WId id) const;
    QWindow *targetOf(const WindowSystemInput &key) const;
    QWindow *keyboardWindow() const;
    QWindow *clickWindow(const WindowSystemInput &click) const;
    bool takeClick(const WindowSystemInput &click);
    bool takesKeys(const QWindow *window) const;
    void keep(const WindowSystemInput &input, bool older);
    void dropFront();
    void giveKeptAgain();
    bool handedOn(QKeyEvent *key);
    void strandReadKeys(const QWindow *window);

    GiveAgain giveAgain_;
    std::deque<WindowSystemInput> kept_;
    int keptOlder_ = 0;  // inputs at the front of kept_ older than every one on its way back
    int givenAgain_ = 0; // inputs given again that have not come back yet
    std::deque<Read> read_;
    std::vector<WindowSystemInput> swallowed_; // read keys kept since: Qt's delivery is dropped
    WId keyboard_ = 0; // the native window that has the keyboard, as Qt's platform notes it
    QSet<const QWindow *> blocked_; // the windows a modal box keeps keys from
};

// Installs, once, the relay for the platform's window system (X11); elsewhere nothing.
void PassOnStrayKeys();
