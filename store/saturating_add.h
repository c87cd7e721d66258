#pragma once
// Counters kept in the save file have no upper limit, but a hand-edited or damaged file may hold
// one at the very top of the range: adding to it stays there instead of overflowing.

#include <QtGlobal>

#include <limits>

namespace tilvana {

inline qint64 saturating_add(qint64 a, qint64 b) {
    qint64 sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

}  // namespace tilvana
