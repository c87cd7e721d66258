#pragma once
// The reminder planner: the coming week of local notifications, one a day at the player's hour,
// handed to the phone's scheduler. Every plan replaces the whole previous one. A player who keeps
// opening the app without finishing a game is reminded less often (a back-off counter kept in the
// store), and any finished game resets that.
//
// Without a scheduler (the desktop) nothing is scheduled, but planning, the counter and the date
// of the last planning start still work and are saved.

#include <QDateTime>
#include <QList>
#include <QString>

#include "core/civil_date.h"
#include "platform/clock.h"
#include "platform/notification_scheduler.h"
#include "i18n/i18n.h"
#include "store/store.h"

namespace tilvana {

// One planned notification; texts in the current locale.
struct Reminder {
    int id = 0;
    qint64 at = 0;  // Unix seconds
    QString kind;   // "daily", "streak" or "comeback"
    QString title;
    QString body;

    friend bool operator==(const Reminder&, const Reminder&) = default;
};

class Notify {
public:
    static inline const QString CHANNEL_ID = QStringLiteral("daily_reminders");
    static constexpr int DAYS_AHEAD = 7;
    static constexpr int QUIET_END = 8;  // earliest hour a reminder may fire
    static constexpr int MAX_HOUR = 22;  // latest hour a reminder may fire
    static constexpr int STREAK_HOUR_OFFSET = 1;
    // Day d of a plan has the id FIRST_ID + d, so a plan uses 1000..1007.
    static constexpr int FIRST_ID = 1000;

    // When the scheduler is available, initialises it, creates the channel, asks for permission
    // and plans the week.
    Notify(Store& store, I18n& i18n, const Clock& clock, NotificationScheduler& scheduler);

    // A reminder every N days for a back-off counter.
    static int backoff_step(qint64 ignored);
    // The Unix time of `hour`:00 local time on `date`, with the clock's present UTC offset.
    qint64 local_time_to_unix(const CivilDate& date, int hour) const;

    // The reminders for the local time `now` (the clock's now when not given), earliest first.
    QList<Reminder> plan() const;
    QList<Reminder> plan(const QDateTime& now) const;

    // Cancels all eight ids, then schedules the current plan's reminders still to come.
    void sync();
    // Once at every start of the app: counts a new day without a finished game, then plans.
    void on_app_open();
    // At the end of every game: clears the back-off, then plans.
    void on_played();

    bool available() const;
    void request_permission();
    // One delivery setting per press: exact alarms, then the battery exemption, then app info.
    void fix_delivery();

private:
    Reminder _reminder(int day, qint64 at, const QString& kind) const;

    Store& _store;
    I18n& _i18n;
    const Clock& _clock;
    NotificationScheduler& _scheduler;
};

}  // namespace tilvana
