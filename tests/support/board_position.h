#pragma once
// Board positions for tests, made in one way: the board's own snapshot (the state an undo puts
// back) with the changes a test makes to it, put back on a board with restore. Columns are
// written 0 to 4, each listed from the bottom row up.

#include <cstdint>
#include <initializer_list>
#include <utility>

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

// The board's position with the changes `edit` makes to it.
template <class Edit>
Board::Snapshot position(const Board& from, Edit&& edit) {
    Board::Snapshot s = from.snapshot();
    std::forward<Edit>(edit)(s);
    return s;
}

// Puts the board at its position changed by `edit`.
template <class Edit>
void set_position(Board& b, Edit&& edit) {
    b.restore(position(b, std::forward<Edit>(edit)));
}

// An endless board seeded with `seed` at the start of a level, with the given cells and next tile.
inline Board endless_board(const Board::Grid& g, std::int64_t next, std::int64_t seed = 1) {
    Board b(seed);
    set_position(b, [&](Board::Snapshot& s) {
        s.grid = g;
        s.next_value = next;
    });
    return b;
}

}  // namespace tilvana::test
