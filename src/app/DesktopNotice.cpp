#include "app/DesktopNotice.h"

#include <QByteArrayList>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <future>
#include <memory>
#include <system_error>
#include <thread>

namespace
{

const QString NoticeService = QStringLiteral("org.freedesktop.Notifications");
const QString NoticePath = QStringLiteral("/org/freedesktop/Notifications");
constexpr uchar CriticalUrgency = 2;

QDBusMessage noticeCall(const QString &method)
{
    return QDBusMessage::createMethodCall(NoticeService, NoticePath, NoticeService, method);
}

// Whether the session bus is named and reached by connecting to a socket alone. The address is
// a list of alternatives separated by ";"; libdbus starts dbus-launch for no address or an
// "autolaunch:" one, runs the program a "unixexec:" one names, and looks further for others.
bool sessionBusNamedAsSocket()
{
    const QByteArray address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    if (address.isEmpty())
        return false;
    for (const QByteArray &alternative : address.split(';'))
        if (!alternative.startsWith("unix:") && !alternative.startsWith("tcp:") &&
            !alternative.startsWith("nonce-tcp:"))
            return false;
    return true;
}

int remainingMs(const QDeadlineTimer &deadline)
{
    return int(qMax<qint64>(deadline.remainingTime(), 1));
}

// Whether the service reads the body as markup, where "<" and "&" would be taken for tags.
bool readsMarkup(QDBusConnection &bus, const QDeadlineTimer &deadline)
{
    const QDBusMessage reply = bus.call(noticeCall(QStringLiteral("GetCapabilities")), QDBus::Block,
                                        remainingMs(deadline));
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
}

bool sendNotice(const QString &summary, const QString &body, const QDeadlineTimer &deadline)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || deadline.hasExpired())
        return false;
    QDBusMessage notice = noticeCall(QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(CriticalUrgency)}};
    notice << QString() << uint(0) << QStringLiteral("dialog-error") << summary
           << (readsMarkup(bus, deadline) ? body.toHtmlEscaped() : body) << QStringList() << hints
           << int(0); // never expires
    return bus.call(notice, QDBus::Block, remainingMs(deadline)).type() ==
           QDBusMessage::ReplyMessage;
}

} // namespace

bool ShowDesktopNotice(const QString &summary, const QString &body)
{
    if (!sessionBusNamedAsSocket())
        return false;
    // libdbus connects and says hello with a wait of its own (25 s) that no call's timeout
    // shortens: the notice goes on a thread of its own, waited for no longer than the deadline.
    const QDeadlineTimer deadline(NoticeWaitMs);
    auto delivered = std::make_shared<std::promise<bool>>();
    std::future<bool> answer = delivered->get_future();
    try {
        std::thread([summary, body, deadline, delivered] {
            delivered->set_value(sendNotice(summary, body, deadline));
        }).detach();
    } catch (const std::system_error &) {
        return false; // no thread to be had: the standard error has the refusal
    }
    return answer.wait_for(std::chrono::milliseconds(remainingMs(deadline))) ==
               std::future_status::ready &&
           answer.get();
}
