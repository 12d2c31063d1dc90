// The stray-key relay on X11: the X server's key and focus events, seen before Qt's platform
// reads them, and a kept key given again by SendEvent to a window of the program, which the X
// server hands back to the program (to the client that made the window) as typed there.

#include "common/ui/StrayKeys.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>

#include <cstdlib>
#include <cstring>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>

namespace
{

bool isSent(const xcb_generic_event_t *event)
{
    return event->response_type & 0x80;
}

class X11KeyEvents : public QAbstractNativeEventFilter
{
  public:
    explicit X11KeyEvents(xcb_connection_t *connection)
        : connection_(connection),
          relay_([this](const WindowSystemKey &key, WId to) { return giveAgain(key, to); })
    {
    }

    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        auto *event = static_cast<xcb_generic_event_t *>(message);
        switch (event->response_type & 0x7f) {
        case XCB_KEY_PRESS:
        case XCB_KEY_RELEASE: {
            const auto *key = reinterpret_cast<const xcb_key_press_event_t *>(event);
            WindowSystemKey kept;
            std::memcpy(kept.event.data(), key, sizeof(xcb_key_press_event_t));
            kept.window = key->event;
            kept.press = (event->response_type & 0x7f) == XCB_KEY_PRESS;
            kept.scanCode = key->detail;
            kept.time = key->time;
            // The mark lies in a bit of the state that no modifier or group uses, which the X
            // server passes on unchanged; other clients' sent keys are typed keys as any other.
            kept.givenAgain = isSent(event) && (key->state & GivenAgainModifier);
            return relay_.take(kept);
        }
        case XCB_FOCUS_IN:
        case XCB_FOCUS_OUT: {
            const auto *focus = reinterpret_cast<const xcb_focus_in_event_t *>(event);
            // As Qt's platform: the focus only seen because the pointer is over a window is none.
            if (focus->detail == XCB_NOTIFY_DETAIL_POINTER)
                return false;
            if ((event->response_type & 0x7f) == XCB_FOCUS_IN)
                relay_.keyboardIn(focus->event);
            else
                relay_.keyboardOut(focus->event);
            return false;
        }
        default:
            return false;
        }
    }

  private:
    bool giveAgain(const WindowSystemKey &kept, WId to)
    {
        xcb_key_press_event_t key;
        std::memcpy(&key, kept.event.data(), sizeof key);
        key.response_type &= 0x7f;
        key.event = xcb_window_t(to);
        key.child = XCB_NONE;
        key.state |= GivenAgainModifier;
        // Checked: a window gone meanwhile sends nothing back, and the key stays kept.
        const xcb_void_cookie_t cookie =
            xcb_send_event_checked(connection_, false, xcb_window_t(to), XCB_EVENT_MASK_NO_EVENT,
                                   reinterpret_cast<const char *>(&key));
        if (xcb_generic_error_t *error = xcb_request_check(connection_, cookie)) {
            std::free(error);
            return false;
        }
        return true;
    }

    xcb_connection_t *connection_;
    StrayKeyRelay relay_;
};

} // namespace

void PassOnStrayKeys()
{
    static X11KeyEvents *events = nullptr; // for the program's life
    if (events || !qApp)
        return;
    const auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;
    events = new X11KeyEvents(x11->connection());
    qApp->installNativeEventFilter(events);
}

#else

void PassOnStrayKeys() {}

#endif
