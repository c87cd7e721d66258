#pragma once
// One notification on the desktop's or the phone shell's notification service
// (org.freedesktop.Notifications on the session bus), in the game's name: its desktop entry and
// icon, so the shell shows it as the game's.

#include <QDBusConnection>
#include <QString>

namespace tilvana {

struct NotificationPosted {
    bool ok = false;
    quint32 id = 0;  // the service's number for it
    QString error;   // why not, when not
};

// Posts `title` and `body` and waits up to `wait_ms` for the service's answer.
NotificationPosted post_notification(QDBusConnection bus, const QString& app_id, const QString& title,
                                     const QString& body, int wait_ms = 25000);

}  // namespace tilvana
