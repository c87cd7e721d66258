/*
 * Plans local reminders for today and the days ahead and hands them to the platform's scheduler.
 * plan works out the list from the stored settings, streak and ignored count, and sync replaces
 * whatever was scheduled with it. Opening the app and playing both change the ignored count first
 * and sync afterwards, because that count decides how far apart the reminders lie.
 */
#include "services/notify.h"

#include <algorithm>
#include <limits>

using namespace Qt::StringLiterals;

namespace tilvana {
namespace {

QString iso(const CivilDate& d) { return QString::fromStdString(iso_date(d)); }

CivilDate civil(const QDate& d) { return {d.year(), d.month(), d.day()}; }

// Clamping happens in 64 bits before the narrowing, so an out-of-range stored hour cannot wrap
// into a valid one.
int clamp_hour(qint64 hour) {
    return int(std::clamp<qint64>(hour, Notify::QUIET_END, Notify::MAX_HOUR));
}

}  // namespace

// The channel is created before sync, since every scheduled reminder names it.
Notify::Notify(Store& store, I18n& i18n, const Clock& clock, NotificationScheduler& scheduler)
    : _store(store), _i18n(i18n), _clock(clock), _scheduler(scheduler) {
    if (!_scheduler.available()) return;
    _scheduler.initialise();
    _scheduler.create_channel(CHANNEL_ID, _i18n.t(u"notifications"));
    request_permission();
    sync();
}

int Notify::backoff_step(qint64 ignored) {
    if (ignored <= 2) return 1;
    if (ignored <= 5) return 2;
    if (ignored <= 9) return 3;
    return 7;
}

// The offset is subtracted because the hour is local: at UTC+3:30, 18:00 becomes 64800 - 12600 =
// 52200 seconds into the UTC day.
qint64 Notify::local_time_to_unix(const CivilDate& date, int hour) const {
    return days_from_civil(date) * 86400 + qint64(hour) * 3600 - _clock.utc_offset_seconds();
}

QList<Reminder> Notify::plan() const { return plan(_clock.now()); }

QList<Reminder> Notify::plan(const QDateTime& now) const {
    QList<Reminder> reminders;
    if (!_store.notify_on) return reminders;
    const CivilDate today = civil(now.date());
    const bool played_today = _store.streak_last == iso(today);
    const int hour = clamp_hour(_store.notify_hour);
    const int step = backoff_step(_store.notify_ignored);

    for (int day = 0; day <= DAYS_AHEAD; ++day) {
        // Day 0 passes for every step. With 4 ignored the step is 2, which keeps days 0, 2, 4 and
        // so on.
        if (day % step != 0) continue;
        // Today's reminder is only worth sending before the chosen hour, and never after the
        // day's challenge is done; the later streak hour does not extend that.
        if (day == 0 && (played_today || now.time().hour() >= hour)) continue;
        QString kind;
        int at_hour = hour;
        if (day == 0 && _store.streak_count >= 3) {
            kind = u"streak"_s;
            at_hour = clamp_hour(qint64(hour) + STREAK_HOUR_OFFSET);
        } else {
            // The kind follows the distance from today, not the streak: at step 2, day 2 is still
            // "daily" and day 4 is "comeback".
            kind = day >= 3 ? u"comeback"_s : u"daily"_s;
        }
        const qint64 at = local_time_to_unix(today, at_hour) + qint64(day) * 86400;
        reminders.append(_reminder(day, at, kind));
    }
    std::stable_sort(reminders.begin(), reminders.end(),
                     [](const Reminder& a, const Reminder& b) { return a.at < b.at; });
    return reminders;
}

Reminder Notify::_reminder(int day, qint64 at, const QString& kind) const {
    // The id depends on the day offset alone, which lets sync cancel reminders without knowing
    // what an earlier plan held.
    Reminder r{FIRST_ID + day, at, kind, {}, {}};
    if (kind == u"streak") {
        r.title = _i18n.t(u"notif_streak_title", {_i18n.digits(_store.streak_count)});
        const bool has_shield = _store.held(Item::shield) >= 1;
        r.body = _i18n.t(has_shield ? u"notif_streak_shield" : u"notif_streak_body");
    } else if (kind == u"comeback") {
        r.title = _i18n.t(u"notif_comeback_title");
        r.body = _i18n.t(u"notif_comeback_body");
    } else {
        r.title = _i18n.t(u"notif_daily_title");
        r.body = _i18n.t(u"notif_daily_body");
    }
    return r;
}

void Notify::sync() {
    if (!_scheduler.available()) return;
    // The whole id range is cancelled, including days the new plan skips, and before the notify_on
    // check, so switching reminders off also clears those already scheduled.
    for (int day = 0; day <= DAYS_AHEAD; ++day) _scheduler.cancel(FIRST_ID + day);
    if (!_store.notify_on) return;
    const QList<Reminder> reminders = plan();
    // Taken after planning, so a moment that has come meanwhile is not handed over as past.
    const qint64 now = _clock.unix_time();
    for (const Reminder& r : reminders) {
        const qint64 delay = r.at - now;
        if (delay <= 0) continue;
        _scheduler.schedule(r.id, CHANNEL_ID, r.title, r.body, delay);
    }
}

// The ignored count moves at most once per calendar day: a second opening finds today's date
// stored and skips it. Opening on the 1st and next on the 4th adds one, not three. With no stored
// date the count stays as it was.
void Notify::on_app_open() {
    const QString today = _clock.today_iso();
    if (!_store.notify_last_planned.isEmpty() && _store.notify_last_planned != today) {
        if (_store.streak_last != today) {
            if (_store.notify_ignored < std::numeric_limits<qint64>::max())
                _store.notify_ignored += 1;
        } else {
            _store.notify_ignored = 0;
        }
    }
    _store.notify_last_planned = today;
    // On the writer's thread: the start-up's first frame does not wait for the disk.
    _store.save_in_background();
    sync();
}

// plan drops today's reminder only if streak_last already holds today, so the store must be
// updated before this call. The sync runs even when the count was 0 and nothing is written.
void Notify::on_played() {
    if (_store.notify_ignored != 0) {
        _store.notify_ignored = 0;
        _store.save();
    }
    sync();
}

bool Notify::available() const { return _scheduler.available(); }

void Notify::request_permission() {
    if (!_scheduler.available()) return;
    const std::optional<bool> may_post = _scheduler.may_post();
    // Only a definite "no" leads to the request; an empty answer asks nothing.
    if (may_post && !*may_post) _scheduler.ask_to_post();
}

// Each call opens at most one request, in a fixed order: exact alarms, battery exemption, app
// settings. A later call gets further once the earlier check no longer answers false.
void Notify::fix_delivery() {
    if (!_scheduler.available()) return;
    const std::optional<bool> exact = _scheduler.exact_alarms_allowed();
    if (exact && !*exact) {
        _scheduler.ask_exact_alarms();
        return;
    }
    const std::optional<bool> exempt = _scheduler.battery_exempt();
    if (exempt && !*exempt) {
        _scheduler.ask_battery_exemption();
        return;
    }
    if (_scheduler.offers_app_settings()) _scheduler.open_app_settings();
}


}  // namespace tilvana
