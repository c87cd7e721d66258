// The rules that change saved progress: the day streak, game records, coins, themes,
// achievements, collected poems and the reset.
#include "store/store.h"

#include <algorithm>

#include "core/civil_date.h"
#include "store/saturating_add.h"

namespace tilvana {

namespace {

QString iso(const CivilDate& d) { return QString::fromStdString(iso_date(d)); }

// The fields that hold a kind of look, of a Store or a const Store; null for items.
template <typename S>
auto owned_looks(S& store, ShopKind kind) {
    return kind == ShopKind::theme ? &store.themes_owned
                                   : kind == ShopKind::frame ? &store.frames_owned : nullptr;
}

template <typename S>
auto active_look(S& store, ShopKind kind) {
    return kind == ShopKind::theme ? &store.theme_active
                                   : kind == ShopKind::frame ? &store.frame_active : nullptr;
}

}  // namespace

// Stable, so among equal scores the earlier game keeps the higher place and a new equal score at
// the tenth place is the one dropped.
void sort_top_scores(QList<ScoreRecord>& scores) {
    std::stable_sort(scores.begin(), scores.end(),
                     [](const ScoreRecord& a, const ScoreRecord& b) { return a.score > b.score; });
    if (scores.size() > Store::TOP_SCORES_KEPT) scores.resize(Store::TOP_SCORES_KEPT);
}

QString Store::today_iso() const { return _clock.today_iso(); }

void Store::update_streak() { update_streak(_clock.today()); }

void Store::update_streak(const CivilDate& day) {
    const std::optional<CivilDate> last = parse_iso_date(streak_last.toStdString());
    // A day before the last one counted (a clock set back, a trip west) is no gap: the streak
    // stays as it is, and the later day stays the last one.
    if (last && days_from_civil(day) <= days_from_civil(*last)) return;
    const QString shield = QStringLiteral("shield");
    if (last && *last == add_days(day, -1)) {
        streak_count = saturating_add(streak_count, 1);
    } else if (last && *last == add_days(day, -2) && inventory.value(shield) >= 1) {
        inventory[shield] -= 1;
        streak_count = saturating_add(streak_count, 1);
    } else {
        streak_count = 1;
    }
    streak_last = iso(day);
}

GameOverResult Store::record_game_over(qint64 score, const QString& daily_key) {
    games_played = saturating_add(games_played, 1);
    const bool endless = daily_key.isEmpty();
    // A daily counts for the day of its board, also when it ends after midnight.
    if (!endless) update_streak(parse_day_key(daily_key.toStdString()).value_or(_clock.today()));
    const GameOverResult result{endless && score > best_score && score > 0};
    if (endless) {
        best_score = std::max(best_score, score);
        top_scores.append({score, today_iso()});
        sort_top_scores(top_scores);
    } else {
        daily_best[daily_key] = std::max(daily_best.value(daily_key, 0), score);
    }
    save_in_background();
    return result;
}

void Store::add_coins(qint64 amount) {
    coins = saturating_add(coins, amount);
    save_soon();
}

bool Store::owns_look(ShopKind kind, const QString& id) const {
    const QStringList* owned = owned_looks(*this, kind);
    return owned && owned->contains(id);
}

bool Store::look_is_active(ShopKind kind, const QString& id) const {
    const QString* active = active_look(*this, kind);
    return active && *active == id;
}

bool Store::buy_look(ShopKind kind, const QString& id) {
    QStringList* owned = owned_looks(*this, kind);
    const std::optional<qint64> price = catalogue::price(kind, id);
    if (!owned || !price || owned->contains(id) || coins < *price) return false;
    coins -= *price;
    owned->append(id);
    *active_look(*this, kind) = id;
    save();
    return true;
}

bool Store::select_look(ShopKind kind, const QString& id) {
    if (!owns_look(kind, id) || look_is_active(kind, id)) return false;
    *active_look(*this, kind) = id;
    save();
    return true;
}

bool Store::unlock(const QString& id) {
    if (has_ach(id) || !ACH_IDS.contains(id)) return false;
    achievements.append(id);
    add_coins(ACH_REWARD);
    return true;
}

bool Store::has_ach(const QString& id) const { return achievements.contains(id); }

bool Store::collect_fal(const QString& id) {
    if (fal_collected.contains(id)) return false;
    fal_collected.append(id);
    save();
    return true;
}

void Store::follow_desktop_motion(const std::function<std::optional<bool>()>& ask) {
    if (reduce_motion || !ask) return;
    reduce_motion = ask();
}

void Store::reset_progress() {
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
    save();
}

}  // namespace tilvana
