#include "platform/session_bus.h"

#include <QFileInfo>

namespace tilvana {

std::optional<QDBusConnection> session_bus() {
    // Where neither names a bus, D-Bus would try to launch one for the session.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
        if (runtime.isEmpty() || !QFileInfo::exists(runtime + QStringLiteral("/bus"))) return std::nullopt;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return std::nullopt;
    return bus;
}

}  // namespace tilvana
