/*
 * Fills in the scheduler interface with answers that mean absent and requests that do nothing, so
 * callers need no separate path for the desktop.
 */
#include "platform/notification_scheduler.h"

namespace tilvana {

// False tells the caller to stop here; the methods below exist because the interface is abstract.
bool DesktopNotificationScheduler::available() const { return false; }
void DesktopNotificationScheduler::initialise() {}
void DesktopNotificationScheduler::create_channel(const QString&, const QString&) {}
// No value, not false: false would read as a refused permission and invite a request.
std::optional<bool> DesktopNotificationScheduler::may_post() const { return std::nullopt; }
void DesktopNotificationScheduler::ask_to_post() {}
void DesktopNotificationScheduler::cancel(int) {}
void DesktopNotificationScheduler::schedule(int, const QString&, const QString&, const QString&,
                                            qint64) {}
std::optional<bool> DesktopNotificationScheduler::exact_alarms_allowed() const {
    return std::nullopt;
}
void DesktopNotificationScheduler::ask_exact_alarms() {}
std::optional<bool> DesktopNotificationScheduler::battery_exempt() const { return std::nullopt; }
void DesktopNotificationScheduler::ask_battery_exemption() {}
bool DesktopNotificationScheduler::offers_app_settings() const { return false; }
void DesktopNotificationScheduler::open_app_settings() {}

}  // namespace tilvana
