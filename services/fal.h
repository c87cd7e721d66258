#pragma once
// The poem catalogue and the two ways a poem enters the player's treasury: the daily fal (a
// Hafez poem, the same for every player on a given date, granted once a day at start-up) and
// the milestone poem (the next locked poem in catalogue order, for a tile goal or a key).
//
// The catalogue is a JSON array of poem objects read once at construction. A missing,
// oversized or unparsable catalogue leaves the service empty: no daily fal, no milestones.

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

#include "platform/clock.h"
#include "store/store.h"

namespace tilvana {

// One poem of the catalogue. A default-constructed record stands for "no poem".
struct Poem {
    QString id;
    QString poet;
    QString verse;   // lines joined by "\n"; the first line stands for the poem in lists
    QString interp;  // the poem read as a fortune

    bool is_empty() const { return id.isEmpty(); }
    friend bool operator==(const Poem&, const Poem&) = default;
};

// The step by which consecutive days walk through the shuffled Hafez poems: 1 for n <= 2,
// otherwise the first k from n / 2 up that shares no divisor with n, so n days in a row give n
// different poems.
std::int64_t fal_stride(std::int64_t n);

// The day count of a day key: Jalali::day_number of its YYYY, MM and DD read as integers, and
// 0 for a key that is not eight ASCII digits.
std::int64_t fal_day_number(const QString& day_key);

class Fal : public QObject {
    Q_OBJECT

public:
    // The poet whose poems the daily fal is drawn from, exactly as the catalogue writes it.
    static inline const QString HAFEZ = QStringLiteral("حافظ");
    // The catalogue is a packaged asset, but a damaged package must not take the memory.
    static constexpr qint64 MAX_CATALOGUE_BYTES = 4 * 1024 * 1024;
    static inline const QString CATALOGUE_PATH = QStringLiteral(":/assets/fal/fal.json");

    Fal(Store& store, const Clock& clock, const QString& catalogue_path = CATALOGUE_PATH,
        QObject* parent = nullptr);

    // Every usable record in file order, duplicates included.
    QList<Poem> poems;
    // id -> record; of two records with one id the later one is found here.
    QHash<QString, Poem> by_id;

    // Ids of the Hafez poems, in catalogue order.
    QStringList hafez_ids() const;
    // The id of that day's fal; "" when the catalogue holds no Hafez poem.
    QString daily_id(const QString& day_key) const;
    // The day's fal, collected and written; empty when a fal was granted for that day or a later
    // one already, or there is none.
    Poem grant_daily(const QString& day_key);
    // The first poem in catalogue order not yet in the treasury; empty when all are.
    Poem next_locked() const;
    // Collects and returns next_locked(); empty when all are collected.
    Poem grant_milestone();
    // ISO dates of earlier readings of the poem in the stored fal log, today's left out.
    QStringList previous_dates(const QString& poem_id) const;
    // Ids in the treasury, ids the catalogue no longer holds included.
    qint64 collected_count() const;

private:
    void load(const QString& path);

    Store& _store;
    const Clock& _clock;
};

}  // namespace tilvana
