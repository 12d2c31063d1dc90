#include "app/DesktopNotice.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

namespace
{

const QString NoticeService = QStringLiteral("org.freedesktop.Notifications");
const QString NoticePath = QStringLiteral("/org/freedesktop/Notifications");
// A service that does not answer within this holds the program up no longer.
constexpr int NoticeWaitMs = 5000;
constexpr uchar CriticalUrgency = 2;

QDBusMessage noticeCall(const QString &method)
{
    return QDBusMessage::createMethodCall(NoticeService, NoticePath, NoticeService, method);
}

// Whether the service reads the body as markup, where "<" and "&" would be taken for tags.
bool readsMarkup(QDBusConnection &bus)
{
    const QDBusMessage reply =
        bus.call(noticeCall(QStringLiteral("GetCapabilities")), QDBus::Block, NoticeWaitMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().toStringList().contains(QStringLiteral("body-markup"));
}

} // namespace

bool ShowDesktopNotice(const QString &summary, const QString &body)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage notice = noticeCall(QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("urgency"), QVariant::fromValue(CriticalUrgency)}};
    notice << QString() << uint(0) << QStringLiteral("dialog-error") << summary
           << (readsMarkup(bus) ? body.toHtmlEscaped() : body) << QStringList() << hints
           << int(0); // never expires
    return bus.call(notice, QDBus::Block, NoticeWaitMs).type() == QDBusMessage::ReplyMessage;
}
