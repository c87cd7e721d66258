#pragma once
// Three missions a day, the same three for every player on a given date: drawn by the shared
// generator seeded with the day key, advanced by what the game flow reports, paid once when
// they reach their target, and archived as a mission day when the day is over.
//
// The state lives in the store (its `missions` field), so it is saved and loaded with the rest
// of the progress. A state that is not a day key with a list of three sound missions (a positive
// target, no negative progress or reward; hand-edited or damaged otherwise) is not trusted: it is
// neither archived nor advanced, and today's missions are drawn afresh in its place.

#include <QObject>
#include <QString>
#include <QStringView>
#include <QVariantMap>

#include <array>
#include <cstdint>
#include <optional>

#include "core/random.h"
#include "platform/clock.h"
#include "services/economy.h"
#include "i18n/i18n.h"
#include "store/store.h"

namespace tilvana {

// What the game flow reports to the missions.
enum class MissionEvent : std::uint8_t {
    score,  // a finished game's score
    merge,  // merges made (one report per merge)
    stone,  // stones broken by a drop
    tile,   // the value a merge made
    game,   // a finished game
    chain,  // a drop's longest chain
};

struct MissionKind {
    enum class Rule { highest, sum };

    QStringView id;      // also the text key of its description
    MissionEvent event;  // what advances it
    Rule rule;
    std::array<qint64, 3> targets;  // by tier
    qint64 reward;                  // coins, the same for every tier
    QStringView icon;
};

class Missions : public QObject {
    Q_OBJECT

public:
    using Rule = MissionKind::Rule;
    static constexpr std::array<MissionKind, 6> POOL = {{
        {u"m_score", MissionEvent::score, Rule::highest, {1500, 2500, 4000}, 600, u"records"},
        {u"m_merges", MissionEvent::merge, Rule::sum, {30, 50, 80}, 500, u"play"},
        {u"m_stones", MissionEvent::stone, Rule::sum, {3, 5, 8}, 700, u"streak"},
        {u"m_tile", MissionEvent::tile, Rule::highest, {64, 128, 256}, 600, u"coin"},
        {u"m_games", MissionEvent::game, Rule::sum, {2, 3, 5}, 500, u"daily"},
        {u"m_chain", MissionEvent::chain, Rule::highest, {2, 3, 4}, 700, u"rank"},
    }};
    static constexpr int MISSIONS_PER_DAY = 3;
    static constexpr qsizetype HISTORY_DAYS = 60;
    static constexpr QStringView OTHER_ICON = u"tasks";
    static constexpr Item SWAP_ITEM = Item::reroll;

    Missions(Store& store, I18n& i18n, const Clock& clock, Economy& economy,
             QObject* parent = nullptr);

    // Today's missions once drawn (the store's field; changed only through this engine, the
    // store's load and the reset of progress).
    const MissionState& state;
    // The state's date when the current play screen opened; empty until the first game.
    QString run_key;

    static std::optional<MissionKind> kind_of(QStringView id);
    // Today's three missions as drawn from the day key alone, before any progress.
    static QList<Mission> draw(const QString& day_key);

    // Makes the state today's, archiving the day it held.
    void ensure_today();
    QList<Mission> list_today();
    void begin_run();
    void report(MissionEvent event, qint64 value);
    // Archived days, newest first.
    QList<MissionDay> history() const;
    // The mission's text with its target, for a mission of today or of an archived day; an id
    // outside the pool is its own text.
    QString desc(const Mission& mission) const;
    QString desc(const MissionSummary& mission) const;
    static QString icon_for(const QString& id);

    // Replaces today's mission at `index` by one of a kind none of today's three has, with
    // a random tier, for one "reroll". Refused for an index outside the list, a mission already
    // done or no "reroll" left; then nothing changes. Written at once.
    bool swap(int index);
    // The swaps' generator is seeded from entropy; tests pin it here.
    void seed_swaps(std::uint64_t seed) { _swap_rng.seed(seed); }

signals:
    // A mission reached its target (done, its progress at the target).
    void mission_done(const tilvana::Mission& mission);

private:
    bool state_is_sound() const;
    void archive();
    QString text(const QString& id, qint64 target) const;

    Store& _store;
    I18n& _i18n;
    const Clock& _clock;
    Economy& _economy;
    Rng _swap_rng;
};

}  // namespace tilvana
