// The rules that change the player's progress: the day streak, game records, coins, looks,
// achievements, collected poems, settings and the reset.
#include "store/progress.h"

#include <algorithm>

#include "store/saturating_add.h"

namespace tilvana {

namespace {

QString iso(const CivilDate& d) { return QString::fromStdString(iso_date(d)); }

// The fields that hold a kind of look, of a Progress or a const Progress; null for items.
template <typename P>
auto owned_looks(P& progress, ShopKind kind) {
    return kind == ShopKind::theme ? &progress.themes_owned
                                   : kind == ShopKind::frame ? &progress.frames_owned : nullptr;
}

template <typename P>
auto active_look(P& progress, ShopKind kind) {
    return kind == ShopKind::theme ? &progress.theme_active
                                   : kind == ShopKind::frame ? &progress.frame_active : nullptr;
}

}  // namespace

// Stable, so among equal scores the earlier game keeps the higher place and a new equal score at
// the tenth place is the one dropped.
void sort_top_scores(QList<ScoreRecord>& scores) {
    std::stable_sort(scores.begin(), scores.end(),
                     [](const ScoreRecord& a, const ScoreRecord& b) { return a.score > b.score; });
    if (scores.size() > Progress::TOP_SCORES_KEPT) scores.resize(Progress::TOP_SCORES_KEPT);
}

void Progress::follow_desktop_motion(const std::function<std::optional<bool>()>& ask) {
    if (reduce_motion || !ask) return;
    reduce_motion = ask();
}

bool Progress::setting(Setting which) const {
    switch (which) {
    case Setting::sound: return sound_on;
    case Setting::music: return music_on;
    case Setting::vibration: return vibrate_on;
    case Setting::reminders: return notify_on;
    case Setting::reduce_motion: return motion_reduced();
    case Setting::large_text: return large_text;
    case Setting::high_contrast_tiles: return high_contrast_tiles;
    }
    return false;
}

void Progress::set_setting(Setting which, bool on) {
    switch (which) {
    case Setting::sound: sound_on = on; break;
    case Setting::music: music_on = on; break;
    case Setting::vibration: vibrate_on = on; break;
    case Setting::reminders: notify_on = on; break;
    case Setting::reduce_motion: reduce_motion = on; break;
    case Setting::large_text: large_text = on; break;
    case Setting::high_contrast_tiles: high_contrast_tiles = on; break;
    }
}

void Progress::count_streak_day(const CivilDate& day) {
    const std::optional<CivilDate> last = parse_iso_date(streak_last.toStdString());
    // A day before the last one counted (a clock set back, a trip west) is no gap: the streak
    // stays as it is, and the later day stays the last one.
    if (last && days_from_civil(day) <= days_from_civil(*last)) return;
    if (last && *last == add_days(day, -1)) {
        streak_count = saturating_add(streak_count, 1);
    } else if (last && *last == add_days(day, -2) && held(Item::shield) >= 1) {
        inventory[item_id(Item::shield)] -= 1;
        streak_count = saturating_add(streak_count, 1);
    } else {
        streak_count = 1;
    }
    streak_last = iso(day);
}

GameOverResult Progress::record_game_over(qint64 score, const QString& daily_key, const CivilDate& today) {
    games_played = saturating_add(games_played, 1);
    const bool endless = daily_key.isEmpty();
    // A daily counts for the day of its board, also when it ends after midnight.
    if (!endless) count_streak_day(parse_day_key(daily_key.toStdString()).value_or(today));
    const GameOverResult result{endless && score > best_score && score > 0};
    if (endless) {
        best_score = std::max(best_score, score);
        top_scores.append({score, iso(today)});
        sort_top_scores(top_scores);
    } else {
        daily_best[daily_key] = std::max(daily_best.value(daily_key, 0), score);
    }
    return result;
}

void Progress::add_coins(qint64 amount) { coins = saturating_add(coins, amount); }

bool Progress::owns_look(ShopKind kind, const QString& id) const {
    const QStringList* owned = owned_looks(*this, kind);
    return owned && owned->contains(id);
}

bool Progress::look_is_active(ShopKind kind, const QString& id) const {
    const QString* active = active_look(*this, kind);
    return active && *active == id;
}

bool Progress::buy_look(ShopKind kind, const QString& id) {
    QStringList* owned = owned_looks(*this, kind);
    const std::optional<qint64> price = catalogue::price(kind, id);
    if (!owned || !price || owned->contains(id) || coins < *price) return false;
    coins -= *price;
    owned->append(id);
    *active_look(*this, kind) = id;
    return true;
}

bool Progress::select_look(ShopKind kind, const QString& id) {
    if (!owns_look(kind, id) || look_is_active(kind, id)) return false;
    *active_look(*this, kind) = id;
    return true;
}

bool Progress::unlock(Achievement which) {
    if (has_ach(which)) return false;
    achievements.append(achievement_id(which));
    add_coins(ACH_REWARD);
    return true;
}

bool Progress::has_ach(Achievement which) const { return achievements.contains(achievement_id(which)); }

bool Progress::collect_fal(const QString& id) {
    if (fal_collected.contains(id)) return false;
    fal_collected.append(id);
    return true;
}

void Progress::reset() {
    const QString classic = QStringLiteral("classic");
    best_score = goal_index = games_played = coins = streak_count = notify_ignored = 0;
    achievements.clear();
    top_scores.clear();
    fal_collected.clear();
    fal_log.clear();
    daily_best.clear();
    inventory.clear();
    pending_scores.clear();
    streak_last.clear();
    fal_last_date.clear();
    notify_last_planned.clear();
    themes_owned = {classic};
    frames_owned = {classic};
    theme_active = classic;
    frame_active = classic;
    notify_on = true;
    notify_hour = 20;
    first_run = true;
    missions.clear();
}

}  // namespace tilvana
