/*
 * Chooses the mascot's line from the stored progress and the online rank, then turns it into
 * display text. menu_line returns a text key, an optional number and a mood; text looks the key up
 * and puts the number in. The number is already in the locale's digits after the first step, so
 * the second treats it as a plain string.
 */
#include "services/mascot_lines.h"

#include "platform/png_file.h"

#include <QFile>

#include "platform/clock.h"
#include "i18n/i18n.h"
#include "services/online.h"
#include "store/store.h"

namespace tilvana {

MascotLines::MascotLines(Store& store, I18n& i18n, Online& online, const Clock& clock, QString asset_base)
    : _store(store), _i18n(i18n), _online(online), _clock(clock), _asset_base(std::move(asset_base)) {}

// Only a finished daily challenge moves streak_last, so this means "today's daily is done".
bool MascotLines::played_today() const {
    return _store.streak_last == _clock.today_iso();
}

// The first case that fits wins, so the order is the priority. After the first run, a streak of 5
// with rank 2 gives char_streak_risk while today's daily is open, and char_top_rank once it is
// done, provided no scores are pending.
MascotLine MascotLines::menu_line() const {
    const bool today = played_today();
    if (_store.first_run) return {QStringLiteral("char_welcome"), {}, Mood::HAPPY};
    if (_store.streak_count >= STREAK_RISK_DAYS && !today) {
        return {QStringLiteral("char_streak_risk"), _i18n.digits(_store.streak_count), Mood::URGE};
    }
    // Scores wait for a connection, or, before that, for a name to go up under.
    if (!_store.pending_scores.isEmpty()) {
        return {_online.has_nickname() ? QStringLiteral("char_pending") : QStringLiteral("char_pending_name"),
                {}, Mood::HAPPY};
    }
    // A rank below 1 falls through to the later cases.
    if (_online.last_rank >= 1 && _online.last_rank <= TOP_RANK) {
        return {QStringLiteral("char_top_rank"), _i18n.digits(_online.last_rank), Mood::CHEER};
    }
    if (today) return {QStringLiteral("char_done_today"), {}, Mood::CHEER};
    if (_store.games_played == 0) return {QStringLiteral("char_first_game"), {}, Mood::HAPPY};
    if (_store.best_score > 0) {
        return {QStringLiteral("char_beat_best"), _i18n.digits(_store.best_score), Mood::URGE};
    }
    return {QStringLiteral("char_idle"), {}, Mood::HAPPY};
}

QPixmap MascotLines::portrait(bool cheer) const {
    const QString path = _asset_base + (cheer ? QStringLiteral("/art/mascot_cheer.png")
                                              : QStringLiteral("/art/mascot.png"));
    if (!QFile::exists(path)) return {};
    return QPixmap::fromImage(read_png(path));
}

QString MascotLines::text(const MascotLine& line) const {
    if (line.key.isEmpty()) return {};
    const QString text = _i18n.t(line.key);
    // A line without a number leaves the text as it stands, a "%s" in it included.
    if (line.arg.isEmpty() || !text.contains(QLatin1String("%s"))) return text;
    return I18n::fill(text, {line.arg});
}

}  // namespace tilvana
