#pragma once
// The player's D-Bus session bus, where a desktop or a phone's shell runs one: the phone's own
// services (haptics, notifications) answer there.

#include <QDBusConnection>

#include <optional>

namespace tilvana {

// The session bus, connected; none where the session has no bus. It is never started on
// demand (D-Bus's "autolaunch"), so a machine without one stays without.
std::optional<QDBusConnection> session_bus();

}  // namespace tilvana
