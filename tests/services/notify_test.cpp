// The reminder planner: the week's plan (ids, kinds, moments, texts), the quiet hours and the
// back-off, what goes to the scheduler and in which order, the counter kept across app starts,
// and a device without a scheduler.
#include "services/notify.h"

#include <gtest/gtest.h>

#include <QDateTime>
#include <QTimeZone>

#include <memory>
#include <optional>
#include <vector>

#include "store/store_fixture.h"
#include "support/fake_notification_scheduler.h"

namespace tilvana {

// GoogleTest finds this through argument-dependent lookup in Reminder's namespace, so it sits in
// tilvana itself. Inside the unnamed namespace below, the lookup would miss it and a failed
// comparison would not print a reminder's fields.
inline void PrintTo(const Reminder& r, std::ostream* os) {
    *os << '{' << r.id << ", " << r.at << ", " << r.kind.toStdString() << ", "
        << r.title.toStdString() << ", " << r.body.toStdString() << '}';
}

namespace {

using namespace Qt::StringLiterals;

// Seconds east of UTC: 3 * 3600 + 30 * 60 = 12600.
constexpr int TEHRAN = 12600;  // +03:30
const QDate TODAY(2024, 12, 20);

// The fixed offset makes a moment independent of the time zone of the machine that runs the tests.
QDateTime tehran(QDate date, int hour, int minute = 0) {
    return QDateTime(date, QTime(hour, minute), Qt::OffsetFromUTC, TEHRAN);
}

QString iso(QDate d) { return d.toString(Qt::ISODate); }

// "1000 streak +0 21:00, 1001 daily +1 20:00, ...": id, kind, days after today, local time.
QString describe(const QList<Reminder>& plan) {
    QStringList parts;
    for (const Reminder& r : plan) {
        // The moment is read back in the offset that tehran() builds with. In UTC, a 20:00
        // reminder would show as 16:30.
        const QDateTime t = QDateTime::fromSecsSinceEpoch(r.at, Qt::OffsetFromUTC, TEHRAN);
        parts << u"%1 %2 +%3 %4"_s.arg(r.id)
                     .arg(r.kind)
                     .arg(TODAY.daysTo(t.date()))
                     .arg(t.time().toString(u"HH:mm"_s));
    }
    return parts.join(u", "_s);
}

// One id for each day from today (1000) to a week ahead (1007), in the order in which sync() is
// expected to cancel them.
QStringList cancels_of_every_id() {
    QStringList out;
    for (int id = 1000; id <= 1007; ++id) out << u"cancel(%1)"_s.arg(id);
    return out;
}

// A clock that, once started, moves on by `step` seconds each time it is read, as time passes
// while the app works.
class MovingClock final : public Clock {
public:
    MovingClock(QDateTime start, qint64 step) : _at(std::move(start)), _step(step) {}
    QDateTime now() const override {
        const QDateTime now = _at;
        // The reading returned is the one before the step, so the first read after starting still
        // gives the current moment and the second gives it plus the step. While `running` is false
        // the clock stands still, so a service can be built without using up time.
        if (running) _at = _at.addSecs(_step);
        return now;
    }
    bool running = false;

private:
    // Mutable because now() is const in the Clock interface, yet a read has to move the time on.
    mutable QDateTime _at;
    qint64 _step;
};

class NotifyTest : public StoreFixture {
protected:
    FakeNotificationScheduler scheduler;
    std::unique_ptr<Store> store;

    // The worked example's player: a four-day streak, no daily challenge today, no shields.
    void SetUp() override {
        // 10:00 is before the reminder hour, so today is still open in the plan.
        clock.set(tehran(TODAY, 10));
        store = open_store();
        i18n.set_locale(u"en"_s);
        store->streak_count = 4;
        // A last streak day of yesterday means today's challenge is not finished; today's date
        // here would drop today's reminder.
        store->streak_last = iso(TODAY.addDays(-1));
    }

    // The service as start-up leaves it, with the scheduler's record cleared.
    std::unique_ptr<Notify> make_notify(const Clock& with_clock) {
        auto notify = std::make_unique<Notify>(*store, i18n, with_clock, scheduler);
        // The constructor has already initialised the scheduler and planned once. Clearing that
        // away lets a test compare actions() with just what its own calls cause.
        scheduler.clear();
        return notify;
    }
    std::unique_ptr<Notify> make_notify() { return make_notify(clock); }

