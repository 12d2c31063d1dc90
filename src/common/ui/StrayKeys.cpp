#include "common/ui/StrayKeys.h"

#include <QEvent>
#include <QGuiApplication>
#include <QKeyEvent>

#include <algorithm>

namespace
{

// The top-level window a native window lies in: the one a modal box blocks.
const QWindow *topOf(const QWindow *window)
{
    while (window && window->parent())
        window = window->parent();
    return window;
}

} // namespace

StrayKeyRelay::StrayKeyRelay(GiveAgain giveAgain, QObject *parent)
    : QObject(parent), giveAgain_(std::move(giveAgain))
{
    qApp->installEventFilter(this);
}

StrayKeyRelay::~StrayKeyRelay() = default;

bool StrayKeyRelay::take(const WindowSystemInput &input)
{
    if (input.click)
        return takeClick(input);
    QWindow *target = targetOf(input);
    const bool taken = target && takesKeys(target);
    if (input.givenAgain) {
        if (givenAgain_ > 0)
            --givenAgain_;
        // Older than every key kept but those kept again before it.
        if (keptOlder_ > 0 || !taken) {
            keep(input, true);
            giveKeptAgain();
            return true;
        }
    } else if (!kept_.empty() || givenAgain_ > 0 || !taken) {
        // A key typed after keys kept, or on their way back, comes after them.
        keep(input, false);
        giveKeptAgain();
        return true;
    }
    read_.push_back({input, target});
    return false;
}

// A click waits behind the keys kept or on their way back, as it was made after them; with
// nothing ahead of it, it goes on at once (Qt refuses it where a box blocks its window, as it
// does when given slowly).
bool StrayKeyRelay::takeClick(const WindowSystemInput &click)
{
    if (click.givenAgain) {
        if (givenAgain_ > 0)
            --givenAgain_;
        if (keptOlder_ == 0)
            return false;
        keep(click, true); // keys kept again since, older than it, go first
    } else if (!kept_.empty() || givenAgain_ > 0) {
        keep(click, false);
    } else {
        return false;
    }
    giveKeptAgain();
    return true;
}

void StrayKeyRelay::keyboardIn(WId window)
{
    const QWindow *w = windowOf(window);
    if (!w)
        return; // Qt notes nothing for a window it does not know
    if (blocked_.contains(topOf(w)))
        return; // Qt hands the keyboard on to the modal box and notes none
    keyboard_ = window;
    giveKeptAgain();
}

void StrayKeyRelay::keyboardOut(WId window)
{
    if (!windowOf(window))
        return;
    keyboard_ = 0;
    giveKeptAgain();
}

bool StrayKeyRelay::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWindowType())
        return false;
    auto *window = static_cast<QWindow *>(watched);
    switch (event->type()) {
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        return event->spontaneous() && handedOn(static_cast<QKeyEvent *>(event));
    case QEvent::WindowBlocked:
        if (!blocked_.contains(window)) {
            blocked_.insert(window);
            connect(window, &QObject::destroyed, this, [this, window] { blocked_.remove(window); });
        }
        strandReadKeys(window);
        break;
    case QEvent::Hide:
        strandReadKeys(window);
        break;
    case QEvent::WindowUnblocked:
        blocked_.remove(window);
        giveKeptAgain();
        break;
    case QEvent::Show:
    case QEvent::Expose:
        giveKeptAgain();
        break;
    default:
        break;
    }
    return false;
}

QWindow *StrayKeyRelay::windowOf(WId id) const
{
    if (id == 0)
        return nullptr;
    for (QWindow *w : QGuiApplication::allWindows())
        if (w->handle() && w->winId() == id)
            return w;
    return nullptr;
}

// Where Qt's platform sends a key given to a native window: to the window that has the keyboard
// by its reckoning, else to the window it was given to; nowhere when that one has gone.
QWindow *StrayKeyRelay::targetOf(const WindowSystemInput &key) const
{
    QWindow *source = windowOf(key.window);
    if (!source)
        return nullptr;
    QWindow *keyboard = windowOf(keyboard_);
    return keyboard ? keyboard : source;
}

// Qt drops the keys of a window a modal box keeps them from; a hidden window would hand them to
// a widget nobody sees.
bool StrayKeyRelay::takesKeys(const QWindow *window) const
{
    return window->handle() && window->isVisible() && !blocked_.contains(topOf(window));
}

