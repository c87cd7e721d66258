// The rules that change saved progress: the day streak along the calendar, game-over records,
// coins, themes, achievements, collected poems and the reset, and when each of them writes.
#include "store/store.h"

#include <gtest/gtest.h>

#include <QVariantList>

#include <limits>
#include <optional>

#include "core/civil_date.h"
#include "store/store_fixture.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

// Gives a date in the form streak_last is saved in, such as 2024-12-20.
QString iso(const CivilDate& d) { return QString::fromStdString(iso_date(d)); }

using Progress = StoreFixture;

// The gap between the last counted day and today decides. A gap of 0 changes nothing, 1 adds a
// day, and 2 adds a day if a shield can be spent, otherwise the count restarts at 1. A gap of 3
// restarts it and leaves the shields alone, since they could not cover it.
TEST_F(Progress, StreakFollowsTheCalendarAndShieldsBridgeOneMissedDay) {
    struct Case {
        const char* what;
        CivilDate today;
        std::optional<int> days_since_last;  // empty: no last day
        qint64 shields;
        qint64 count_before;
        qint64 count_after;
        qint64 shields_after;
    };
    // The month ends check real calendar arithmetic. Two days before 1 March 2024 is 28 February,
    // so the missed day is the 29th, one shield goes and 2 becomes 3. One day before 1 March 2023
    // is 28 February, with nothing missed. With no last day a stale count of 9 is not trusted and
    // becomes 1.
    const Case cases[] = {
        {"yesterday", {2024, 12, 20}, 1, 0, 4, 5, 0},
        {"today again", {2024, 12, 20}, 0, 1, 4, 4, 1},
        {"one missed day, two shields", {2024, 12, 20}, 2, 2, 4, 5, 1},
        {"one missed day, no shield", {2024, 12, 20}, 2, 0, 4, 1, 0},
        {"two missed days, shields", {2024, 12, 20}, 3, 2, 4, 1, 2},
        {"no last day", {2024, 12, 20}, std::nullopt, 1, 0, 1, 1},
        {"no last day, stale count", {2024, 12, 20}, std::nullopt, 0, 9, 1, 0},
        {"over a new year", {2025, 1, 1}, 1, 0, 2, 3, 0},
        {"over a leap day, one shield", {2024, 3, 1}, 2, 1, 2, 3, 0},
        {"end of a short February", {2023, 3, 1}, 1, 0, 2, 3, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clock.set(QDateTime(QDate(c.today.year, c.today.month, c.today.day), QTime(12, 0)));
        auto store = open_store();
        store->streak_last =
            c.days_since_last ? iso(add_days(c.today, -*c.days_since_last)) : QString();
        store->streak_count = c.count_before;
        // With no shields the entry is left out altogether, so the case also covers an inventory
        // without the key; value() then reads as 0.
        if (c.shields > 0) store->inventory[u"shield"_s] = c.shields;
        writes = 0;

        store->update_streak();
        EXPECT_EQ(store->streak_count, c.count_after);
        EXPECT_EQ(store->inventory.value(u"shield"_s), c.shields_after);
        EXPECT_EQ(store->streak_last, iso(c.today));
        // flush and a passing frame would bring out a write that had only been scheduled, so a
        // count of 0 shows that update_streak neither wrote nor asked for a write.
        store->flush();
        next_frame();
        EXPECT_EQ(writes, 0);  // the caller writes
    }
}

TEST_F(Progress, DailyChallengesAtOneMinuteToAndPastMidnightAreConsecutiveDays) {
    clock.set(QDateTime(QDate(2024, 12, 20), QTime(23, 59)));
    auto store = open_store();
    store->record_game_over(100, u"20241220"_s);
    EXPECT_EQ(store->streak_count, 1);
    // 23:59 plus 120 seconds is 00:01 on the 21st: two minutes apart, yet two calendar days, so
    // the streak grows to 2.
    clock.advance_secs(120);
    store->record_game_over(100, u"20241221"_s);
    EXPECT_EQ(store->streak_count, 2);
    EXPECT_EQ(store->streak_last, u"2024-12-21"_s);
}

// The clock set back (a trip west) or a daily of an earlier day's board: the streak neither
// breaks nor grows, and the later day stays the last one, so the next day goes on from it.
TEST_F(Progress, ADayBeforeTheLastOneCountedNeverBreaksTheStreak) {
    clock.set(QDateTime(QDate(2024, 12, 20), QTime(12, 0)));
    auto store = open_store();
    store->streak_last = u"2024-12-20"_s;
    store->streak_count = 30;
    // The shield is there to be left alone: a day before the last one must not pass for a missed
    // day and use it up.
    store->inventory[u"shield"_s] = 1;
    clock.set(QDateTime(QDate(2024, 12, 19), QTime(18, 0)));
    store->record_game_over(100, clock.today_key());
    store->record_game_over(100, u"20241101"_s);
    EXPECT_EQ(store->streak_count, 30);
    EXPECT_EQ(store->streak_last, u"2024-12-20"_s);
    EXPECT_EQ(store->inventory.value(u"shield"_s), 1);
    // Both games still count as played, although neither moved the streak.
    EXPECT_EQ(store->games_played, 2);
    // The 21st follows directly on the 20th, which stayed the last day, so 30 becomes 31. Had the
    // 19th been stored instead, this would look like a missed day.
    clock.set(QDateTime(QDate(2024, 12, 21), QTime(9, 0)));
    store->record_game_over(100, clock.today_key());
    EXPECT_EQ(store->streak_count, 31);
    EXPECT_EQ(store->streak_last, u"2024-12-21"_s);
}

// A game recorded without a daily key is an endless one. Of the two daily games on the same day
// only the first raises the count.
TEST_F(Progress, OnlyDailyChallengesCountForTheStreak) {
    auto store = open_store();
    store->record_game_over(500);
    EXPECT_EQ(store->streak_count, 0);
    EXPECT_EQ(store->streak_last, QString());
    store->record_game_over(500, u"20241220"_s);
    store->record_game_over(900, u"20241220"_s);
    EXPECT_EQ(store->streak_count, 1);
    EXPECT_EQ(store->streak_last, u"2024-12-20"_s);
}

// A new best needs three things at once: an endless game, a score above the old best, and a score
// above zero. The daily 500 fails the first, an equal 100 the second; 0 and -5 leave a best of 0
// as it is.
TEST_F(Progress, NewBestOnlyForAnEndlessScoreAboveTheOldBestAndZero) {
    struct Case {
        qint64 best_before;
        qint64 score;
        const char* daily_key;
        bool new_best;
        qint64 best_after;
    };
    const Case cases[] = {
        {100, 150, "", true, 150},
        {100, 100, "", false, 100},
        {100, 50, "", false, 100},
        {0, 0, "", false, 0},
        {0, 1, "", true, 1},
        {0, -5, "", false, 0},
        {100, 500, "20241220", false, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.best_before << " " << c.score << " " << c.daily_key);
        // The cases share one directory, so without this the next store would load the last case's
        // save and games_played would not be 1.
        QFile::remove(path(u"save.cfg"_s));
        auto store = open_store();
        store->best_score = c.best_before;
        writes = 0;
        const GameOverResult r = store->record_game_over(c.score, QString::fromLatin1(c.daily_key));
        EXPECT_EQ(r.new_best, c.new_best);
        EXPECT_EQ(store->best_score, c.best_after);
        EXPECT_EQ(store->games_played, 1);
        // Handed to the writer at once: it lands without a frame passing.
        store->wait_for_writes();
        EXPECT_EQ(writes, 1);
        const bool endless = c.daily_key[0] == '\0';
        // The top list takes every endless score while it has room, even 0 or one that is no new
        // best; daily games stay out of it.
        EXPECT_EQ(store->top_scores.size(), endless ? 1 : 0);
        if (endless) {
            // The extra parentheses keep the macro from splitting its arguments at the comma
            // inside the braces.
            EXPECT_EQ(store->top_scores.first(), (ScoreRecord{c.score, u"2024-12-20"_s}));
        }
        // A second store on the same directory reads the file back, so this checks what was saved
        // and not just what is in memory.
        EXPECT_EQ(Store(dir.path(), i18n, clock).games_played, 1);
    }
}

TEST_F(Progress, TopScoresKeepTheTenHighestHighestFirst) {
    auto store = open_store();
    // The ten scores arrive out of order and exactly fill the list, so the next ones test what
    // happens when it is full.
    for (qint64 s : {300, 100, 1000, 700, 200, 900, 400, 800, 600, 500}) store->record_game_over(s);
    ASSERT_EQ(store->top_scores.size(), 10);

    // 50 is below the lowest entry of 100, so the list stays as it was; 2000 then goes to the top
    // and pushes 100 out.
    store->record_game_over(50);
    EXPECT_EQ(store->top_scores.size(), 10);
    EXPECT_EQ(store->top_scores.last().score, 100);

    store->record_game_over(2000);
    QList<qint64> scores;
    for (const ScoreRecord& r : store->top_scores) scores.append(r.score);
    EXPECT_EQ(scores, (QList<qint64>{2000, 1000, 900, 800, 700, 600, 500, 400, 300, 200}));
    // Ten games, the one that missed the list and the one that made it: each counts as played.
    EXPECT_EQ(store->games_played, 12);
}

// The dates tell equal scores apart. 900 is from the 1st and the nine 500s are from the 2nd to the
// 10th. A new 500 on the 11th ranks behind its equals, in eleventh place, and falls off, so the
// entry of the 10th remains last.
TEST_F(Progress, AnEqualScoreAtTheTenthPlaceIsTheNewOneDropped) {
    auto store = open_store();
    for (int day = 1; day <= 10; ++day) {
        clock.set(QDateTime(QDate(2024, 12, day), QTime(12, 0)));
        store->record_game_over(day == 1 ? 900 : 500);
    }
    clock.set(QDateTime(QDate(2024, 12, 11), QTime(12, 0)));
    store->record_game_over(500);
    ASSERT_EQ(store->top_scores.size(), 10);
    EXPECT_EQ(store->top_scores.first(), (ScoreRecord{900, u"2024-12-01"_s}));
    EXPECT_EQ(store->top_scores.last(), (ScoreRecord{500, u"2024-12-10"_s}));
}

// The day's entry goes from 300 to 400 and ignores the 200 between them. best_score stays at 50
// although all three scores beat it, because daily games do not touch the endless records.
TEST_F(Progress, DailyBestKeepsTheDaysHigherScoreAndLeavesEndlessRecordsAlone) {
    auto store = open_store();
    store->best_score = 50;
    store->record_game_over(300, u"20241220"_s);
    store->record_game_over(200, u"20241220"_s);
    EXPECT_EQ(store->daily_best.value(u"20241220"_s), 300);
    store->record_game_over(400, u"20241220"_s);
    EXPECT_EQ(store->daily_best, (QMap<QString, qint64>{{u"20241220"_s, 400}}));
    EXPECT_EQ(store->games_played, 3);
    EXPECT_EQ(store->best_score, 50);
    EXPECT_TRUE(store->top_scores.isEmpty());
}

TEST_F(Progress, CoinsAreWrittenSoonOncePerFrame) {
    auto store = open_store();
    // Both additions change the total in memory at once but share one write, which waits for the
    // next frame: 250 + 600 = 850 lands in a single save.
    store->add_coins(250);
    store->add_coins(600);
    EXPECT_EQ(store->coins, 850);
    EXPECT_EQ(writes, 0);
    next_frame();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(Store(dir.path(), i18n, clock).coins, 850);
}

// Buying needs a known theme id that is not owned yet and coins enough for its price. A purchase
// takes the coins, adds the id at the end of the owned list, makes the theme active and saves
// before the call returns.
TEST_F(Progress, ThemeIsBoughtOnlyWhenAffordableNewAndKnown) {
    struct Case {
        const char* what;
        qint64 coins;
        const char* id;
        bool bought;
    };
    const Case cases[] = {
        {"exact price", 3000, "sunset", true},
        {"dearest theme", 8000, "garden", true},
        {"one coin short", 2999, "sunset", false},
        {"owned from the start", 99999, "classic", false},
        {"already bought", 99999, "neon", false},
        {"not a theme", 99999, "pink", false},
        {"a frame is no theme", 99999, "turquoise", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the last case's save, which also lets a refused purchase be checked by the file
        // still being absent.
        QFile::remove(path(u"save.cfg"_s));
        auto store = open_store();
        store->coins = c.coins;
        store->themes_owned = {u"classic"_s, u"neon"_s};
        store->theme_active = u"classic"_s;
        writes = 0;
        const QString id = QString::fromLatin1(c.id);

        EXPECT_EQ(store->buy_theme(id), c.bought);
        if (c.bought) {
            EXPECT_EQ(store->coins, 0);  // each bought at exactly its price
            EXPECT_EQ(store->themes_owned, (QStringList{u"classic"_s, u"neon"_s, id}));
            EXPECT_EQ(store->theme_active, id);
            EXPECT_EQ(writes, 1);
            EXPECT_EQ(Store(dir.path(), i18n, clock).themes_owned.last(), id);
        } else {
            EXPECT_EQ(store->coins, c.coins);
            EXPECT_EQ(store->themes_owned, (QStringList{u"classic"_s, u"neon"_s}));
            EXPECT_EQ(store->theme_active, u"classic"_s);
            // Pushes out any save that a refused purchase might have scheduled, so that the zero
            // below covers late writes too.
            store->flush();
            next_frame();
            EXPECT_EQ(writes, 0);
            EXPECT_FALSE(exists(u"save.cfg"_s));
        }
    }
}

// Each kind is looked up in its own owned list: neon is owned as a theme but refused as a frame.
// An item is refused even when the inventory holds one, since it is no look.
TEST_F(Progress, SelectingALookTakesOnlyAnOwnedOneThatIsNotActive) {
    struct Case {
        const char* what;
        ShopKind kind;
        const char* id;
        bool selected;
    };
    const Case cases[] = {
        {"owned theme", ShopKind::theme, "neon", true},
        {"owned frame", ShopKind::frame, "lapis", true},
        {"the active theme", ShopKind::theme, "classic", false},
        {"a theme not owned", ShopKind::theme, "garden", false},
        {"a theme's id for a frame", ShopKind::frame, "neon", false},
        {"an item", ShopKind::item, "undo", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QFile::remove(path(u"save.cfg"_s));
        auto store = open_store();
        store->themes_owned = {u"classic"_s, u"neon"_s};
        store->frames_owned = {u"classic"_s, u"lapis"_s};
        store->inventory[u"undo"_s] = 1;
        writes = 0;
        const QString id = QString::fromLatin1(c.id);
        EXPECT_EQ(store->select_look(c.kind, id), c.selected);
        // The already active classic theme returns false from select_look and yet is active, so
        // false means that nothing changed, not that the look is unavailable.
        EXPECT_EQ(store->look_is_active(c.kind, id), c.selected || id == u"classic"_s);
        EXPECT_EQ(store->theme_active, c.kind == ShopKind::theme && c.selected ? id : u"classic"_s);
        EXPECT_EQ(store->frame_active, c.kind == ShopKind::frame && c.selected ? id : u"classic"_s);
        // A selection is saved within the call, with no frame passing; a refused one does not
        // write.
        EXPECT_EQ(writes, c.selected ? 1 : 0);
        if (c.selected) {
            EXPECT_TRUE(Store(dir.path(), i18n, clock).look_is_active(c.kind, id));
        }
    }
}

// The first unlock records the id and pays ACH_REWARD, which the total of 500 further down pins as
// a number. A second unlock returns false, pays nothing and schedules no write.
TEST_F(Progress, AchievementPaysOnce) {
    auto store = open_store();
    EXPECT_FALSE(store->has_ach(Achievement::chain5));
    EXPECT_TRUE(store->unlock(Achievement::chain5));
    EXPECT_TRUE(store->has_ach(Achievement::chain5));
    EXPECT_EQ(store->coins, Store::ACH_REWARD);
    EXPECT_EQ(writes, 0);  // through the coins: soon
    next_frame();
    EXPECT_EQ(writes, 1);

    EXPECT_FALSE(store->unlock(Achievement::chain5));
    EXPECT_EQ(store->coins, 500);
    EXPECT_EQ(store->achievements, QStringList{u"chain5"_s});
    next_frame();
    EXPECT_EQ(writes, 1);
}

// The return value tells a new poem from one already held. A repeat does not write, so three calls
// make two writes, and the list keeps the order of collecting.
TEST_F(Progress, PoemIsCollectedOnceAndWrittenAtOnce) {
    auto store = open_store();
    EXPECT_TRUE(store->collect_fal(u"hafez_1"_s));
    EXPECT_EQ(writes, 1);
    EXPECT_FALSE(store->collect_fal(u"hafez_1"_s));
    EXPECT_TRUE(store->collect_fal(u"saadi_2"_s));
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(Store(dir.path(), i18n, clock).fal_collected,
              (QStringList{u"hafez_1"_s, u"saadi_2"_s}));
}

TEST_F(Progress, ResetStartsOverButKeepsSoundIdentityArchiveAndLanguage) {
    auto store = open_store();
    // The fields are moved away from their starting values first, as a reset that forgot one could
    // not be noticed otherwise. A new field in the store needs a line here and one in the checks
    // below.
    store->best_score = 5000;
    store->sound_on = false;
    store->music_on = false;
    store->vibrate_on = false;
    store->first_run = false;
    store->goal_index = 4;
    store->games_played = 30;
    store->achievements = {u"merge1"_s};
    store->top_scores = {{5000, u"2024-12-19"_s}};
    store->daily_best = {{u"20241219"_s, 800}};
    store->coins = 1234;
    store->themes_owned = {u"classic"_s, u"neon"_s};
    store->theme_active = u"neon"_s;
    store->streak_count = 3;
    store->streak_last = u"2024-12-19"_s;
    store->fal_collected = {u"hafez_1"_s};
    store->fal_last_date = u"20241220"_s;
    store->fal_log = {{u"hafez_1"_s, u"2024-12-20"_s, u"love"_s}};
    store->inventory = {{u"shield"_s, 2}};
    store->notify_on = false;
    store->notify_hour = 9;
    store->notify_ignored = 3;
    store->notify_last_planned = u"2024-12-20"_s;
    store->device_id = u"device0123456789abcdefgh"_s;
    store->nickname = u"پرستو"_s;
    store->pending_scores.set(u"endless"_s, 5000);
    const QList<MissionDay> archive = {{u"20241219"_s, 2, 3, {{u"m_games"_s, 2, 2, true}}}};
    store->mission_history = archive;
    store->frames_owned = {u"classic"_s, u"gold"_s};
    store->frame_active = u"gold"_s;
    store->missions = {u"20241220"_s, {}};
    i18n.locale = u"en"_s;
    writes = 0;

    store->reset_progress();
    EXPECT_EQ(writes, 1);
    // The reloaded store gets an I18n of its own, so the English it ends up with can only have
    // come from the save file.
    I18n fresh_i18n;
    const Store back(dir.path(), fresh_i18n, clock);
    // Runs the same checks on the store in memory and on the one read back, which catches a field
    // reset in one but not in the other. The cast gives both list entries the same pointer type,
    // which the loop needs to deduce it.
    for (const Store* s : {static_cast<const Store*>(store.get()), &back}) {
        EXPECT_EQ(s->best_score, 0);
        EXPECT_EQ(s->goal_index, 0);
        EXPECT_EQ(s->games_played, 0);
        EXPECT_EQ(s->coins, 0);
        EXPECT_EQ(s->streak_count, 0);
        EXPECT_EQ(s->notify_ignored, 0);
        EXPECT_TRUE(s->achievements.isEmpty());
        EXPECT_TRUE(s->top_scores.isEmpty());
        EXPECT_TRUE(s->fal_collected.isEmpty());
        EXPECT_TRUE(s->fal_log.isEmpty());
        EXPECT_TRUE(s->daily_best.isEmpty());
        EXPECT_TRUE(s->inventory.isEmpty());
        EXPECT_TRUE(s->pending_scores.isEmpty());
        EXPECT_EQ(s->streak_last, QString());
        EXPECT_EQ(s->fal_last_date, QString());  // the day's fal and its gift come again
        EXPECT_EQ(s->notify_last_planned, QString());
        EXPECT_EQ(s->themes_owned, QStringList{u"classic"_s});
        EXPECT_EQ(s->frames_owned, QStringList{u"classic"_s});
        EXPECT_EQ(s->theme_active, u"classic"_s);
        EXPECT_EQ(s->frame_active, u"classic"_s);
        EXPECT_TRUE(s->notify_on);
        EXPECT_EQ(s->notify_hour, 20);
        EXPECT_TRUE(s->first_run);
        EXPECT_TRUE(s->missions.isEmpty());

        // From here on come the values that must survive: the sound switches, the identity and the
        // mission archive.
        EXPECT_FALSE(s->sound_on);
        EXPECT_FALSE(s->music_on);
        EXPECT_FALSE(s->vibrate_on);
        EXPECT_EQ(s->device_id, u"device0123456789abcdefgh"_s);
        EXPECT_EQ(s->nickname, u"پرستو"_s);
        EXPECT_EQ(s->mission_history, archive);
    }
    EXPECT_EQ(i18n.locale, u"en"_s);
    EXPECT_EQ(fresh_i18n.locale, u"en"_s);
}

// Counters loaded from a damaged or hand-edited file may sit at the top of the range.
TEST_F(Progress, CountersAtTheTopOfTheRangeStayThere) {
    constexpr qint64 MAX = std::numeric_limits<qint64>::max();
    auto store = open_store();
    // Adding 250 to MAX - 10 would overflow, which is undefined for signed integers, so the sum
    // has to stop at MAX.
    store->coins = MAX - 10;
    store->games_played = MAX;
    store->streak_count = MAX;
    // The last day is the one before the daily game, so the streak really tries to grow and has to
    // be held at MAX.
    store->streak_last = u"2024-12-19"_s;
    store->add_coins(250);
    store->record_game_over(1, u"20241220"_s);
    EXPECT_EQ(store->coins, MAX);
    EXPECT_EQ(store->games_played, MAX);
    EXPECT_EQ(store->streak_count, MAX);
}

}  // namespace
}  // namespace tilvana
