/*
 * Builds one Notify call, sends it on the given bus and blocks the calling thread until the reply,
 * an error or the timeout, which it turns into a NotificationPosted.
 */
#include "platform/desktop_notification.h"

#include <QDBusMessage>
#include <QDBusReply>
#include <QVariantMap>

namespace tilvana {

NotificationPosted post_notification(QDBusConnection bus, const QString& app_id, const QString& title,
                                     const QString& body, int wait_ms) {
    if (!bus.isConnected()) return {false, 0, QStringLiteral("no session bus")};
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), app_id},
        {QStringLiteral("urgency"), QVariant::fromValue(uchar(1))},  // normal
    };
    // 0 replaces no earlier notification, and the unsigned type is part of the call's signature.
    const quint32 replaces = 0;
    const int expire = -1;  // as the service decides
    call << QStringLiteral("Tilvana") << replaces << app_id << title << body << QStringList() << hints << expire;
    const QDBusReply<quint32> reply = bus.call(call, QDBus::Block, wait_ms);
    // Also taken when the answer is not a single quint32.
    if (!reply.isValid()) return {false, 0, reply.error().message()};
    return {true, reply.value(), {}};
}

}  // namespace tilvana
