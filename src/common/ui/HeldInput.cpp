#include "common/ui/HeldInput.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHash>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <deque>
#include <memory>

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

class InputHold : public QObject
{
  public:
    explicit InputHold(QObject *parent) : QObject(parent) {}

    void hold(QObject *holder, QWidget *popup)
    {
        for (const Holder &h : holders_)
            if (h.holder == holder)
                return;
        Holder h{holder, {popup}, {}};
        if (popup && popup->parentWidget())
            h.windows << popup->parentWidget()->window();
        h.gone = connect(holder, &QObject::destroyed, this, [this, holder] { drop(holder); });
        if (holders_.isEmpty())
            qApp->installEventFilter(this);
        holders_ << h;
    }

    void release(const QObject *holder)
    {
        if (!remove(holder) || held())
            return;
        qApp->removeEventFilter(this);
        handOn();
    }

    // A holder destroyed (its window closes): what it held was meant for a window that goes.
    void drop(const QObject *holder)
    {
        if (!remove(holder) || held())
            return;
        qApp->removeEventFilter(this);
        kept_.clear();
        keysPressed_.clear();
        buttonsPressed_ = {};
    }

    bool held() const { return !holders_.isEmpty(); }
    int count() const { return int(kept_.size()); }

  protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!watched->isWidgetType() || !forHeldWindow(static_cast<QWidget *>(watched)))
            return false;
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
            return keepClick(static_cast<QMouseEvent *>(event));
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
        QList<QPointer<QWidget>> windows;
        QMetaObject::Connection gone;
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

    bool forHeldWindow(const QWidget *widget) const
    {
        const QWidget *window = widget->window();
        for (const Holder &h : holders_)
            for (const QPointer<QWidget> &w : h.windows)
                if (w == window)
                    return true;
        return false;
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

    bool keepClick(QMouseEvent *event)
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

    // Hands the kept input on in its order until it is all gone or one of it begins a hold.
    void handOn()
    {
        while (!held() && !kept_.empty()) {
            const KeptInput k = std::move(kept_.front());
            kept_.pop_front();
            deliver(k);
        }
        if (kept_.empty()) { // what is pressed from now on is pressed before any next hold
            keysPressed_.clear();
            buttonsPressed_ = {};
        }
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
            if (QWidget *target = QApplication::widgetAt(k.global.toPoint())) {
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

    void deliverClick(const KeptInput &k)
    {
        QWidget *target = nullptr;
        if (k.type == QEvent::MouseButtonRelease) {
            target = pressTarget_; // the widget the press went to takes the release
        } else {
            // A click outside an open pop-up closes it, and goes to what lies under it.
            QWidget *popup = QApplication::activePopupWidget();
            target = QApplication::widgetAt(k.global.toPoint());
            if (popup && !(target && (target == popup || popup->isAncestorOf(target)))) {
                popup->close();
                target = QApplication::widgetAt(k.global.toPoint());
            }
            pressTarget_ = target;
            if (target)
                focusAsClicked(target);
        }
        if (!target)
            return;
        QMouseEvent click(k.type, target->mapFromGlobal(k.global), k.global, k.button, k.buttons,
                          k.modifiers);
        click.setTimestamp(k.timestamp);
        QApplication::sendEvent(target, &click);
    }

    QList<Holder> holders_;
    std::deque<KeptInput> kept_;
    QHash<int, int> keysPressed_; // presses kept whose release has not come
    Qt::MouseButtons buttonsPressed_;
    QPointer<QWidget> pressTarget_;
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

void ReleaseHeldInput(QObject *holder)
{
    inputHold().release(holder);
}

bool IsInputHeld()
{
    return inputHold().held();
}

int HeldInputCount()
{
    return inputHold().count();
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
