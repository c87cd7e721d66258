#pragma once
// The mission engine's records printed readably in GoogleTest failure messages.

#include <ostream>

#include "store/mission_state.h"

namespace tilvana {

inline void PrintTo(const Mission& m, std::ostream* os) {
    *os << '{' << m.id.toStdString() << ' ' << m.progress << '/' << m.target << " reward "
        << m.reward << (m.done ? " done}" : "}");
}

inline void PrintTo(const MissionState& s, std::ostream* os) {
    *os << '{' << s.date.toStdString() << ':';
    for (const Mission& m : s.list) {
        *os << ' ';
        PrintTo(m, os);
    }
    *os << '}';
}

}  // namespace tilvana
