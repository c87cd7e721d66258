#pragma once
// The progress store: everything the game keeps from one run to the next, held as plain public
// fields and written whole to save.cfg in the app's data directory. Other services and screens
// change the fields in place and then call save() (at once) or save_soon() (once, at the end of
// the current frame, however many requests the frame made).
//
// Loading: save.cfg is read at construction. When it cannot be read (save_format.h lists the
// ReadError codes) and save.cfg.bak can, the backup is used and the developer log (category
// "tilvana.store") says so with the code; otherwise every field keeps its default.
//
// Writing: the file goes to save.cfg.tmp and is synced, the old save.cfg is copied to
// save.cfg.bak, then save.cfg.tmp is renamed over save.cfg. So save.cfg is only ever replaced by
// a complete file, and the backup is the file as it stood before the latest write.

#include <QList>
#include <QLoggingCategory>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <array>

#include "platform/clock.h"
#include "i18n/i18n.h"
#include "store/mission_state.h"
#include "store/pending_scores.h"
#include "store/save_format.h"

namespace tilvana {

Q_DECLARE_LOGGING_CATEGORY(lc_store)

// An endless game's final score and the ISO date of its game over.
struct ScoreRecord {
    qint64 s = 0;
    QString d;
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

class Store : public QObject {
    Q_OBJECT

public:
    // Colour themes in shop order, and the price of each.
    static inline const QStringList THEME_IDS = {
        QStringLiteral("classic"), QStringLiteral("sunset"), QStringLiteral("neon"),
        QStringLiteral("garden")};
    static constexpr std::array<qint64, 4> THEME_COST = {0, 3000, 5000, 8000};
    // The achievements in the order the records screen lists them.
    static inline const QStringList ACH_IDS = {
        QStringLiteral("merge1"),   QStringLiteral("tile64"),   QStringLiteral("tile256"),
        QStringLiteral("tile1024"), QStringLiteral("tile2048"), QStringLiteral("chain3"),
        QStringLiteral("chain5"),   QStringLiteral("score10k"), QStringLiteral("games25"),
        QStringLiteral("daily1")};
    static constexpr qint64 ACH_REWARD = 500;

    // Loads save.cfg from `data_dir`. `i18n` takes the saved language; `clock` gives today.
    Store(QString data_dir, I18n& i18n, const Clock& clock, QObject* parent = nullptr);

    // The fields, in the order in which the file holds them.
    qint64 best_score = 0;
    bool sound_on = true;
    bool music_on = true;
    bool vibrate_on = true;
    bool first_run = true;
    qint64 goal_index = 0;
    qint64 games_played = 0;
    QStringList achievements;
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

    // Fills every field from save.cfg (or its backup). Runs once, from the constructor.
    void load_data();
    // Writes the file now. False when it could not be written; the fields stay as they are.
    bool save();
    // Asks for one write at the end of the current frame.
    void save_soon();
    // Writes now if a write is pending; otherwise does nothing.
    void flush();

    // Counts today for the day streak; a shield bridges one missed day. Writes nothing itself.
    void update_streak();
    // Records a finished game; `daily_key` is the day key of a daily challenge, empty for an
    // endless game. Writes at once.
    GameOverResult record_game_over(qint64 score, const QString& daily_key = {});
    void add_coins(qint64 amount);
    bool buy_theme(const QString& id);
    bool unlock(const QString& id);
    bool has_ach(const QString& id) const;
    bool collect_fal(const QString& id);
    // Back to a fresh start, keeping the sound settings, the leaderboard identity, the mission
    // archive and the language.
    void reset_progress();

    QString save_path() const;

signals:
    // After every successful write of save.cfg.
    void written();

private:
    SaveValue::Map to_fields() const;
    void set_fields(const SaveValue::Map& fields);
    QString today_iso() const;

    QString _data_dir;
    I18n& _i18n;
    const Clock& _clock;
    bool _pending = false;
};

}  // namespace tilvana
