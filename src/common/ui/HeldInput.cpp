#include "common/ui/HeldInput.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHash>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <algorithm>
#include <deque>
#include <memory>
#include <vector>

// QtGui's entry for a key press as the window system hands it over: the focus widget may claim
// the key (ShortcutOverride), else the application's shortcut map sets off the shortcut it makes.
// Exported by QtGui for its test library (QtTest/qtestkeyboard.h declares it there); a replayed
// key so meets the shortcuts exactly as a typed one does.
Q_GUI_EXPORT bool qt_sendShortcutOverrideEvent(QObject *o, ulong timestamp, int k,
                                               Qt::KeyboardModifiers mods, const QString &text,
                                               bool autorep, ushort count);

namespace
{

// One key, click or input-method text kept, with what its delivery needs.
struct KeptInput {
    QEvent::Type type = QEvent::None;
    ulong timestamp = 0;
    Qt::KeyboardModifiers modifiers;
    // keys
    int key = 0;
    QString text;
    bool autoRepeat = false;
    ushort count = 1;
    // clicks
    QPointF global;
    QPointer<QWidget> window; // the window it was given to
    Qt::MouseButton button = Qt::NoButton;
    Qt::MouseButtons buttons;
    // input-method text
    std::shared_ptr<QInputMethodEvent> inputMethod;
};

// The widget keys go to now: the focus of an open pop-up, else of the application.
QWidget *keyTarget()
{
    if (QWidget *popup = QApplication::activePopupWidget())
        return popup->focusWidget() ? popup->focusWidget() : popup;
    if (QWidget *focus = QApplication::focusWidget())
        return focus;
    return QApplication::activeWindow();
}

// A press moves the focus as a click does: to the first widget from the one clicked outwards
// that takes the focus by a click.
void focusAsClicked(QWidget *clicked)
{
    for (QWidget *w = clicked; w; w = w->parentWidget()) {
        if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) {
            w->setFocus(Qt::MouseFocusReason);
            return;
        }
        if (w->isWindow())
            return;
    }
}

// True when `window` is the widget or holds it, across windows: a pop-up lies in the window of
// the widget it opened over.
bool liesIn(const QWidget *widget, const QWidget *window)
{
    for (const QWidget *w = widget; w; w = w->parentWidget())
        if (w == window)
            return true;
    return false;
}

constexpr const char *TakesInputWhileHeldProperty = "takesInputWhileHeld";

// Whether a widget is, or lies in, one whose input is never held (TakeInputWhileHeld).
bool takesInputWhileHeld(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        if (w->property(TakesInputWhileHeldProperty).toBool())
            return true;
        if (w->isWindow())
            return false;
    }
    return false;
}

// A window whose own event loop takes the input while it is open: a modal box or a pop-up.
bool takesInputWhileOpen(const QWidget *window)
{
    return window->isWindow() && (window->isModal() || window->windowType() == Qt::Popup);
}

class InputHold : public QObject
{
  public:
    explicit InputHold(QObject *parent) : QObject(parent) {}

    void hold(QObject *holder, QWidget *popup)
    {
        if (popup) {
            keepFor(popup);
            if (popup->parentWidget())
                keepFor(popup->parentWidget()->window());
        }
        for (const Holder &h : holders_)
            if (h.holder == holder)
                return;
        Holder h{holder, {}};
        h.gone = connect(holder, &QObject::destroyed, this, [this, holder] { drop(holder); });
        holders_ << h;
        watch();
    }

    void keepFor(QWidget *window)
    {
        if (!keptFor_.contains(window))
            keptFor_ << window;
    }

    void release(const QObject *holder)
    {
        if (remove(holder) && !held())
            handOn();
    }

    // A holder destroyed (its window closes): what it held was meant for a window that goes.
    void drop(const QObject *holder)
    {
        if (!remove(holder) || held())
            return;
        kept_.clear();
        finish();
    }

