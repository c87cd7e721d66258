// The store's fields as entries of the save file, and back. The game writes only the types its
// fields have; a value of another type under a known key gives that field's default, and an
// element of a list or map that has the wrong shape is left out while the others are kept.
#include "store/store.h"

#include <QSet>
#include <QVariantList>

#include <algorithm>

#include <limits>

#include "core/civil_date.h"

namespace tilvana {

namespace {

using Map = SaveValue::Map;
using List = SaveValue::List;

qint64 integer_or(const SaveValue* v, qint64 fallback) {
    return v && v->integer() ? *v->integer() : fallback;
}

bool boolean_or(const SaveValue* v, bool fallback) {
    return v && v->boolean() ? *v->boolean() : fallback;
}

QString text_or(const SaveValue* v, const QString& fallback) {
    return v && v->text() ? *v->text() : fallback;
}

bool is_iso_date(const QString& s) { return parse_iso_date(s.toStdString()).has_value(); }
bool is_day_key(const QString& s) { return parse_day_key(s.toStdString()).has_value(); }

// A stored date is taken only in the form the game writes it; anything else could never equal
// a date the rules compare it with, so it reads as "no date" (empty), and records carrying
// such a date are left out like any other record of the wrong shape.
QString date_or_empty(const SaveValue* v, bool (*is_date)(const QString&)) {
    const QString s = text_or(v, {});
    return is_date(s) ? s : QString();
}

QStringList texts_or(const SaveValue* v, const QStringList& fallback) {
    if (!v || !v->list()) return fallback;
    QStringList out;
    for (const SaveValue& e : *v->list())
        if (e.text()) out.append(*e.text());
    return out;
}

// Each text once, in the order of its first appearance; with `known`, only the texts in it.
QStringList distinct(QStringList l, const QStringList* known = nullptr) {
    QSet<QString> seen;
    QStringList out;
    for (QString& s : l)
        if ((!known || known->contains(s)) && !seen.contains(s)) {
            seen.insert(s);
            out.append(std::move(s));
        }
    return out;
}

QMap<QString, qint64> counts(const SaveValue* v, bool (*key_ok)(const QString&) = nullptr) {
    QMap<QString, qint64> out;
    if (!v || !v->map()) return out;
    for (const SaveEntry& e : *v->map())
        if (e.value.integer() && (!key_ok || key_ok(e.key))) out.insert(e.key, *e.value.integer());
    return out;
}

// Each element that `read` accepts, in order.
template <class Record>
QList<Record> records(const SaveValue* v, std::optional<Record> (*read)(const Map&)) {
    QList<Record> out;
    if (!v || !v->list()) return out;
    for (const SaveValue& e : *v->list())
        if (e.map())
            if (std::optional<Record> r = read(*e.map())) out.append(std::move(*r));
    return out;
}

std::optional<ScoreRecord> score_record(const Map& m) {
    const SaveValue* s = find(m, u"s");
    const SaveValue* d = find(m, u"d");
    if (!s || !s->integer() || !d || !d->text() || !is_iso_date(*d->text())) return std::nullopt;
    return ScoreRecord{*s->integer(), *d->text()};
}

std::optional<FalLogRecord> fal_log_record(const Map& m) {
    const SaveValue* id = find(m, u"id");
    const SaveValue* d = find(m, u"d");
    const SaveValue* t = find(m, u"t");
    if (!id || !id->text() || !d || !d->text() || !is_iso_date(*d->text()) || !t || !t->text())
        return std::nullopt;
    return FalLogRecord{*id->text(), *d->text(), *t->text()};
}

std::optional<MissionSummary> mission_summary(const Map& m) {
    const SaveValue* id = find(m, u"id");
    const SaveValue* target = find(m, u"target");
    const SaveValue* progress = find(m, u"progress");
    const SaveValue* done = find(m, u"done");
    if (!id || !id->text() || !target || !target->integer() || !progress ||
        !progress->integer() || !done || !done->boolean())
        return std::nullopt;
    return MissionSummary{*id->text(), *target->integer(), *progress->integer(), *done->boolean()};
}

std::optional<MissionDay> mission_day(const Map& m) {
    const SaveValue* d = find(m, u"d");
    const SaveValue* done = find(m, u"done");
    const SaveValue* total = find(m, u"total");
    const SaveValue* items = find(m, u"items");
    if (!d || !d->text() || !is_day_key(*d->text()) || !done || !done->integer() || !total ||
        !total->integer() || !items || !items->list())
        return std::nullopt;
    return MissionDay{*d->text(), *done->integer(), *total->integer(),
                      records(items, &mission_summary)};
}

std::optional<Mission> mission(const Map& m) {
    const SaveValue* id = find(m, u"id");
    const SaveValue* target = find(m, u"target");
    const SaveValue* progress = find(m, u"progress");
    const SaveValue* reward = find(m, u"reward");
    const SaveValue* done = find(m, u"done");
    if (!id || !id->text() || !target || !target->integer() || !progress ||
        !progress->integer() || !reward || !reward->integer() || !done || !done->boolean())
        return std::nullopt;
    return Mission{*id->text(), *target->integer(), *progress->integer(), *reward->integer(),
                   *done->boolean()};
}

// The mission engine's state is taken whole or not at all: a day missing one of its missions is
// not the day that was drawn.
std::optional<MissionState> mission_state(const Map& m) {
    const SaveValue* date = find(m, u"date");
    const SaveValue* list = find(m, u"list");
    if (!date || !date->text() || !list || !list->list()) return std::nullopt;
    MissionState state{*date->text(), {}};
    for (const SaveValue& e : *list->list()) {
        std::optional<Mission> r = e.map() ? mission(*e.map()) : std::nullopt;
        if (!r) return std::nullopt;
        state.list.append(std::move(*r));
    }
    return state;
}

// Keys in alphabetical order, as the game has always written them.
SaveValue mission_state_value(const MissionState& state) {
    if (state.isEmpty()) return Map{};
    List list;
    for (const Mission& m : state.list)
        list.push_back(Map{{QStringLiteral("done"), m.done},
                           {QStringLiteral("id"), m.id},
                           {QStringLiteral("progress"), m.progress},
                           {QStringLiteral("reward"), m.reward},
                           {QStringLiteral("target"), m.target}});
    return Map{{QStringLiteral("date"), state.date}, {QStringLiteral("list"), std::move(list)}};
}

SaveValue texts(const QStringList& l) {
    List out;
    for (const QString& s : l) out.push_back(s);
    return out;
}

SaveValue counts_value(const QMap<QString, qint64>& m) {
    Map out;
    for (auto it = m.cbegin(); it != m.cend(); ++it) out.push_back({it.key(), it.value()});
    return out;
}

// {"drops": text, "seed": integer (endless only)}: the proof of a queued score.
std::optional<ScoreProof> score_proof(const SaveValue& v) {
    if (!v.map()) return std::nullopt;
    ScoreProof proof;
    proof.drops = text_or(find(*v.map(), u"drops"), {});
    proof.seed = integer_or(find(*v.map(), u"seed"), -1);
    if (proof.drops.isEmpty() || proof.seed < -1) return std::nullopt;
    return proof;
}

}  // namespace

SaveValue::Map Store::to_fields() const {
    List scores;
    for (const ScoreRecord& r : top_scores)
        scores.push_back(Map{{QStringLiteral("s"), r.score}, {QStringLiteral("d"), r.date}});
    List log;
    for (const FalLogRecord& r : fal_log)
        log.push_back(Map{{QStringLiteral("id"), r.id},
                          {QStringLiteral("d"), r.d},
                          {QStringLiteral("t"), r.t}});
    // Undated entries keep the form older saves have: mode -> score. A dated daily score goes
    // to a field of its own, day key -> score, which older versions ignore.
    // The proofs of queued scores sit beside them in two fields of the same keys, which older
    // versions ignore: mode -> {"drops", "seed"} and day key -> {"drops"}.
    Map pending;
    Map pending_daily;
    Map pending_proofs;
    Map pending_daily_proofs;
    for (const PendingScore& p : pending_scores) {
        if (p.day.isEmpty()) pending.push_back({p.mode, p.score});
        else pending_daily.push_back({p.day, p.score});
        if (p.proof.isEmpty()) continue;
        Map proof{{QStringLiteral("drops"), p.proof.drops}};
        if (p.proof.seed >= 0) proof.push_back({QStringLiteral("seed"), p.proof.seed});
        if (p.day.isEmpty()) pending_proofs.push_back({p.mode, std::move(proof)});
        else pending_daily_proofs.push_back({p.day, std::move(proof)});
    }
    List history;
    for (const MissionDay& day : mission_history) {
        List items;
        for (const MissionSummary& m : day.items)
            items.push_back(Map{{QStringLiteral("id"), m.id},
                                {QStringLiteral("target"), m.target},
                                {QStringLiteral("progress"), m.progress},
                                {QStringLiteral("done"), m.done}});
        history.push_back(Map{{QStringLiteral("d"), day.d},
                              {QStringLiteral("done"), day.done},
                              {QStringLiteral("total"), day.total},
                              {QStringLiteral("items"), std::move(items)}});
    }

    Map fields = {
        {QStringLiteral("best_score"), best_score},
        {QStringLiteral("sound_on"), sound_on},
        {QStringLiteral("music_on"), music_on},
        {QStringLiteral("vibrate_on"), vibrate_on},
        {QStringLiteral("first_run"), first_run},
        {QStringLiteral("goal_index"), goal_index},
        {QStringLiteral("games_played"), games_played},
        {QStringLiteral("achievements"), texts(achievements)},
        {QStringLiteral("top_scores"), std::move(scores)},
        {QStringLiteral("daily_best"), counts_value(daily_best)},
        {QStringLiteral("coins"), coins},
        {QStringLiteral("themes_owned"), texts(themes_owned)},
        {QStringLiteral("theme_active"), theme_active},
        {QStringLiteral("streak_count"), streak_count},
        {QStringLiteral("streak_last"), streak_last},
        {QStringLiteral("fal_collected"), texts(fal_collected)},
        {QStringLiteral("fal_last_date"), fal_last_date},
        {QStringLiteral("fal_log"), std::move(log)},
        {QStringLiteral("inventory"), counts_value(inventory)},
        {QStringLiteral("notify_on"), notify_on},
        {QStringLiteral("notify_hour"), notify_hour},
        {QStringLiteral("notify_ignored"), notify_ignored},
        {QStringLiteral("notify_last_planned"), notify_last_planned},
        {QStringLiteral("device_id"), device_id},
        {QStringLiteral("nickname"), nickname},
        {QStringLiteral("pending_scores"), std::move(pending)},
        {QStringLiteral("pending_daily"), std::move(pending_daily)},
        {QStringLiteral("pending_proofs"), std::move(pending_proofs)},
        {QStringLiteral("pending_daily_proofs"), std::move(pending_daily_proofs)},
        {QStringLiteral("mission_history"), std::move(history)},
        {QStringLiteral("frames_owned"), texts(frames_owned)},
        {QStringLiteral("frame_active"), frame_active},
        {QStringLiteral("missions"), mission_state_value(missions)},
        {QStringLiteral("locale"), _i18n.locale},
    };
    // The ways to play that are not the default: an older version reads past them. Reduced
    // motion is written only once it has been decided (by the player or, at the first start, by
    // the desktop's own setting).
    if (reduce_motion) fields.push_back({QStringLiteral("reduce_motion"), *reduce_motion});
    fields.push_back({QStringLiteral("large_text"), large_text});
    fields.push_back({QStringLiteral("high_contrast_tiles"), high_contrast_tiles});
    return fields;
}

void Store::set_fields(const SaveValue::Map& f) {
    const QString classic = QStringLiteral("classic");
    best_score = integer_or(find(f, u"best_score"), 0);
    sound_on = boolean_or(find(f, u"sound_on"), true);
    music_on = boolean_or(find(f, u"music_on"), true);
    vibrate_on = boolean_or(find(f, u"vibrate_on"), true);
    first_run = boolean_or(find(f, u"first_run"), true);
    goal_index = integer_or(find(f, u"goal_index"), 0);
    games_played = integer_or(find(f, u"games_played"), 0);
    // Lists the game keeps short are cut back to that here, so no file can make them longer.
    achievements = distinct(texts_or(find(f, u"achievements"), {}));
    top_scores = records(find(f, u"top_scores"), &score_record);
    sort_top_scores(top_scores);
    daily_best = counts(find(f, u"daily_best"), &is_day_key);
    coins = std::max<qint64>(0, integer_or(find(f, u"coins"), 0));  // a balance is never below 0
    themes_owned = distinct(texts_or(find(f, u"themes_owned"), {classic}));
    theme_active = text_or(find(f, u"theme_active"), classic);
    streak_count = integer_or(find(f, u"streak_count"), 0);
    streak_last = date_or_empty(find(f, u"streak_last"), &is_iso_date);
    fal_collected = distinct(texts_or(find(f, u"fal_collected"), {}));
    fal_last_date = date_or_empty(find(f, u"fal_last_date"), &is_day_key);
    fal_log = records(find(f, u"fal_log"), &fal_log_record);
    inventory = counts(find(f, u"inventory"));
    notify_on = boolean_or(find(f, u"notify_on"), true);
    notify_hour = integer_or(find(f, u"notify_hour"), 20);
    notify_ignored = integer_or(find(f, u"notify_ignored"), 0);
    notify_last_planned = date_or_empty(find(f, u"notify_last_planned"), &is_iso_date);
    device_id = text_or(find(f, u"device_id"), {});
    nickname = text_or(find(f, u"nickname"), {});
    pending_scores.clear();
    if (const SaveValue* p = find(f, u"pending_scores"); p && p->map())
        for (const SaveEntry& e : *p->map())
            if (e.value.integer()) pending_scores.set(e.key, *e.value.integer());
    if (const SaveValue* p = find(f, u"pending_daily"); p && p->map())
        for (const SaveEntry& e : *p->map())
            if (e.value.integer() && is_day_key(e.key))
                pending_scores.set(QStringLiteral("daily"), *e.value.integer(), e.key);
    // A proof whose score is not queued, or that is not in the form written, is left out: its
    // score then goes up without one.
    if (const SaveValue* p = find(f, u"pending_proofs"); p && p->map())
        for (const SaveEntry& e : *p->map())
            if (const std::optional<ScoreProof> proof = score_proof(e.value))
                pending_scores.set_proof(e.key, {}, *proof);
    if (const SaveValue* p = find(f, u"pending_daily_proofs"); p && p->map())
        for (const SaveEntry& e : *p->map())
            if (const std::optional<ScoreProof> proof = score_proof(e.value))
                pending_scores.set_proof(QStringLiteral("daily"), e.key, *proof);
    mission_history = records(find(f, u"mission_history"), &mission_day);
    if (mission_history.size() > MISSION_DAYS_KEPT)  // oldest first: the newest days stay
        mission_history.remove(0, mission_history.size() - MISSION_DAYS_KEPT);
    frames_owned = distinct(texts_or(find(f, u"frames_owned"), {classic}));
    frame_active = text_or(find(f, u"frame_active"), classic);
    // An empty or missing state leaves the mission engine's state as it was.
    // So does one that is not in the form the game writes.
    if (const SaveValue* m = find(f, u"missions"); m && m->map())
        if (std::optional<MissionState> s = mission_state(*m->map())) missions = std::move(*s);
    // Only "fa" and "en" are taken; anything else leaves the language as it is.
    _i18n.set_locale(text_or(find(f, u"locale"), QStringLiteral("fa")));
    reduce_motion.reset();
    if (const SaveValue* v = find(f, u"reduce_motion"); v && v->boolean()) reduce_motion = *v->boolean();
    large_text = boolean_or(find(f, u"large_text"), false);
    high_contrast_tiles = boolean_or(find(f, u"high_contrast_tiles"), false);
}

}  // namespace tilvana
