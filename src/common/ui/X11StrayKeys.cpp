// The stray-key relay on X11: the X server's key, button and focus events, seen before Qt's
// platform reads them, and a kept key or click given again by SendEvent to a window of the
// program, which the X server hands back to the program (to the client that made the window) as
// typed or clicked there. Qt reads the buttons through the X input extension (XI2) where the
// server has it; a click kept from there is given again as a core button event, which Qt reads
// alike.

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

// The parts of an XI2 button event (XIDeviceEvent, as libxcb hands it on: its full sequence
// number after the first 32 bytes) that a core button event carries.
struct Xi2ButtonEvent {
    quint8 responseType;
    quint8 extension;
    quint16 sequence;
    quint32 length;
    quint16 eventType;
    quint16 deviceId;
    quint32 time;
    quint32 detail;
    quint32 root;
    quint32 event;
    quint32 child;
    quint32 fullSequence;
    qint32 rootX, rootY, eventX, eventY; // 16.16 fixed point
    quint16 buttonsLength;               // in 4-byte units, after the fixed part
    quint16 valuatorsLength;
    quint16 sourceId;
    quint16 pad;
    quint32 flags;
    quint32 modsBase, modsLatched, modsLocked, modsEffective;
    quint8 groupBase, groupLatched, groupLocked, groupEffective;
};
static_assert(sizeof(Xi2ButtonEvent) == 84);

constexpr quint16 XiButtonPress = 4;
constexpr quint16 XiButtonRelease = 5;
constexpr quint32 XiPointerEmulated = 1u << 16;

// The left, middle and right buttons; the wheel's buttons are not kept (they click nothing).
bool isClickButton(quint32 button)
{
    return button >= 1 && button <= 3;
}

class X11KeyEvents : public QAbstractNativeEventFilter
{
  public:
    explicit X11KeyEvents(xcb_connection_t *connection)
        : connection_(connection),
          relay_([this](const WindowSystemInput &input, WId to) { return giveAgain(input, to); })
    {
        static const char name[] = "XInputExtension";
        const xcb_query_extension_cookie_t cookie =
            xcb_query_extension(connection, sizeof name - 1, name);
        if (xcb_query_extension_reply_t *reply =
                xcb_query_extension_reply(connection, cookie, nullptr)) {
            if (reply->present)
                xiOpcode_ = reply->major_opcode;
            std::free(reply);
        }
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
            WindowSystemInput kept;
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
        case XCB_BUTTON_PRESS:
        case XCB_BUTTON_RELEASE: {
            const auto *button = reinterpret_cast<const xcb_button_press_event_t *>(event);
            if (!isClickButton(button->detail))
                return false;
            return relay_.take(
                click(*button, isSent(event) && (button->state & GivenAgainModifier)));
        }
        case XCB_GE_GENERIC:
            return takeXi2Button(event);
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
    static WindowSystemInput click(const xcb_button_press_event_t &button, bool givenAgain)
    {
        WindowSystemInput kept;
        std::memcpy(kept.event.data(), &button, sizeof button);
        kept.event[0] &= 0x7f;
        kept.click = true;
        kept.window = button.event;
        kept.press = (button.response_type & 0x7f) == XCB_BUTTON_PRESS;
        kept.time = button.time;
        kept.global = QPoint(button.root_x, button.root_y);
        kept.givenAgain = givenAgain;
        return kept;
    }

    // A button of XI2, as the core event that carries the same click.
    bool takeXi2Button(const xcb_generic_event_t *event)
    {
        const auto *ge = reinterpret_cast<const xcb_ge_generic_event_t *>(event);
        if (xiOpcode_ == 0 || ge->extension != xiOpcode_ ||
            (ge->event_type != XiButtonPress && ge->event_type != XiButtonRelease))
            return false;
        Xi2ButtonEvent xi;
        std::memcpy(&xi, event, sizeof xi);
        if (!isClickButton(xi.detail) || (xi.flags & XiPointerEmulated))
            return false;
        xcb_button_press_event_t core{};
        core.response_type = xi.eventType == XiButtonPress ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE;
        core.detail = xcb_button_t(xi.detail);
        core.time = xi.time;
        core.root = xi.root;
        core.event = xi.event;
        core.root_x = qint16(xi.rootX >> 16);
        core.root_y = qint16(xi.rootY >> 16);
        core.event_x = qint16(xi.eventX >> 16);
        core.event_y = qint16(xi.eventY >> 16);
        // The core state: the modifiers, and the buttons held before the event (XI2's mask of
        // buttons, bit n for button n, follows the fixed part).
        quint16 state = quint16(xi.modsEffective & 0xff);
        if (xi.buttonsLength > 0) {
            quint32 held;
            std::memcpy(&held, reinterpret_cast<const char *>(event) + sizeof xi, sizeof held);
            for (int b = 1; b <= 5; ++b)
                if (held & (1u << b))
                    state |= quint16(XCB_BUTTON_MASK_1 << (b - 1));
        }
        core.state = state;
        core.same_screen = 1;
        return relay_.take(click(core, false));
    }

    bool giveAgain(const WindowSystemInput &kept, WId to)
    {
        // Key and button events share their layout: window, child, points, state.
        xcb_key_press_event_t input;
        std::memcpy(&input, kept.event.data(), sizeof input);
        input.response_type &= 0x7f;
        input.child = XCB_NONE;
        input.state |= GivenAgainModifier;
        if (kept.click && xcb_window_t(to) != input.event && !placeIn(input, xcb_window_t(to)))
            return false;
        input.event = xcb_window_t(to);
        // Checked: a window gone meanwhile sends nothing back, and the input stays kept.
        const xcb_void_cookie_t cookie =
            xcb_send_event_checked(connection_, false, xcb_window_t(to), XCB_EVENT_MASK_NO_EVENT,
                                   reinterpret_cast<const char *>(&input));
        if (xcb_generic_error_t *error = xcb_request_check(connection_, cookie)) {
            std::free(error);
            return false;
        }
        return true;
    }

    // A click given to another window than it was made on: its point in that window.
    bool placeIn(xcb_key_press_event_t &click, xcb_window_t to)
    {
        const xcb_translate_coordinates_cookie_t cookie =
            xcb_translate_coordinates(connection_, click.root, to, click.root_x, click.root_y);
        xcb_translate_coordinates_reply_t *reply =
            xcb_translate_coordinates_reply(connection_, cookie, nullptr);
        if (!reply)
            return false;
        click.event_x = reply->dst_x;
        click.event_y = reply->dst_y;
        std::free(reply);
        return true;
    }

    xcb_connection_t *connection_;
    quint8 xiOpcode_ = 0;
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
