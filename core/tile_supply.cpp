// Which tiles come and how a game grows harder: the roll of the next tile, the daily board
// (stones and the pre-rolled sequence, fixed by the day key), the endless levels and their
// garbage rows. The order of draws here decides every daily board of every date: changing it
// changes the board that players of a date share, which the golden tests would catch.
#include "core/board.h"

#include <algorithm>
#include <span>

namespace tilvana {

namespace {

// Roll weights of the tiles 2, 4, 8 ... 64: each the previous one times 0.55, as 32-bit floats.
// Written as exact values so no build can compute them differently; checked below.
constexpr std::array<float, 6> ROLL_WEIGHTS = {
    0x1p+0f, 0x1.19999ap-1f, 0x1.35c29p-2f, 0x1.54bc6cp-3f, 0x1.76cf44p-4f, 0x1.9c4a64p-5f,
};

constexpr bool roll_weights_follow_the_ratio() {
    for (std::size_t i = 1; i < ROLL_WEIGHTS.size(); ++i) {
        if (ROLL_WEIGHTS[i] != ROLL_WEIGHTS[i - 1] * 0.55f) return false;
    }
    return ROLL_WEIGHTS[0] == 1.0f;
}
static_assert(roll_weights_follow_the_ratio());

// A garbage cell that is not a stone is 2, 4 or 8 with chances 3/8, 3/8, 2/8.
constexpr std::array<float, 3> GARBAGE_WEIGHTS = {3.0f, 3.0f, 2.0f};
constexpr double GARBAGE_STONE_CHANCE = 0.18;

constexpr std::int64_t ENDLESS_MAX_CAP = 64;
constexpr int DAILY_SEQ_LENGTH = static_cast<int>(Board::DAILY_MOVES) + 8;

// The daily sequence offers bigger tiles as the game goes on.
constexpr std::int64_t daily_cap(int index) {
    if (index < 12) return 8;
    if (index < 28) return 16;
    if (index < 45) return 32;
    return 64;
}

}  // namespace

std::int64_t Board::level_length() const { return std::max<std::int64_t>(6, 13 - _level); }

std::int64_t Board::_roll_value() {
    if (!_value_seq.empty()) {
        // Past the end the last value repeats; no draw is taken either way.
        const auto last = static_cast<std::int64_t>(_value_seq.size()) - 1;
        const auto index = std::clamp<std::int64_t>(_seq_index, 0, last);
        ++_seq_index;
        return _value_seq[static_cast<std::size_t>(index)];
    }
    // The largest tile grows with the best tile made: 8 until a 64, then _highest / 8 up to 64.
    const std::int64_t cap = _highest < 64 ? 8 : std::min(ENDLESS_MAX_CAP, _highest / 8);
    return _weighted_value(cap);
}

std::int64_t Board::_weighted_value(std::int64_t cap) {
    std::size_t candidates = 0;
    for (std::int64_t v = 2; v <= cap && candidates < ROLL_WEIGHTS.size(); v *= 2) ++candidates;
    candidates = std::max<std::size_t>(candidates, 1);
    const std::size_t index =
        _rng.weighted_index(std::span<const float>(ROLL_WEIGHTS.data(), candidates));
    return std::int64_t{2} << index;
}

void Board::_preroll_values() {
    _value_seq.clear();
    _value_seq.reserve(DAILY_SEQ_LENGTH);
    for (int i = 0; i < DAILY_SEQ_LENGTH; ++i) {
        _value_seq.push_back(static_cast<std::int32_t>(_weighted_value(daily_cap(i))));
    }
}

// Stones stack from the bottom, at most three to a column. A draw that hits a column already
// holding three is discarded (but was taken). Before the last stone at most two columns are
// full, so the loop always ends.
void Board::_place_daily_stones() {
    int placed = 0;
    while (placed < DAILY_STONES) {
        const int col = static_cast<int>(_rng.next_u32() % COLS);
        const int row = landing_row(col);
        if (row >= 0 && row <= 2) {
            _place(col, row, STONE);
            ++placed;
        }
    }
}

void Board::_level_step() {
    ++_drops_in_level;
    if (_drops_in_level < level_length() || _board_full()) return;
    ++_level;
    _drops_in_level = 0;
    _last_level_up = true;
    _insert_garbage_row();
    // Merges after the garbage row continue the drop's chain numbering and scoring.
    if (!_game_over) _resolve(NO_CELL);
}

void Board::_insert_garbage_row() {
    const bool top_taken = std::any_of(_grid.begin(), _grid.end(),
                                       [](const auto& column) { return column[ROWS - 1] != 0; });
    if (top_taken) {
        _game_over = true;
        return;
    }
    for (int c = 0; c < COLS; ++c) {
        auto& column = _grid[c];
        auto& ids = _ids[c];
        std::copy_backward(column.begin(), column.end() - 1, column.end());
        std::copy_backward(ids.begin(), ids.end() - 1, ids.end());
        if (_rng.next_real() < GARBAGE_STONE_CHANCE) {
            _place(c, 0, STONE);
        } else {
            _place(c, 0, std::int64_t{2} << _rng.weighted_index(GARBAGE_WEIGHTS));
        }
    }
}

}  // namespace tilvana
