#pragma once
// One whole state of the store for the crash test: every value follows from one counter and is
// spread over the file from its first line to its last, so a file mixing two writes, or cut
// short, shows as a state that does not fit together.

#include <QString>
#include <QStringList>

#include "store/store.h"

namespace tilvana::crash_state {

inline QStringList poems(qint64 n) {
    QStringList ids;
    for (qint64 k = 0; k < 10 + n % 40; ++k)
        ids.append(QStringLiteral("poem_%1_%2").arg(n).arg(k));
    return ids;
}

inline MissionState missions(qint64 n) {
    return {QStringLiteral("20241220"), {{QStringLiteral("m_merges"), n + 1, n, 500, false}}};
}

inline void fill(Store& store, qint64 n) {
    store.best_score = n;
    store.games_played = n;
    store.coins = n * 3;
    store.nickname = QStringLiteral("بازیکن %1").arg(n);
    store.fal_collected = poems(n);
    store.missions = missions(n);
}

// Whether the store holds exactly the state fill() makes from its best_score.
inline bool whole(const Store& store) {
    const qint64 n = store.best_score;
    return store.games_played == n && store.coins == n * 3 &&
           store.nickname == QStringLiteral("بازیکن %1").arg(n) &&
           store.fal_collected == poems(n) && store.missions == missions(n);
}

}  // namespace tilvana::crash_state