// The window a key given again goes to: the one that has the keyboard; while none has it, a
// modal box open (which takes what is typed as soon as it has the keyboard), else the window Qt
// gives the keyboard to.
QWindow *StrayKeyRelay::keyboardWindow() const
{
    if (QWindow *keyboard = windowOf(keyboard_))
        return takesKeys(keyboard) ? keyboard : nullptr;
    for (QWindow *w : {QGuiApplication::modalWindow(), QGuiApplication::focusWindow()})
        if (w && takesKeys(w))
            return w;
    return nullptr;
}

// The window a click given again goes to: the one it was made on while it is there (the window
// system gives it there still, a pop-up's grab included), else the one under its point now; none
// when no window of the program lies there (it would have gone to another program).
QWindow *StrayKeyRelay::clickWindow(const WindowSystemInput &click) const
{
    QWindow *made = windowOf(click.window);
    if (made && made->isVisible())
        return made;
    return QGuiApplication::topLevelAt(click.global);
}

void StrayKeyRelay::keep(const WindowSystemInput &input, bool older)
{
    if (older)
        kept_.insert(kept_.begin() + keptOlder_++, input);
    else
        kept_.push_back(input);
}

void StrayKeyRelay::dropFront()
{
    kept_.pop_front();
    keptOlder_ = std::max(0, keptOlder_ - 1);
}

void StrayKeyRelay::giveKeptAgain()
{
    // Inputs kept again wait for the younger ones still on their way, which come back behind them.
    if (kept_.empty() || (keptOlder_ > 0 && givenAgain_ > 0))
        return;
    while (!kept_.empty()) {
        const WindowSystemInput &next = kept_.front();
        QWindow *to = next.click ? clickWindow(next) : keyboardWindow();
        if (!to && next.click) {
            dropFront(); // made where the program has no window now
            continue;
        }
        // Keys wait for a window with the keyboard, and the clicks behind them with them; a
        // window gone meanwhile leaves them to the next window that takes them.
        if (!to || !giveAgain_(next, to->winId()))
            return;
        dropFront();
        ++givenAgain_;
    }
}

// Qt hands a key on to a window. A read key kept since (its window stopped taking keys first) is
// swallowed; otherwise the keys read up to it are done with (those before it Qt has dropped, or
// a shortcut has taken).
bool StrayKeyRelay::handedOn(QKeyEvent *key)
{
    const bool press = key->type() != QEvent::KeyRelease;
    const bool givenAgain = key->nativeModifiers() & GivenAgainModifier;
    const auto same = [&](const WindowSystemInput &k) {
        return k.press == press && k.givenAgain == givenAgain &&
               k.scanCode == key->nativeScanCode() && k.time == key->timestamp();
    };
    const auto swallowed = std::find_if(swallowed_.begin(), swallowed_.end(), same);
    if (swallowed != swallowed_.end()) {
        if (key->type() != QEvent::ShortcutOverride) // the press itself follows its override
            swallowed_.erase(swallowed);
        key->accept(); // an override taken: no shortcut fires
        return true;
    }
    const auto read =
        std::find_if(read_.begin(), read_.end(), [&](const Read &r) { return same(r.key); });
    if (read != read_.end())
        read_.erase(read_.begin(), read + 1);
    // Kept keys read before this one have been dropped by Qt: none of them comes any more.
    std::erase_if(swallowed_,
                  [&](const WindowSystemInput &k) { return k.time < key->timestamp(); });
    return false;
}

// The window stops taking keys (a box opens over it, it closes): the keys Qt has read for it and
// not yet handed on would be lost there. They are kept, before every other, and go to the window
// that has the keyboard; Qt's own delivery of them is swallowed should it come after all.
void StrayKeyRelay::strandReadKeys(const QWindow *window)
{
    std::vector<WindowSystemInput> stranded;
    for (auto it = read_.begin(); it != read_.end();) {
        const QWindow *top = topOf(it->target);
        if (!top || top == window || it->target == window) {
            stranded.push_back(it->key);
            it = read_.erase(it);
        } else {
            ++it;
        }
    }
    if (stranded.empty())
        return;
    kept_.insert(kept_.begin(), stranded.begin(), stranded.end());
    keptOlder_ += int(stranded.size());
    swallowed_.insert(swallowed_.end(), stranded.begin(), stranded.end());
    giveKeptAgain();
}
