/*
 * Turns a buzz length into a theme event and sends it to the feedback service without blocking.
 * The constructor looks once whether the service can be reached; vibrate() relies on that flag,
 * and an answer showing the service or its method gone clears it for the rest of the object's
 * life. Answers arrive through the event loop, so triggered() needs one running.
 */
#include "platform/feedback_vibration.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

#include <cstdlib>

namespace tilvana {

QString FeedbackVibration::event_for(int ms) {
    const Event* best = &EVENTS[0];
    for (const Event& e : EVENTS)
        if (std::abs(e.ms - ms) < std::abs(best->ms - ms)) best = &e;
    return QString::fromLatin1(best->name);
}

FeedbackVibration::FeedbackVibration(std::optional<QDBusConnection> bus, QString app_id)
    : _bus(std::move(bus)), _app_id(std::move(app_id)) {
    if (!_bus || !_bus->isConnected() || !_bus->interface()) return;
    const QString service = QString::fromLatin1(SERVICE);
    QDBusConnectionInterface* names = _bus->interface();
    // A service not yet running counts when the bus can start it on the first call.
    _present = names->isServiceRegistered(service).value() ||
               names->activatableServiceNames().value().contains(service);
}

void FeedbackVibration::vibrate(int ms) {
    if (!_present || ms < 1) return;
    const QString event = event_for(ms);
    QDBusMessage call = QDBusMessage::createMethodCall(QString::fromLatin1(SERVICE), QString::fromLatin1(PATH),
                                                       QString::fromLatin1(INTERFACE),
                                                       QStringLiteral("TriggerFeedback"));
    const QVariantMap hints{{QStringLiteral("profile"), QStringLiteral("quiet")}};
    const int once = -1;  // each feedback of the event runs once
    call << _app_id << event << hints << once;
    // As a child of this object the watcher goes with it, so no late answer reaches a destroyed
    // receiver.
    auto* watcher = new QDBusPendingCallWatcher(_bus->asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, event](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<quint32> reply = *w;
        // Deleted later because the watcher is still emitting its signal here.
        w->deleteLater();
        if (reply.isError()) {
            // A service that went away, or something else under its name: no more asking.
            const QDBusError::ErrorType type = reply.error().type();
            // Other errors, such as a timeout, leave the flag set, and the next buzz asks again.
            if (type == QDBusError::ServiceUnknown || type == QDBusError::UnknownObject ||
                type == QDBusError::UnknownInterface || type == QDBusError::UnknownMethod)
                _present = false;
            return;
        }
        emit triggered(event, reply.value());
    });
}

}  // namespace tilvana
