#include "services/missions.h"

#include <algorithm>
#include <vector>

#include "core/civil_date.h"
#include "store/saturating_add.h"

namespace tilvana {

namespace {

using namespace Qt::StringLiterals;

// A mission the rules can work with: a positive target (0 would pay on any report), and no
// negative progress or reward.
bool is_sound(const Mission& m) {
    return !m.id.isEmpty() && m.target > 0 && m.progress >= 0 && m.reward >= 0;
}

Mission new_mission(const MissionKind& kind, std::uint32_t tier) {
    return {kind.id.toString(), kind.targets[tier], 0, kind.reward, false};
}

}  // namespace

Missions::Missions(Store& store, I18n& i18n, const Clock& clock, Economy& economy,
                   QObject* parent)
    : QObject(parent),
      state(store.missions),
      _store(store),
      _i18n(i18n),
      _clock(clock),
      _economy(economy) {}

std::optional<MissionKind> Missions::kind_of(QStringView id) {
    for (const MissionKind& k : POOL)
        if (k.id == id) return k;
    return std::nullopt;
}

QList<Mission> Missions::draw(const QString& day_key) {
    // Draws alternate kind, tier, kind, tier, kind, tier; every player gets the same six.
    Rng rng(day_key.toULongLong());
    std::vector<MissionKind> remaining(POOL.begin(), POOL.end());
    QList<Mission> list;
    for (int n = 0; n < MISSIONS_PER_DAY; ++n) {
        const std::size_t k = rng.next_u32() % remaining.size();
        const MissionKind kind = remaining[k];
        remaining.erase(remaining.begin() + std::ptrdiff_t(k));
        list.append(new_mission(kind, rng.next_u32() % 3));
    }
    return list;
}

bool Missions::state_is_sound() const {
    return parse_day_key(state.date.toStdString()) && state.list.size() == MISSIONS_PER_DAY &&
           std::all_of(state.list.cbegin(), state.list.cend(), is_sound);
}

void Missions::ensure_today() {
    const QString today = _clock.today_key();
    const bool sound = state_is_sound();
    if (sound && state.date == today) return;
    if (sound) archive();
    _store.missions = {today, draw(today)};
    _store.save_soon();
}

void Missions::archive() {
    if (state.date.isEmpty()) return;
    for (const MissionDay& day : _store.mission_history)
        if (day.d == state.date) return;  // each day is archived once, even when drawn again

    MissionDay day{state.date, 0, 0, {}};
    for (const Mission& m : state.list) {
        day.items.append({m.id, m.target, m.progress, m.done});
        if (m.done) ++day.done;
    }
    day.total = day.items.size();
    _store.mission_history.append(std::move(day));
    while (_store.mission_history.size() > HISTORY_DAYS) _store.mission_history.removeFirst();
}

QList<Mission> Missions::list_today() {
    ensure_today();
    return state.list;
}

void Missions::begin_run() {
    ensure_today();
    run_key = state.date;
}

void Missions::report(MissionEvent event, qint64 value) {
    // While the run's day is the state's day the clock is not asked: a game that goes on past
    // midnight keeps counting toward the day on which its screen opened.
    if (run_key.isEmpty() || run_key != state.date || !state_is_sound()) {
        ensure_today();
        if (run_key.isEmpty()) run_key = state.date;
    }

    QList<Mission> completed;
    for (Mission& m : _store.missions.list) {
        if (m.done) continue;
        const std::optional<MissionKind> k = kind_of(m.id);
        if (!k || k->event != event) continue;
        m.progress = k->rule == Rule::highest ? std::max(m.progress, value)
                                              : saturating_add(m.progress, value);
        if (m.progress >= m.target) {
            m.progress = m.target;
            m.done = true;
            completed.append(m);
        }
    }

    // Listeners see the state with the mission already done.
    for (const Mission& m : completed) {
        _store.add_coins(m.reward);
        emit mission_done(m);
    }
    _store.save_soon();
}

QList<MissionDay> Missions::history() const {
    QList<MissionDay> newest_first(_store.mission_history.crbegin(),
                                   _store.mission_history.crend());
    return newest_first;
}

QString Missions::text(const QString& id, qint64 target) const {
    if (!kind_of(id)) return id;
    return _i18n.t(id, {_i18n.digits(target)});
}

QString Missions::desc(const Mission& mission) const { return text(mission.id, mission.target); }

QString Missions::desc(const MissionSummary& mission) const {
    return text(mission.id, mission.target);
}

QString Missions::icon_for(const QString& id) {
    const std::optional<MissionKind> k = kind_of(id);
    return (k ? k->icon : OTHER_ICON).toString();
}

bool Missions::swap(int index) {
    ensure_today();
    const QList<Mission>& list = state.list;
    if (index < 0 || index >= list.size()) return false;
    if (list[index].done) return false;

    std::vector<MissionKind> others;
    for (const MissionKind& k : POOL) {
        const bool taken = std::any_of(list.cbegin(), list.cend(),
                                       [&](const Mission& m) { return m.id == k.id; });
        if (!taken) others.push_back(k);
    }
    if (others.empty() || _economy.count(SWAP_ITEM) <= 0) return false;

    const MissionKind& kind = others[_swap_rng.next_u32() % others.size()];
    const MissionState before = state;
    _store.missions.list[index] = new_mission(kind, _swap_rng.next_u32() % 3);
    // use_item writes at once, so the spent swap and the new mission reach the disk together.
    if (!_economy.use_item(SWAP_ITEM)) {
        _store.missions = before;
        return false;
    }
    return true;
}

}  // namespace tilvana
