#pragma once
// Reminders on Linux while the game is closed: each is a pair of systemd user units the game
// writes in the player's systemd configuration, a timer that fires at the reminder's moment and a
// service that runs the game in its windowless mode (--remind), which posts the one notification
// through the desktop's notification service and exits. Scheduling writes and enables the pair
// (a link in timers.target.wants), cancelling removes it; the user instance is told at the end
// of the frame, once for all the changes of that frame, when one runs, and otherwise reads the
// units at the next login. On a system without systemd the scheduler is absent.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

#include "platform/clock.h"
#include "platform/notification_scheduler.h"

class QObject;

namespace tilvana {

class SystemdTimerScheduler final : public NotificationScheduler {
public:
    struct Setup {
        QString unit_dir;  // the player's user units: ~/.config/systemd/user; empty: none written
        QString program;   // the game, as the reminders run it
        bool systemd = false;
        // Runs systemctl --user with each argument list in turn, without waiting; empty: the
        // user instance is not told (none runs).
        std::function<void(const QList<QStringList>&)> systemctl;
    };
    // This machine: systemd when it booted the system, the running program, and the user
    // instance told when it runs.
    static Setup this_system();

    SystemdTimerScheduler(Setup setup, const Clock& clock);
    ~SystemdTimerScheduler() override;

    // "tilvana-reminder-1000": the name of both units of a reminder, without the suffix.
    static QString unit_name(int id);
    // An argument of ExecStart= written so that systemd reads back exactly `text`.
    static QString exec_quote(const QString& text);
    // The moment as OnCalendar= takes it, in UTC: "2027-01-02 17:30:00 UTC".
    static QString calendar_time(qint64 unix_secs);

    bool available() const override { return _setup.systemd; }
    void initialise() override {}
    void create_channel(const QString&, const QString&) override {}
    std::optional<bool> may_post() const override { return std::nullopt; }
    void ask_to_post() override {}
    void cancel(int id) override;
    void schedule(int id, const QString& channel_id, const QString& title, const QString& content,
                  qint64 delay_secs) override;
    std::optional<bool> exact_alarms_allowed() const override { return std::nullopt; }
    void ask_exact_alarms() override {}
    std::optional<bool> battery_exempt() const override { return std::nullopt; }
    void ask_battery_exemption() override {}
    bool offers_app_settings() const override { return false; }
    void open_app_settings() override {}

    // Tells the user instance now what the frame changed (the end of the frame does it too).
    void apply();

private:
    void changed(int id, bool scheduled);

    Setup _setup;
    const Clock& _clock;
    QObject* _frame_end;  // the context of the end-of-frame call
    QList<int> _stopped, _started;
    bool _pending = false;
};

}  // namespace tilvana
