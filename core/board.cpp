// The _grid, the drop, merge resolution, gravity and undo snapshots. Tile supply, levels and
// the daily board are in tile_supply.cpp.
#include "core/board.h"

#include <algorithm>

namespace tilvana {

namespace {

constexpr std::int64_t STONE_POINTS = 25;

// Neighbours are always visited in this order: below, left, right, above.
struct Step {
    int dc;
    int dr;
};
constexpr std::array<Step, 4> NEIGHBOURS = {{{0, -1}, {-1, 0}, {1, 0}, {0, 1}}};

constexpr bool on_board(Cell c) {
    return c.col >= 0 && c.col < Board::COLS && c.row >= 0 && c.row < Board::ROWS;
}

constexpr Cell neighbour(Cell c, Step s) { return {c.col + s.dc, c.row + s.dr}; }

}  // namespace

Board::Board(std::int64_t seed, GameMode mode) : _mode(mode) {
    // One drop can make at most one merge per tile on the board (each merge removes a tile),
    // plus those after a garbage row: reserving once keeps drop() free of allocation.
    _last_merges.reserve(2 * COLS * ROWS);
    reset(seed);
}

void Board::reset(std::int64_t seed) {
    for (auto& column : _grid) column.fill(0);
    for (auto& column : _ids) column.fill(0);
    _score = 0;
    _highest = 2;
    _game_over = false;
    _level = 1;
    _drops_count = 0;
    _drops_in_level = 0;
    _clear_outputs();
    _chain = 0;
    if (seed >= 0) {
        _rng.seed(static_cast<std::uint64_t>(seed));
    } else {
        _rng.seed_from_entropy();
    }
    _value_seq.clear();
    _seq_index = 0;
    if (is_daily()) {
        _moves_left = DAILY_MOVES;
        _place_daily_stones();
        _preroll_values();
    }
    _next_value = _roll_value();
}

bool Board::can_drop(int col) const {
    return !_game_over && col >= 0 && col < COLS && _grid[col][ROWS - 1] == 0;
}

int Board::landing_row(int col) const {
    if (col < 0 || col >= COLS) return -1;
    for (int r = 0; r < ROWS; ++r) {
        if (_grid[col][r] == 0) return r;
    }
    return -1;
}

bool Board::drop(int col) {
    if (!can_drop(col)) return false;
    _clear_outputs();
    _chain = 0;
    ++_drops_count;

    const int row = landing_row(col);
    _place(col, row, _next_value);
    _last_drop_id = _ids[col][row];
    _resolve({col, row});

    if (is_daily()) {
        --_moves_left;
    } else {
        _level_step();
    }

    // Rolled even when the game has just ended: the finished board shows its next tile.
    _next_value = _roll_value();
    _game_over = _game_over || _board_full() || (is_daily() && _moves_left <= 0);
    return true;
}

Board::Snapshot Board::snapshot() const {
    Snapshot s;
    s.grid = _grid;
    s.score = _score;
    s.highest = _highest;
    s.next_value = _next_value;
    s.game_over = _game_over;
    s.level = _level;
    s.moves_left = _moves_left;
    s.drops_count = _drops_count;
    s.drops_in_level = _drops_in_level;
    s.seq = _seq_index;
    return s;
}

void Board::restore(const Snapshot& s) {
    _grid = s.grid;
    for (int c = 0; c < COLS; ++c) {
        for (int r = 0; r < ROWS; ++r) {
            _ids[c][r] = _grid[c][r] != 0 ? ++_last_id : 0;
        }
    }
    _score = s.score;
    _highest = s.highest;
    _next_value = s.next_value;
    _game_over = s.game_over;
    _level = s.level;
    _moves_left = s.moves_left;
    _drops_count = s.drops_count;
    _drops_in_level = s.drops_in_level;
    if (s.seq) _seq_index = *s.seq;
    _clear_outputs();
}

void Board::_clear_outputs() {
    _last_drop_id = 0;
    _last_merges.clear();
    _last_stones_broken = 0;
    _last_level_up = false;
}

void Board::_place(int col, int row, std::int64_t value) {
    _grid[col][row] = value;
    _ids[col][row] = ++_last_id;
}

void Board::_remove(Cell cell) {
    _grid[cell.col][cell.row] = 0;
    _ids[cell.col][cell.row] = 0;
}

// Follows one tracked tile (the dropped one, or none after a garbage row): it falls, merges,
// falls again and is tried again before any other cell; when it can merge no more, the scan
// picks the next merge anywhere on the board. Every merge removes a tile, so this ends.
void Board::_resolve(Cell start) {
    Cell tracked = start;
    bool after_merge = false;  // only this pass's own records are corrected
    while (true) {
        tracked = _gravity_track(tracked);
        if (after_merge) _last_merges.back().pos = tracked;
        if (_merge_at(tracked)) {
            after_merge = true;
            continue;
        }
        const Cell found = _find_any_merge();
        if (found.is_none()) break;
        tracked = found;
        _merge_at(tracked);
        after_merge = true;
    }
    _apply_gravity();
}

Cell Board::_gravity_track(Cell tracked) {
    if (!on_board(tracked) || _grid[tracked.col][tracked.row] == 0) {
        _apply_gravity();
        return tracked;
    }
    const auto& column = _grid[tracked.col];
    const auto below = std::count_if(column.begin(), column.begin() + tracked.row,
                                     [](std::int64_t v) { return v != 0; });
    _apply_gravity();
    return {tracked.col, static_cast<int>(below)};
}

bool Board::_merge_at(Cell cell) {
    if (!on_board(cell)) return false;
    const std::int64_t v = _grid[cell.col][cell.row];
    if (v <= 0) return false;  // empty or stone

    std::array<Cell, 4> absorbed{};
    int k = 0;
    for (const Step s : NEIGHBOURS) {
        const Cell n = neighbour(cell, s);
        if (on_board(n) && _grid[n.col][n.row] == v) absorbed[k++] = n;
    }
    if (k == 0) return false;

    for (int i = 0; i < k; ++i) _remove(absorbed[i]);
    // The tile at `cell` grows and keeps its id.
    const std::int64_t made = v * (std::int64_t{1} << k);  // two neighbours: x4, three: x8
    _grid[cell.col][cell.row] = made;

    ++_chain;
    _score += made * _chain;
    _highest = std::max(_highest, made);
    _last_merges.push_back({cell, made, _chain});

    _break_stones_around(cell);
    for (int i = 0; i < k; ++i) _break_stones_around(absorbed[i]);
    return true;
}

// A broken stone becomes empty at once, so a stone beside two cells of one merge's footprint
// is counted and scored only once.
void Board::_break_stones_around(Cell cell) {
    for (const Step s : NEIGHBOURS) {
        const Cell n = neighbour(cell, s);
        if (on_board(n) && _grid[n.col][n.row] == STONE) {
            _remove(n);
            ++_last_stones_broken;
            _score += STONE_POINTS;
        }
    }
}

// Bottom row first, left to right: the found cell never has an equal neighbour below or to its
// left, so a scanned merge grows the lower, left-hand tile of a pair.
Cell Board::_find_any_merge() const {
    for (int r = 0; r < ROWS; ++r) {
        for (int c = 0; c < COLS; ++c) {
            const std::int64_t v = _grid[c][r];
            if (v <= 0) continue;
            for (const Step s : NEIGHBOURS) {
                const Cell n = neighbour({c, r}, s);
                if (on_board(n) && _grid[n.col][n.row] == v) return {c, r};
            }
        }
    }
    return NO_CELL;
}

// Tiles and stones alike fall, keeping their order within the column, and their ids with them.
void Board::_apply_gravity() {
    for (int c = 0; c < COLS; ++c) {
        auto& column = _grid[c];
        auto& ids = _ids[c];
        int to = 0;
        for (int from = 0; from < ROWS; ++from) {
            if (column[from] == 0) continue;
            column[to] = column[from];
            ids[to] = ids[from];
            ++to;
        }
        for (; to < ROWS; ++to) {
            column[to] = 0;
            ids[to] = 0;
        }
    }
}

bool Board::_board_full() const {
    return std::all_of(_grid.begin(), _grid.end(),
                       [](const auto& column) { return column[ROWS - 1] != 0; });
}

}  // namespace tilvana
