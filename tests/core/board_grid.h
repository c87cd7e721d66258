#pragma once
// Writing board positions in tests: columns 0 to 4, each listed from the bottom row up.

#include <cstdint>
#include <initializer_list>

#include "core/board.h"

namespace tilvana::test {

inline constexpr std::int64_t S = Board::STONE;

using Column = std::initializer_list<std::int64_t>;

// Missing cells are empty.
inline Board::Grid columns(std::initializer_list<Column> cols) {
    Board::Grid g{};
    int c = 0;
    for (const Column& col : cols) {
        int r = 0;
        for (std::int64_t v : col) g[c][r++] = v;
        ++c;
    }
    return g;
}

}  // namespace tilvana::test