    std::unique_ptr<Store> reopen() {
        // Flushing first puts pending changes into the saved data, so the second store reads what
        // a restarted app would find. The first store stays open and usable.
        store->flush();
        return open_store();
    }
};

TEST_F(NotifyTest, WorkedExamplePlansAndSchedulesTheWeek) {
    auto notify = make_notify();
    const QList<Reminder> plan = notify->plan();
    EXPECT_EQ(describe(plan),
              u"1000 streak +0 21:00, 1001 daily +1 20:00, 1002 daily +2 20:00, "
              "1003 comeback +3 20:00, 1004 comeback +4 20:00, 1005 comeback +5 20:00, "
              "1006 comeback +6 20:00, 1007 comeback +7 20:00"_s);
    ASSERT_EQ(plan.size(), 8);
    // A streak of 4 turns today's reminder into a warning one hour after the chosen 20:00.
    EXPECT_EQ(plan[0].at, tehran(TODAY, 21).toSecsSinceEpoch());
    EXPECT_EQ(plan[0].title, u"4 days in a row!"_s);
    EXPECT_EQ(plan[0].body, u"Finish today's challenge to keep your streak."_s);
    for (int i : {1, 2}) {
        EXPECT_EQ(plan[i].title, u"Your fal is waiting"_s);
        EXPECT_EQ(plan[i].body, u"Open the game to read it — today's challenge is ready too."_s);
    }
    // The kind follows the distance from today: days 1 and 2 are daily, and from day 3 on they are
    // comeback reminders.
    for (int i = 3; i < 8; ++i) {
        EXPECT_EQ(plan[i].title, u"It's been a few days"_s);
        EXPECT_EQ(plan[i].body, u"Your treasury misses you — come and read today's fal."_s);
    }

    notify->sync();
    // All eight cancels come before the first schedule, so a reminder left from an earlier plan
    // cannot outlive the new one.
    QStringList expected_actions = cancels_of_every_id();
    for (int id = 1000; id <= 1007; ++id) expected_actions << u"schedule(%1)"_s.arg(id);
    EXPECT_EQ(scheduler.actions(), expected_actions);
    // Delays counted from 10:00. Today's 21:00 is 11 hours away, tomorrow's 20:00 is 14 + 20 = 34,
    // and each later day adds 24, up to 34 + 6 * 24 = 178.
    const qint64 hours[] = {11, 34, 58, 82, 106, 130, 154, 178};
    ASSERT_EQ(scheduler.scheduled.size(), 8);
    for (int i = 0; i < 8; ++i) {
        const auto& s = scheduler.scheduled[i];
        EXPECT_EQ(s.id, 1000 + i);
        EXPECT_EQ(s.delay_secs, hours[i] * 3600) << "reminder " << s.id;
        EXPECT_EQ(s.channel_id, u"daily_reminders"_s);
        EXPECT_EQ(s.title, plan[i].title);
        EXPECT_EQ(s.content, plan[i].body);
    }
}

TEST_F(NotifyTest, TextsFollowTheLocale) {
    i18n.set_locale(u"fa"_s);
    auto notify = make_notify();
    const QList<Reminder> plan = notify->plan();
    ASSERT_EQ(plan.size(), 8);
    // Spelled out, unlike the texts below, to pin that the streak number is written in Persian
    // digits.
    EXPECT_EQ(plan[0].title, u"🔥 ۴ روز پیاپی"_s);
    EXPECT_EQ(plan[0].body, i18n.t(u"notif_streak_body"));
    EXPECT_EQ(plan[1].title, i18n.t(u"notif_daily_title"));
    EXPECT_EQ(plan[7].body, i18n.t(u"notif_comeback_body"));
    // The comparisons with i18n.t() would also pass if the lookup gave the English text; this one
    // would not.
    EXPECT_NE(plan[7].body, u"Your treasury misses you — come and read today's fal."_s);
}

TEST_F(NotifyTest, PlanEdgeCases) {
    struct Case {
        const char* what;
        int now_hour, now_minute;
        qint64 notify_hour, streak_count, shields, ignored;
        bool played_today;
        const char* plan;
        const char* first_body = nullptr;  // checked when given
    };
    // The week with today left out. The remaining ids keep their places, so the list starts at
    // 1001 and does not renumber.
    const char* from_day_1 =
        "1001 daily +1 20:00, 1002 daily +2 20:00, 1003 comeback +3 20:00, "
        "1004 comeback +4 20:00, 1005 comeback +5 20:00, 1006 comeback +6 20:00, "
        "1007 comeback +7 20:00";
    // The chosen hour is first brought into 8 to 22, so 6 plans 08:00 and 23 plans 22:00. Today is
    // dropped once that hour is reached, even when a streak warning would come later: at 20:30 the
    // 21:00 warning is gone too. A streak of 3 earns a warning and a streak of 2 does not; the
    // warning comes an hour later but no later than 22:00. The ignored counter thins the days by
    // their distance from today: at 3 the step is 2, which keeps 0, 2, 4 and 6 under ids 1000,
    // 1002, 1004 and 1006.
    const Case cases[] = {
        {"at 20:30 the streak hour does not save today", 20, 30, 20, 4, 0, 0, false, from_day_1},
        {"at the chosen hour exactly", 20, 0, 20, 4, 0, 0, false, from_day_1},
        {"daily challenge finished today", 10, 0, 20, 4, 0, 0, true, from_day_1},
        {"streak 2 is an ordinary day", 10, 0, 20, 2, 0, 0, false,
         "1000 daily +0 20:00, 1001 daily +1 20:00, 1002 daily +2 20:00, "
         "1003 comeback +3 20:00, 1004 comeback +4 20:00, 1005 comeback +5 20:00, "
         "1006 comeback +6 20:00, 1007 comeback +7 20:00"},
        {"hour 22 keeps the streak warning at 22", 10, 0, 22, 3, 0, 0, false,
         "1000 streak +0 22:00, 1001 daily +1 22:00, 1002 daily +2 22:00, "
         "1003 comeback +3 22:00, 1004 comeback +4 22:00, 1005 comeback +5 22:00, "
         "1006 comeback +6 22:00, 1007 comeback +7 22:00",
         "Finish today's challenge to keep your streak."},
        {"a shield changes the warning", 10, 0, 20, 4, 1, 0, false,
         "1000 streak +0 21:00, 1001 daily +1 20:00, 1002 daily +2 20:00, "
         "1003 comeback +3 20:00, 1004 comeback +4 20:00, 1005 comeback +5 20:00, "
         "1006 comeback +6 20:00, 1007 comeback +7 20:00",
         "You have a shield — but why spend it? Today's challenge is enough."},
        {"ignored 3: every second day", 10, 0, 20, 0, 0, 3, false,
         "1000 daily +0 20:00, 1002 daily +2 20:00, 1004 comeback +4 20:00, "
         "1006 comeback +6 20:00"},
        {"ignored 6: every third day", 10, 0, 20, 0, 0, 6, false,
         "1000 daily +0 20:00, 1003 comeback +3 20:00, 1006 comeback +6 20:00"},
        {"ignored 10: today and in a week", 10, 0, 20, 0, 0, 10, false,
         "1000 daily +0 20:00, 1007 comeback +7 20:00"},
        {"ignored 10, past the hour: only in a week", 21, 0, 20, 0, 0, 10, false,
         "1007 comeback +7 20:00"},
        {"hour 6 plans 8:00", 7, 0, 6, 0, 0, 10, false,
         "1000 daily +0 08:00, 1007 comeback +7 08:00"},
        {"hour 6 at 9:00 is past 8:00", 9, 0, 6, 0, 0, 10, false, "1007 comeback +7 08:00"},
        {"hour 23 plans 22:00, the warning too", 10, 0, 23, 5, 0, 10, false,
         "1000 streak +0 22:00, 1007 comeback +7 22:00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case sets all the state it depends on, so nothing carries over from the case
        // before.
        clock.set(tehran(TODAY, c.now_hour, c.now_minute));
        store->notify_hour = c.notify_hour;
        store->streak_count = c.streak_count;
        store->inventory[u"shield"_s] = c.shields;
        store->notify_ignored = c.ignored;
        store->streak_last = iso(c.played_today ? TODAY : TODAY.addDays(-1));
        auto notify = make_notify();

        const QList<Reminder> plan = notify->plan();
        EXPECT_EQ(describe(plan), QString::fromUtf8(c.plan));
        if (c.first_body) {
            // Stops before plan[0] is read from an empty list.
            ASSERT_FALSE(plan.isEmpty());
            EXPECT_EQ(plan[0].body, QString::fromUtf8(c.first_body));
        }
        // The limit on the hour applies to the plan alone and is not written back to the player's
        // setting.
        EXPECT_EQ(store->notify_hour, c.notify_hour) << "the stored hour stays as it was";
    }
}

TEST_F(NotifyTest, PlanForAGivenMomentUsesItsDateAndHour) {
    auto notify = make_notify();
    store->streak_count = 0;
    // Yesterday at 21:00: yesterday's reminder is past its hour, the week runs from yesterday.
    EXPECT_EQ(describe(notify->plan(tehran(TODAY.addDays(-1), 21))),
              u"1001 daily +0 20:00, 1002 daily +1 20:00, 1003 comeback +2 20:00, "
              "1004 comeback +3 20:00, 1005 comeback +4 20:00, 1006 comeback +5 20:00, "
              "1007 comeback +6 20:00"_s);
}

TEST(NotifyBackoff, StepGrowsWithTheIgnoredCounter) {
    // The values stand on both sides of the limits 3, 6 and 10. A negative counter gives the
    // ordinary step of 1.
    const std::pair<qint64, int> cases[] = {{-1, 1}, {0, 1}, {2, 1}, {3, 2},  {5, 2},
                                            {6, 3},  {9, 3}, {10, 7}, {1000, 7}};
    for (const auto& [ignored, step] : cases)
        EXPECT_EQ(Notify::backoff_step(ignored), step) << "ignored " << ignored;
}

TEST_F(NotifyTest, LocalTimeToUnixUsesTheClocksPresentOffset) {
    auto notify = make_notify();
    const CivilDate date{2024, 12, 20};
    const qint64 midnight_utc = 1734652800;
    // Local time is ahead of UTC here, so the offset is subtracted: 1734652800 + 72000 - 12600 =
    // 1734712200.
    EXPECT_EQ(notify->local_time_to_unix(date, 20), midnight_utc + 20 * 3600 - 12600);
    EXPECT_EQ(notify->local_time_to_unix(date, 20), 1734712200);

    // The clock stands in June at five hours behind UTC while the date is in December. The offset
    // comes from the clock's reading, not from the date, so local midnight falls 18000 seconds
    // after midnight UTC.
    clock.set(QDateTime(QDate(2024, 6, 1), QTime(9, 0), Qt::OffsetFromUTC, -18000));
    EXPECT_EQ(notify->local_time_to_unix(date, 0), midnight_utc + 18000);
    clock.set(QDateTime(QDate(2024, 6, 1), QTime(9, 0), Qt::UTC));
    EXPECT_EQ(notify->local_time_to_unix(date, 8), midnight_utc + 8 * 3600);
}

TEST_F(NotifyTest, SwitchedOffCancelsEveryIdAndSchedulesNothing) {
    store->notify_on = false;
    auto notify = make_notify();
    EXPECT_TRUE(notify->plan().isEmpty());
    notify->sync();
    // Cancelling still happens when reminders are off; otherwise those scheduled before the switch
    // would still appear.
    EXPECT_EQ(scheduler.actions(), cancels_of_every_id());
    EXPECT_TRUE(scheduler.scheduled.isEmpty());
}

TEST_F(NotifyTest, ReminderWhoseMomentPassedWhilePlanningIsNotScheduled) {
    // Planned at 19:59 for 20:00; a minute passes at every read of the clock, so by the time
    // the delays are taken today's moment is gone.
    store->streak_count = 0;
    MovingClock moving(tehran(TODAY, 19, 59), 60);
    auto notify = make_notify(moving);
    // With the clock standing still, today's reminder is in the plan, which shows that its absence
    // below comes from the passing time.
    EXPECT_TRUE(describe(notify->plan()).startsWith(u"1000 daily +0 20:00"_s));
    // From here the first read gives 19:59 and the next 20:00, which leaves no positive delay for
    // the 20:00 reminder.
    moving.running = true;
    notify->sync();
    ASSERT_EQ(scheduler.scheduled.size(), 7);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(scheduler.scheduled[i].id, 1001 + i);
        EXPECT_GT(scheduler.scheduled[i].delay_secs, 0);
    }
}

TEST_F(NotifyTest, AppOpenCountsNewDaysWithoutAFinishedGame) {
    struct Case {
        const char* what;
        std::optional<int> last_planned_days_ago;  // empty: never planned
        bool played_today;
        qint64 before, after;
    };
    // The counter rises by one when the last planned day is not today and today's challenge is
    // unfinished, however long the gap: 4 days away turns 2 into 3, not 6. A finished challenge
    // sets it to 0, and with no planned day recorded it stays as stored.
    const Case cases[] = {
        {"first start", std::nullopt, false, 0, 0},
        {"first start keeps a stored counter", std::nullopt, false, 4, 4},
        {"second start on one day", 0, false, 5, 5},
        {"new day without a game", 1, false, 2, 3},
        {"days without a start count once", 4, false, 2, 3},
        {"new day after today's challenge", 1, true, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store->notify_last_planned =
            c.last_planned_days_ago ? iso(TODAY.addDays(-*c.last_planned_days_ago)) : QString();
        store->streak_last = iso(c.played_today ? TODAY : TODAY.addDays(-2));
        store->notify_ignored = c.before;
        auto notify = make_notify();
        // Reset after the service is built, so that just the writes of on_app_open() are counted.
        writes = 0;

        notify->on_app_open();
        EXPECT_EQ(store->notify_ignored, c.after);
        EXPECT_EQ(store->notify_last_planned, iso(TODAY));
        // The writer works in the background, so the count is final only after this wait. It is
        // checked before reopen(), whose flush could write as well.
        store->wait_for_writes();
        EXPECT_EQ(writes, 1) << "handed to the writer at once, and written once";
        // On a string list, startsWith() compares the first entry, so this says that the first
        // scheduler action is the cancel of id 1000.
        EXPECT_TRUE(scheduler.actions().startsWith(u"cancel(1000)"_s)) << "then planned";
        auto saved = reopen();
        EXPECT_EQ(saved->notify_ignored, c.after);
        EXPECT_EQ(saved->notify_last_planned, iso(TODAY));
    }
}

TEST_F(NotifyTest, CounterRisesOncePerDayAndAFinishedGameResetsIt) {
    // With no streak day recorded, none of the openings below counts as a day already played.
    store->streak_last.clear();
    auto notify = make_notify();
    // Opens the app at 9:00, `day` days after TODAY, and returns the counter that results.
    auto open_on = [&](int day) {
        clock.set(tehran(TODAY.addDays(day), 9));
        notify->on_app_open();
        return store->notify_ignored;
    };
    EXPECT_EQ(open_on(0), 0);
    EXPECT_EQ(open_on(1), 1);
    EXPECT_EQ(open_on(1), 1);
    EXPECT_EQ(open_on(2), 2);
    // Three days after the last opening, yet the counter rises by one, from 2 to 3.
    EXPECT_EQ(open_on(5), 3);

    store->wait_for_writes();  // the openings' writes, handed to the writer
    writes = 0;
    scheduler.clear();
    notify->on_played();
    EXPECT_EQ(store->notify_ignored, 0);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(reopen()->notify_ignored, 0);
    // A counter of 3 had cut the week to four reminders; at 0 the step is 1 again. Today is among
    // the eight because on_played() leaves the empty streak_last alone.
    EXPECT_EQ(scheduler.scheduled.size(), 8) << "planned again, with every day back";

    writes = 0;
    notify->on_played();
    EXPECT_EQ(writes, 0) << "nothing to write when the counter is already 0";
    // The reset does not stop the counting: the next day without a finished game raises it from 0
    // to 1.
    EXPECT_EQ(open_on(6), 1);
}

TEST_F(NotifyTest, StartUpInitialisesCreatesTheChannelAsksAndPlans) {
    i18n.set_locale(u"fa"_s);
    // Set before construction, because the constructor itself asks for permission.
    scheduler.may_post_answer = false;
    // Built directly, since make_notify() would clear the start-up actions compared here.
    Notify notify(*store, i18n, clock, scheduler);
    QStringList expected = {u"initialise"_s, u"create_channel(daily_reminders, یادآوری‌ها)"_s,
                            u"ask_to_post"_s};
    expected << cancels_of_every_id();
    for (int id = 1000; id <= 1007; ++id) expected << u"schedule(%1)"_s.arg(id);
    EXPECT_EQ(scheduler.actions(), expected) << "a refused permission still schedules";
    EXPECT_TRUE(notify.available());
}

TEST_F(NotifyTest, RequestPermissionAsksOnlyWhenThePostingIsRefused) {
    // An empty answer is not taken as a refusal; a plain false alone leads to the question.
    const std::pair<std::optional<bool>, QStringList> cases[] = {
        {std::nullopt, {}}, {true, {}}, {false, {u"ask_to_post"_s}}};
    for (const auto& [may_post, actions] : cases) {
        auto notify = make_notify();
        scheduler.may_post_answer = may_post;
        notify->request_permission();
        EXPECT_EQ(scheduler.actions(), actions);
        scheduler.clear();
    }
}

TEST_F(NotifyTest, FixDeliveryTakesTheFirstStepThatApplies) {
    struct Case {
        std::optional<bool> exact, exempt;
        bool settings;
        QStringList actions;
    };
    // One call takes one step, in a fixed order: exact alarms, battery exemption, app settings. A
    // step is taken on a plain false, so an empty answer passes on to the next one. When nothing
    // is refused and no settings page is offered, nothing happens.
    const Case cases[] = {
        {false, false, true, {u"ask_exact_alarms"_s}},
        {true, false, true, {u"ask_battery_exemption"_s}},
        {std::nullopt, false, true, {u"ask_battery_exemption"_s}},
        {true, true, true, {u"open_app_settings"_s}},
        {std::nullopt, std::nullopt, true, {u"open_app_settings"_s}},
        {std::nullopt, std::nullopt, false, {}},
    };
    for (const Case& c : cases) {
        auto notify = make_notify();
        scheduler.exact_alarms_answer = c.exact;
        scheduler.battery_exempt_answer = c.exempt;
        scheduler.settings_offered = c.settings;
        notify->fix_delivery();
        EXPECT_EQ(scheduler.actions(), c.actions);
        scheduler.clear();
    }
}

TEST_F(NotifyTest, WithoutASchedulerNothingIsCalledButTheCounterIsKept) {
    scheduler.present = false;
    // These refusals would lead to requests if a scheduler were present, so the silence checked
    // below is due to its absence.
    scheduler.may_post_answer = false;
    scheduler.exact_alarms_answer = false;
    store->notify_last_planned = iso(TODAY.addDays(-1));
    store->notify_ignored = 2;
    Notify notify(*store, i18n, clock, scheduler);

    EXPECT_FALSE(notify.available());
    notify.on_app_open();
    notify.sync();
    notify.request_permission();
    notify.fix_delivery();
    // Asking whether a scheduler exists is the one call allowed, from the constructor through
    // fix_delivery().
    for (const QString& call : scheduler.calls) EXPECT_EQ(call, u"available?"_s);
    // on_app_open() raised the counter from 2 to 3, so the step is 2 and days 0, 2, 4 and 6
    // remain.
    EXPECT_EQ(describe(notify.plan()),
              u"1000 streak +0 21:00, 1002 daily +2 20:00, 1004 comeback +4 20:00, "
              "1006 comeback +6 20:00"_s)
        << "planning still works, with the raised counter";

    auto saved = reopen();
    EXPECT_EQ(saved->notify_ignored, 3);
    EXPECT_EQ(saved->notify_last_planned, iso(TODAY));
    notify.on_played();
    EXPECT_EQ(store->notify_ignored, 0);
    // Checked again to cover on_played(), which resets the counter and must not reach the absent
    // scheduler either.
    for (const QString& call : scheduler.calls) EXPECT_EQ(call, u"available?"_s);
}

}  // namespace
}  // namespace tilvana