    bool held() const { return !holders_.isEmpty(); }
    int count() const { return int(kept_.size()); }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType())
            return false;
        auto *widget = static_cast<QWidget *>(watched);
        if (event->type() == QEvent::Show || event->type() == QEvent::WindowActivate) {
            noteWindow(widget, event->type());
            return false;
        }
        if (ownDoing(event) || !forKeptWindow(widget) || takesInputWhileHeld(widget))
            return false;
        return take(event, widget);
    }

  public:
    // Holds for holder the input of `window`, which cannot take it now, beginning with `event`.
    // A kept input being handed on that the window cannot take yet is kept
    // again, before the rest.
    bool holdFrom(QObject *holder, QWidget *window, QEvent *event)
    {
        hold(holder, window);
        const bool again = !deliveries_.empty() && ownDoing(event);
        const std::size_t before = kept_.size();
        const bool kept = take(event, window);
        if (again && kept_.size() > before)
            std::rotate(kept_.begin(), kept_.end() - 1, kept_.end());
        return kept;
    }

  private:
    // Keeps an input event for later; false for one that passes now (a release whose press
    // came before the hold).
    bool take(QEvent *event, QWidget *receiver)
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            event->accept(); // no shortcut fires now: the press follows, and is kept
            return true;
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return keepKey(static_cast<QKeyEvent *>(event));
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            return keepClick(static_cast<QMouseEvent *>(event), receiver);
        case QEvent::ContextMenu: {
            KeptInput k;
            k.global = static_cast<QContextMenuEvent *>(event)->globalPos();
            return keep(event, std::move(k));
        }
        case QEvent::InputMethod: {
            KeptInput k;
            k.inputMethod.reset(static_cast<QInputMethodEvent *>(event)->clone());
            return keep(event, std::move(k));
        }
        default:
            return false;
        }
    }

  private:
    struct Holder {
        const QObject *holder; // compared only: its hold ends when it is destroyed
        QMetaObject::Connection gone;
    };
    // One kept input being handed on, and the box it opened, whose event loop runs meanwhile.
    struct Delivery {
        int loopLevel = 0; // the event loops running when it began
        bool openedBox = false;
        QPointer<QWidget> box;        // gone once a box of the stack has closed
        QPointer<QWidget> openedOver; // the window that had the keyboard when the box opened
    };

    bool remove(const QObject *holder)
    {
        const auto at = std::find_if(holders_.begin(), holders_.end(),
                                     [holder](const Holder &h) { return h.holder == holder; });
        if (at == holders_.end())
            return false;
        disconnect(at->gone);
        holders_.erase(at);
        return true;
    }

    // The filter watches while input is held or kept.
    void watch()
    {
        if (!watching_) {
            qApp->installEventFilter(this);
            watching_ = true;
        }
    }

    // Everything kept has been handed on (or dropped): what is pressed from now on is pressed
    // before any next hold.
    void finish()
    {
        if (held() || !kept_.empty())
            return;
        keysPressed_.clear();
        buttonsPressed_ = {};
        keptFor_.clear();
        awaitingKeyboard_ = false;
        closedBoxLevel_ = 0;
        if (watching_) {
            qApp->removeEventFilter(this);
            watching_ = false;
        }
    }

    bool forKeptWindow(const QWidget *widget) const
    {
        const QWidget *window = widget->window();
        // A box that kept input opened: what is typed into it comes after the input kept for it
        // (the window system hands it the clerk's next keys as soon as it has the keyboard).
        for (const Delivery &d : deliveries_)
            if (d.box == window)
                return true;
        // A modal box open over the window: Qt keeps the window's input from it, as ever.
        const QWidget *modal = QApplication::activeModalWidget();
        if (modal && !liesIn(widget, modal))
            return false;
        for (const QPointer<QWidget> &w : keptFor_)
            if (w == window)
                return true;
        return false;
    }

    static int loopLevel() { return QThread::currentThread()->loopLevel(); }

    // True while a delivery runs its own course: what it sends or sets off is its own doing and
    // passes. What the window system hands on is input, and so is all that comes while the event
    // loop of a box the delivery opened runs.
    bool ownDoing(const QEvent *event) const
    {
        if (deliveries_.empty() || event->spontaneous())
            return false;
        return loopLevel() == deliveries_.back().loopLevel;
    }

    // A box that opens while kept input is handed on takes the input kept behind the input that
    // opened it, from inside its own event loop, as it would have had the input come then.
    void noteWindow(QWidget *widget, QEvent::Type type)
    {
        if (kept_.empty() || !widget->isWindow())
            return;
        if (type == QEvent::Show) {
            if (deliveries_.empty() || deliveries_.back().openedBox || !takesInputWhileOpen(widget))
                return;
            deliveries_.back().openedBox = true;
            deliveries_.back().box = widget;
            deliveries_.back().openedOver = QApplication::activeWindow();
        }
        handOnLater(); // a box shown, or a window that has the keyboard now
    }

    void handOnLater()
    {
        if (handOnPosted_)
            return;
        handOnPosted_ = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                handOnPosted_ = false;
                // The box a kept input closed ends its event loop as soon as this pass of it
                // returns: the rest goes once the code after the box has run, at the level
                // below. A box that runs no loop of its own lets it go now.
                if (closedBoxLevel_ > 0 && loopLevel() >= closedBoxLevel_ && !closedBoxWaited_) {
                    closedBoxWaited_ = true;
                    handOnLater();
                    return;
                }
                closedBoxLevel_ = 0;
                handOn();
            },
            Qt::QueuedConnection);
    }

    // Whether the next kept input may go now. Inside the event loop of a box a delivery opened,
    // it goes to that box once the box has the keyboard; what is kept after the box has closed
    // waits until the delivery that opened it has ended, and then until a window has the
    // keyboard again (Qt gives none of them the keyboard until the window system says so).
    bool mayHandOn() const
    {
        if (held() || kept_.empty() || closedBoxLevel_ > 0)
            return false;
        if (!deliveries_.empty()) {
            const QWidget *box = deliveries_.back().box;
            if (!box || !box->isVisible())
                return false;
            return box->windowType() == Qt::Popup ? QApplication::activePopupWidget() == box
                                                  : QApplication::activeWindow() == box;
        }
        const QWidget *active = QApplication::activeWindow();
        return !awaitingKeyboard_ || (active && active->isVisible());
    }

    // Hands the kept input on in its order until it is all gone, or one of it begins a hold, or
    // it must wait for a window to have the keyboard.
    void handOn()
    {
        if (!keptFor_.isEmpty() &&
            std::none_of(keptFor_.begin(), keptFor_.end(),
                         [](const QPointer<QWidget> &w) { return w && w->isVisible(); }))
            kept_.clear(); // every window it was meant for has closed meanwhile
        while (mayHandOn()) {
            awaitingKeyboard_ = false;
            const KeptInput k = std::move(kept_.front());
            kept_.pop_front();
            const QPointer<QWidget> boxBefore = QApplication::activeModalWidget();
            deliveries_.push_back({loopLevel()});
            deliver(k);
            const Delivery d = deliveries_.back();
            deliveries_.pop_back();
            if (d.openedBox)
                afterBox(d);
            else if (deliveries_.empty() && boxBefore && !boxBefore->isVisible())
                afterClosedBox(boxBefore);
        }
        finish();
    }

    // Kept input closed the modal box it was handed to, whose event loop still runs: the rest is
    // meant for the window under the box, once the code after the box has run and that window
    // has the keyboard (it asks for it when no window has it).
    void afterClosedBox(QWidget *box)
    {
        awaitingKeyboard_ = true;
        closedBoxLevel_ = loopLevel();
        closedBoxWaited_ = false;
        QWidget *under = box->parentWidget() ? box->parentWidget()->window() : nullptr;
        QMetaObject::invokeMethod(
            this,
            [under = QPointer<QWidget>(under)] {
                const QWidget *active = QApplication::activeWindow();
                if (under && under->isVisible() && !(active && active->isVisible()))
                    under->activateWindow();
            },
            Qt::QueuedConnection);
        handOnLater();
    }

    // A box the delivery opened has closed, and no window may have the keyboard now: the window
    // it was opened over asks for it back, as a clerk's next key is meant for it.
    void afterBox(const Delivery &d)
    {
        if (QApplication::activeWindow() || QApplication::activePopupWidget())
            return;
        awaitingKeyboard_ = deliveries_.empty();
        if (d.openedOver && d.openedOver->isVisible())
            d.openedOver->activateWindow();
    }

    bool keepKey(QKeyEvent *event)
    {
        if (event->type() == QEvent::KeyRelease) {
            int &pressed = keysPressed_[event->key()];
            if (pressed == 0)
                return false; // pressed before the hold: it ends where it began
            --pressed;
        } else {
            ++keysPressed_[event->key()];
        }
        KeptInput k;
        k.timestamp = event->timestamp();
        k.modifiers = event->modifiers();
        k.key = event->key();
        k.text = event->text();
        k.autoRepeat = event->isAutoRepeat();
        k.count = ushort(event->count());
        return keep(event, std::move(k));
    }

    bool keepClick(QMouseEvent *event, QWidget *receiver)
    {
        if (event->type() == QEvent::MouseButtonRelease) {
            if (!(buttonsPressed_ & event->button()))
                return false;
            buttonsPressed_ &= ~event->button();
        } else {
            buttonsPressed_ |= event->button();
        }
        KeptInput k;
        k.timestamp = event->timestamp();
        k.modifiers = event->modifiers();
        k.global = event->globalPosition();
        k.window = receiver ? receiver->window() : nullptr;
        k.button = event->button();
        k.buttons = event->buttons();
        return keep(event, std::move(k));
    }

    // Keeps the input of an event, which the window does not get now.
    bool keep(QEvent *event, KeptInput kept)
    {
        kept.type = event->type();
        kept_.push_back(std::move(kept));
        event->accept();
        return true;
    }

    void deliver(const KeptInput &k)
    {
        switch (k.type) {
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            deliverKey(k);
            break;
        case QEvent::InputMethod:
            if (QWidget *target = keyTarget())
                QApplication::sendEvent(target, k.inputMethod.get());
            break;
        case QEvent::ContextMenu:
            if (QWidget *target = clickTarget(k)) {
                QContextMenuEvent menu(QContextMenuEvent::Mouse,
                                       target->mapFromGlobal(k.global.toPoint()),
                                       k.global.toPoint());
                QApplication::sendEvent(target, &menu);
            }
            break;
        default:
            deliverClick(k);
            break;
        }
    }

    void deliverKey(const KeptInput &k)
    {
        QWidget *target = keyTarget();
        if (!target)
            return;
        QKeyEvent key(k.type, k.key, k.modifiers, k.text, k.autoRepeat, k.count);
        key.setTimestamp(k.timestamp);
        SendKeyAsTyped(target, key);
    }

    // What lies under a click's point now: in the window it was given to when the point lies off
    // every screen (a window larger than its screen), where the window system still gives it.
    static QWidget *widgetAt(const KeptInput &k)
    {
        const QPoint global = k.global.toPoint();
        if (QWidget *target = QApplication::widgetAt(global))
            return target;
        if (!k.window || !k.window->isVisible())
            return nullptr;
        const QPoint at = k.window->mapFromGlobal(global);
        if (!k.window->rect().contains(at))
            return nullptr;
        QWidget *child = k.window->childAt(at);
        return child ? child : k.window.data();
    }

    // What lies under a click's point and takes it now: nothing in a window a modal box keeps it
    // from, as Qt blocks a click there.
    static QWidget *clickTarget(const KeptInput &k)
    {
        QWidget *target = widgetAt(k);
        const QWidget *modal = QApplication::activeModalWidget();
        if (target && modal && !liesIn(target, modal))
            return nullptr;
        return target;
    }

    void deliverClick(const KeptInput &k)
    {
        QWidget *target = nullptr;
        if (k.type == QEvent::MouseButtonRelease) {
            target = pressTarget_; // the widget the press went to takes the release
        } else {
            // A click outside an open pop-up closes it, and goes to what lies under it.
            QWidget *popup = QApplication::activePopupWidget();
            target = widgetAt(k);
            if (popup && !(target && (target == popup || popup->isAncestorOf(target)))) {
                popup->close();
                target = clickTarget(k);
            } else if (!popup) {
                target = clickTarget(k);
            }
            pressTarget_ = target;
        }
        if (!target)
            return;
        QMouseEvent click(k.type, target->mapFromGlobal(k.global), k.global, k.button, k.buttons,
                          k.modifiers);
        click.setTimestamp(k.timestamp);
        SendClickAsGiven(target, click);
    }

    QList<Holder> holders_;
    QList<QPointer<QWidget>> keptFor_; // the windows (and pop-ups) whose input is kept
    std::deque<KeptInput> kept_;
    std::vector<Delivery> deliveries_; // the deliveries under way, the innermost last
    QHash<int, int> keysPressed_;      // presses kept whose release has not come
    Qt::MouseButtons buttonsPressed_;
    QPointer<QWidget> pressTarget_;
    bool watching_ = false;
    bool handOnPosted_ = false;
    bool awaitingKeyboard_ = false;
    int closedBoxLevel_ = 0; // the loop level at which kept input closed a box, while it waits
    bool closedBoxWaited_ = false;
};

