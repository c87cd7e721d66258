#include "services/missions.h"

#include <algorithm>
#include <vector>

#include "core/civil_date.h"
#include "store/saturating_add.h"
#include "store/variant_integer.h"

namespace tilvana {

namespace {

using namespace Qt::StringLiterals;

const QString DATE = u"date"_s;
const QString LIST = u"list"_s;
const QString ID = u"id"_s;
const QString TARGET = u"target"_s;
const QString PROGRESS = u"progress"_s;
const QString REWARD = u"reward"_s;
const QString DONE = u"done"_s;

qint64 integer_or_0(const QVariant& v) { return variant_integer(v).value_or(0); }

// A mission the rules can work with: a positive target (0 would pay on any report), no
// negative progress or reward, and every field of the type the game writes.
bool is_sound_record(const QVariant& v) {
    if (v.typeId() != QMetaType::QVariantMap) return false;
    const QVariantMap m = v.toMap();
    const QVariant id = m.value(ID);
    const std::optional<qint64> target = variant_integer(m.value(TARGET));
    const std::optional<qint64> progress = variant_integer(m.value(PROGRESS));
    const std::optional<qint64> reward = variant_integer(m.value(REWARD));
    return id.typeId() == QMetaType::QString && !id.toString().isEmpty() && target &&
           *target > 0 && progress && *progress >= 0 && reward && *reward >= 0 &&
           m.value(DONE).typeId() == QMetaType::Bool;
}

QVariantMap new_record(const MissionKind& kind, std::uint32_t tier) {
    return {{ID, kind.id.toString()},
            {TARGET, QVariant::fromValue(kind.targets[tier])},
            {PROGRESS, QVariant::fromValue(qint64(0))},
            {REWARD, QVariant::fromValue(kind.reward)},
            {DONE, false}};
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

QVariantList Missions::draw(const QString& day_key) {
    // Draws alternate kind, tier, kind, tier, kind, tier; every player gets the same six.
    Rng rng(day_key.toULongLong());
    std::vector<MissionKind> remaining(POOL.begin(), POOL.end());
    QVariantList list;
    for (int n = 0; n < MISSIONS_PER_DAY; ++n) {
        const std::size_t k = rng.next_u32() % remaining.size();
        const MissionKind kind = remaining[k];
        remaining.erase(remaining.begin() + std::ptrdiff_t(k));
        list.append(new_record(kind, rng.next_u32() % 3));
    }
    return list;
}

QString Missions::state_date() const { return state.value(DATE).toString(); }

bool Missions::state_is_sound() const {
    const QVariant date = state.value(DATE);
    const QVariant list = state.value(LIST);
    if (date.typeId() != QMetaType::QString || !parse_day_key(date.toString().toStdString()) ||
        list.typeId() != QMetaType::QVariantList)
        return false;
    const QVariantList records = list.toList();
    return records.size() == MISSIONS_PER_DAY &&
           std::all_of(records.cbegin(), records.cend(), is_sound_record);
}

void Missions::ensure_today() {
    const QString today = _clock.today_key();
    const bool sound = state_is_sound();
    if (sound && state_date() == today) return;
    if (sound) archive();
    state = {{DATE, today}, {LIST, draw(today)}};
    _store.save_soon();
}

void Missions::archive() {
    const QString date = state_date();
    if (date.isEmpty()) return;
    for (const MissionDay& day : _store.mission_history)
        if (day.d == date) return;  // each day is archived once, even when drawn again

    MissionDay day{date, 0, 0, {}};
    for (const QVariant& v : state.value(LIST).toList()) {
        const QVariantMap m = v.toMap();
        const bool done = m.value(DONE).toBool();
        day.items.append({m.value(ID).toString(), integer_or_0(m.value(TARGET)),
                          integer_or_0(m.value(PROGRESS)), done});
        if (done) ++day.done;
    }
    day.total = day.items.size();
    _store.mission_history.append(std::move(day));
    while (_store.mission_history.size() > HISTORY_DAYS) _store.mission_history.removeFirst();
}

QVariantList Missions::list_today() {
    ensure_today();
    return state.value(LIST).toList();
}

void Missions::begin_run() {
    ensure_today();
    run_key = state_date();
}

void Missions::report(const QString& kind, qint64 value) {
    // While the run's day is the state's day the clock is not asked: a game that goes on past
    // midnight keeps counting toward the day on which its screen opened.
    if (run_key.isEmpty() || run_key != state_date() || !state_is_sound()) {
        ensure_today();
        if (run_key.isEmpty()) run_key = state_date();
    }

    QVariantList list = state.value(LIST).toList();
    QList<QVariantMap> completed;
    for (QVariant& v : list) {
        QVariantMap m = v.toMap();
        if (m.value(DONE).toBool()) continue;
        const std::optional<MissionKind> k = kind_of(m.value(ID).toString());
        if (!k || k->kind != kind) continue;
        const qint64 target = integer_or_0(m.value(TARGET));
        qint64 progress = integer_or_0(m.value(PROGRESS));
        progress = k->rule == Rule::highest ? std::max(progress, value)
                                            : saturating_add(progress, value);
        if (progress >= target) {
            progress = target;
            m.insert(DONE, true);
        }
        m.insert(PROGRESS, QVariant::fromValue(progress));
        if (m.value(DONE).toBool()) completed.append(m);
        v = m;
    }
    state.insert(LIST, list);

    // Listeners see the state with the mission already done.
    for (const QVariantMap& m : completed) {
        _store.add_coins(integer_or_0(m.value(REWARD)));
        emit mission_done(m);
    }
    _store.save_soon();
}

QList<MissionDay> Missions::history() const {
    QList<MissionDay> newest_first(_store.mission_history.crbegin(),
                                   _store.mission_history.crend());
    return newest_first;
}

QString Missions::desc(const QVariantMap& record) const {
    const QString id = record.value(ID).toString();
    if (!kind_of(id)) return id;
    return _i18n.t(id, {_i18n.digits(integer_or_0(record.value(TARGET)))});
}

QString Missions::icon_for(const QString& id) {
    const std::optional<MissionKind> k = kind_of(id);
    return (k ? k->icon : OTHER_ICON).toString();
}

bool Missions::swap(int index) {
    ensure_today();
    QVariantList list = state.value(LIST).toList();
    if (index < 0 || index >= list.size()) return false;
    if (list[index].toMap().value(DONE).toBool()) return false;

    std::vector<MissionKind> others;
    for (const MissionKind& k : POOL) {
        const bool taken = std::any_of(list.cbegin(), list.cend(), [&](const QVariant& v) {
            return v.toMap().value(ID).toString() == k.id;
        });
        if (!taken) others.push_back(k);
    }
    const QString item = SWAP_ITEM.toString();
    if (others.empty() || _economy.count(item) <= 0) return false;

    const MissionKind& kind = others[_swap_rng.next_u32() % others.size()];
    list[index] = new_record(kind, _swap_rng.next_u32() % 3);
    const QVariantMap before = state;
    state.insert(LIST, list);
    // use_item writes at once, so the spent swap and the new mission reach the disk together.
    if (!_economy.use_item(item)) {
        state = before;
        return false;
    }
    return true;
}

}  // namespace tilvana
