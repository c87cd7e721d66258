#pragma once
// The player's progress: everything the game keeps from one run to the next, as plain data, and
// the rules that change it (the day streak, game records, coins, looks, achievements, collected
// poems, settings, the reset). Nothing here reads a clock or touches a file: the day a rule needs
// is handed to it, and the Store (store.h) saves the progress after each change.
//
// The fields are public so that what is shown can read them and the save file can map them one
// to one; the game changes them only through the rules below (the services that own a part of
// the progress, the missions, the fal, the economy and the reminders, keep their part current).

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "core/civil_date.h"
#include "store/achievement.h"
#include "store/catalogue.h"
#include "store/mission_state.h"
#include "store/pending_scores.h"

namespace tilvana {

// An endless game's final score and the ISO date of its game over.
struct ScoreRecord {
    qint64 score = 0;
    QString date;  // the save file keeps these two as "s" and "d"
    friend bool operator==(const ScoreRecord&, const ScoreRecord&) = default;
};

// An earlier reading of the daily fal: poem id, ISO date, topic key.
struct FalLogRecord {
    QString id;
    QString d;
    QString t;
    friend bool operator==(const FalLogRecord&, const FalLogRecord&) = default;
};

// One mission of an archived day.
struct MissionSummary {
    QString id;
    qint64 target = 0;
    qint64 progress = 0;
    bool done = false;
    friend bool operator==(const MissionSummary&, const MissionSummary&) = default;
};

// An archived mission day: its day key, how many of its missions were done, and each of them.
struct MissionDay {
    QString d;
    qint64 done = 0;
    qint64 total = 0;
    QList<MissionSummary> items;
    friend bool operator==(const MissionDay&, const MissionDay&) = default;
};

struct GameOverResult {
    bool new_best = false;
};

// The player's switches in settings.
enum class Setting { sound, music, vibration, reminders, reduce_motion, large_text, high_contrast_tiles };

struct Progress {
    static constexpr qint64 ACH_REWARD = 500;
    // The longest lists the game keeps.
    static constexpr qsizetype TOP_SCORES_KEPT = 10;
    static constexpr qsizetype MISSION_DAYS_KEPT = 60;

    // The fields, in the order in which the file holds them.
    qint64 best_score = 0;
    bool sound_on = true;
    bool music_on = true;
    bool vibrate_on = true;
    bool first_run = true;
    qint64 goal_index = 0;
    qint64 games_played = 0;
    QStringList achievements;  // the ids of the unlocked ones; ids the game does not know are kept
    QList<ScoreRecord> top_scores;     // highest first, at most 10
    QMap<QString, qint64> daily_best;  // day key -> that day's best daily-challenge score
    qint64 coins = 0;
    QStringList themes_owned = {QStringLiteral("classic")};
    QString theme_active = QStringLiteral("classic");
    qint64 streak_count = 0;
    QString streak_last;  // ISO date or empty
    QStringList fal_collected;
    QString fal_last_date;  // day key or empty
    QList<FalLogRecord> fal_log;
    QMap<QString, qint64> inventory;  // item id -> count; an absent id counts as 0
    bool notify_on = true;
    qint64 notify_hour = 20;
    qint64 notify_ignored = 0;
    QString notify_last_planned;  // ISO date or empty
    QString device_id;
    QString nickname;
    PendingScores pending_scores;
    QList<MissionDay> mission_history;  // oldest first
    QStringList frames_owned = {QStringLiteral("classic")};
    QString frame_active = QStringLiteral("classic");
    // The mission engine's state; empty before the first draw.
    MissionState missions;
    // Ways to play, written after the fields above. Reduced motion stays undecided (empty) until
    // the player or, at the first start, the desktop's own setting decides it; undecided plays
    // with full motion.
    std::optional<bool> reduce_motion;
    bool large_text = false;
    bool high_contrast_tiles = false;

    bool motion_reduced() const { return reduce_motion.value_or(false); }
    // With reduced motion undecided, the desktop's own setting decides it, when the desktop
    // states one (`ask` is asked only then).
    void follow_desktop_motion(const std::function<std::optional<bool>()>& ask);

    // How many of the item the inventory holds; 0 when it has no entry for it.
    qint64 held(Item which) const { return inventory.value(item_id(which), 0); }

    bool setting(Setting which) const;
    void set_setting(Setting which, bool on);

    // Counts a day for the day streak; a shield bridges one missed day, and a day before the last
    // one counted changes nothing.
    void count_streak_day(const CivilDate& day);
    // Records a finished game on `today`; `daily_key` is the day key of a daily challenge's board,
    // empty for an endless game (a daily counts for the day of its board).
    GameOverResult record_game_over(qint64 score, const QString& daily_key, const CivilDate& today);
    void add_coins(qint64 amount);
    // The first endless game's tutorial has been seen.
    void tutorial_seen() { first_run = false; }
    // The current tile goal was reached: the next one is the one to reach.
    void reach_goal() { goal_index += 1; }
    // Buys a look of the catalogue (a theme or a frame): refused for an id outside it, one
    // already owned, too few coins, or an item (the economy sells those). Takes the price, adds
    // the id to the owned ones and makes it the active one.
    bool buy_look(ShopKind kind, const QString& id);
    // Makes an owned look the active one; false for the active one, one not owned, or an item.
    bool select_look(ShopKind kind, const QString& id);
    bool owns_look(ShopKind kind, const QString& id) const;
    bool look_is_active(ShopKind kind, const QString& id) const;
    // Unlocks an achievement and pays ACH_REWARD, the first time only.
    bool unlock(Achievement which);
    bool has_ach(Achievement which) const;
    // Adds a poem to the collection; false when it was there already.
    bool collect_fal(const QString& id);
    // Back to a fresh start, keeping the sound settings, the ways to play, the leaderboard
    // identity, the mission archive and the language.
    void reset();
};

// Highest first, cut to the ten kept.
void sort_top_scores(QList<ScoreRecord>& scores);

}  // namespace tilvana