InputHold &inputHold()
{
    static QPointer<InputHold> hold;
    if (!hold)
        hold = new InputHold(qApp);
    return *hold;
}

} // namespace

void HoldInput(QObject *holder, QWidget *popup)
{
    inputHold().hold(holder, popup);
}

bool HoldInputFrom(QObject *holder, QWidget *window, QEvent *event)
{
    return inputHold().holdFrom(holder, window, event);
}

void ReleaseHeldInput(QObject *holder)
{
    inputHold().release(holder);
}

void TakeInputWhileHeld(QWidget *widget)
{
    widget->setProperty(TakesInputWhileHeldProperty, true);
}

bool IsInputHeld()
{
    return inputHold().held();
}

int HeldInputCount()
{
    return inputHold().count();
}

void SendClickAsGiven(QWidget *target, QMouseEvent &click)
{
    QPointer<QWidget> guard(target);
    if (click.type() == QEvent::MouseButtonPress || click.type() == QEvent::MouseButtonDblClick)
        focusAsClicked(target);
    if (guard)
        QApplication::sendEvent(guard, &click);
}

void SendKeyAsTyped(QWidget *target, const QKeyEvent &key)
{
    QPointer<QWidget> guard(target);
    if (!guard)
        return;
    if (key.type() == QEvent::KeyPress &&
        qt_sendShortcutOverrideEvent(guard, key.timestamp(), key.key(), key.modifiers(), key.text(),
                                     key.isAutoRepeat(), ushort(key.count())))
        return; // the key set off a shortcut
    if (!guard)
        return;
    QKeyEvent copy(key.type(), key.key(), key.modifiers(), key.text(), key.isAutoRepeat(),
                   ushort(key.count()));
    copy.setTimestamp(key.timestamp());
    QApplication::sendEvent(guard, &copy);
}
