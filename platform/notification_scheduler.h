#pragma once
// The phone's local-notification scheduler: reminders that show after a delay, also when the app
// is not running. Only scheduling is required of a scheduler; the permission, exact-alarm,
// battery and settings operations may be missing on a device, and their queries say so by
// answering no value (std::nullopt) or false, in which case the matching request is not made.

#include <QString>

#include <optional>

namespace tilvana {

class NotificationScheduler {
public:
    virtual ~NotificationScheduler() = default;

    // True when a scheduler is present and offers scheduling. When false, nothing else is called.
    virtual bool available() const = 0;
    virtual void initialise() = 0;
    // A channel with default importance.
    virtual void create_channel(const QString& id, const QString& name) = 0;

    // Whether the app may post notifications; nullopt when the scheduler cannot tell.
    virtual std::optional<bool> may_post() const = 0;
    virtual void ask_to_post() = 0;

    // Cancelling an id with nothing pending is harmless.
    virtual void cancel(int id) = 0;
    virtual void schedule(int id, const QString& channel_id, const QString& title,
                          const QString& content, qint64 delay_secs) = 0;

    // nullopt when the scheduler cannot tell.
    virtual std::optional<bool> exact_alarms_allowed() const = 0;
    virtual void ask_exact_alarms() = 0;
    virtual std::optional<bool> battery_exempt() const = 0;
    virtual void ask_battery_exemption() = 0;

    virtual bool offers_app_settings() const = 0;
    virtual void open_app_settings() = 0;
};

// The desktop has no local-notification scheduler: it reports itself absent and does nothing.
class DesktopNotificationScheduler final : public NotificationScheduler {
public:
    bool available() const override;
    void initialise() override;
    void create_channel(const QString& id, const QString& name) override;
    std::optional<bool> may_post() const override;
    void ask_to_post() override;
    void cancel(int id) override;
    void schedule(int id, const QString& channel_id, const QString& title, const QString& content,
                  qint64 delay_secs) override;
    std::optional<bool> exact_alarms_allowed() const override;
    void ask_exact_alarms() override;
    std::optional<bool> battery_exempt() const override;
    void ask_battery_exemption() override;
    bool offers_app_settings() const override;
    void open_app_settings() override;
};

}  // namespace tilvana
