// Golden vectors: the daily boards of fixed dates and complete scripted games. Every player gets
// the same daily board on the same date, on every device and build, so these values must never
// change. They are also checked with other compilers and optimisation levels (every test here
// has "Golden" in its suite name for that reason).
#include "core/board.h"
#include "tests/support/board_position.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include <gtest/gtest.h>

namespace tilvana {
namespace {

using test::columns;
using test::S;

struct DailyGolden {
    std::int64_t day_key;
    Board::Grid stones;
    std::array<std::int32_t, 68> values;
    std::int64_t first_tile;
};

TEST(DailyBoardGolden, StonesAndValuesOfFixedDates) {
    const DailyGolden cases[] = {
        {20241220,
         columns({{S, S, S}, {}, {S}, {S}, {S, S}}),
         {8, 4, 4, 8, 4, 4, 2, 2, 2, 8, 2, 2, 2, 8, 2, 4, 2,
          4, 4, 2, 8, 2, 4, 2, 16, 4, 2, 2, 4, 8, 32, 2, 4, 2,
          2, 2, 2, 32, 16, 2, 2, 2, 4, 2, 2, 2, 2, 64, 8, 2, 2,
          2, 4, 4, 2, 2, 2, 2, 2, 2, 4, 8, 16, 2, 2, 4, 2, 2},
         8},
        {20260321,
         columns({{S, S}, {S, S, S}, {S}, {}, {S}}),
         {2, 8, 2, 2, 2, 2, 4, 4, 2, 4, 8, 2, 2, 4, 4, 2, 2,
          4, 4, 8, 2, 2, 4, 8, 2, 8, 2, 2, 2, 2, 8, 2, 4, 16,
          8, 2, 2, 4, 8, 2, 2, 2, 2, 4, 2, 4, 4, 2, 32, 4, 4,
          2, 8, 8, 4, 2, 8, 8, 16, 2, 16, 2, 4, 2, 2, 8, 2, 2},
         2},
        {20270101,
         columns({{S, S}, {}, {S, S, S}, {S, S}, {}}),
         {4, 2, 4, 4, 2, 8, 4, 4, 2, 4, 4, 4, 4, 2, 8, 16, 2,
          2, 2, 4, 2, 4, 8, 2, 8, 4, 2, 2, 4, 2, 2, 2, 2, 4,
          4, 2, 32, 8, 4, 4, 16, 32, 2, 4, 4, 2, 2, 2, 4, 2, 2,
          2, 32, 2, 2, 4, 4, 4, 2, 2, 2, 8, 32, 16, 8, 2, 4, 2},
         4},
        {20250621,
         columns({{}, {S, S, S}, {S, S}, {S}, {S}}),
         {2, 2, 2, 8, 2, 4, 2, 2, 8, 4, 4, 4, 2, 2, 2, 2, 8,
          2, 16, 2, 2, 2, 4, 4, 4, 2, 2, 2, 4, 4, 2, 32, 2, 2,
          2, 2, 2, 2, 2, 8, 8, 8, 2, 2, 8, 4, 8, 16, 2, 8, 4,
          16, 2, 4, 2, 2, 2, 2, 4, 4, 8, 2, 32, 2, 2, 4, 2, 2},
         2},
    };
    for (const DailyGolden& c : cases) {
        const Board b(c.day_key, GameMode::daily);
        EXPECT_EQ(b.grid(), c.stones) << c.day_key;
        EXPECT_EQ(b.value_seq(), std::vector<std::int32_t>(c.values.begin(), c.values.end()))
            << c.day_key;
        EXPECT_EQ(b.next_value(), c.first_tile) << c.day_key;
        EXPECT_EQ(b.seq_index(), 1) << c.day_key;
        EXPECT_EQ(b.moves_left(), Board::DAILY_MOVES) << c.day_key;
    }
}

struct GameResult {
    std::int64_t score;
    std::int64_t highest;
    std::int64_t level;
    std::int64_t drops_count;
    std::int64_t next_value;
    Board::Grid grid;
};

void expect_result(const Board& b, const GameResult& r) {
    EXPECT_TRUE(b.game_over());
    EXPECT_EQ(b.score(), r.score);
    EXPECT_EQ(b.highest(), r.highest);
    EXPECT_EQ(b.level(), r.level);
    EXPECT_EQ(b.drops_count(), r.drops_count);
    EXPECT_EQ(b.next_value(), r.next_value);
    EXPECT_EQ(b.grid(), r.grid);
}

// Column drops_count % 5, or the next one to the right that has room.
void play_cycling(Board& b) {
    while (!b.game_over()) {
        const int first = static_cast<int>(b.drops_count() % Board::COLS);
        for (int k = 0; k < Board::COLS; ++k) {
            if (b.drop((first + k) % Board::COLS)) break;
        }
    }
}

// The column with the lowest landing row, the leftmost of equals.
void play_lowest_column(Board& b) {
    while (!b.game_over()) {
        int best = -1;
        for (int c = 0; c < Board::COLS; ++c) {
            const int r = b.landing_row(c);
            if (r >= 0 && (best < 0 || r < b.landing_row(best))) best = c;
        }
        ASSERT_TRUE(b.drop(best));
    }
}

// Ends when a garbage row meets column 0's top cell; pins the endless rolls and garbage rows.
TEST(EndlessGameGolden, Seed7CyclingColumns) {
    Board b(7);
    play_cycling(b);
    expect_result(b, {1467, 64, 7, 57, 8,
                      columns({{8, 4, 2, 8, 32, 16, 8},
                               {2, 8, 4, 2, 16, 2},
                               {8, 16, 2, 64, 4},
                               {2, 64, 8, 16, 32, 8, 2},
                               {8, 4, 2}})});
}

// A long game that reaches 1024, so every cap of the endless roll is used; ends on a full board.
TEST(EndlessGameGolden, Seed12LowestColumn) {
    Board b(12);
    play_lowest_column(b);
    expect_result(b, {34710, 1024, 22, 148, 4,
                      columns({{4, 8, 2, 8, 2, 8, 2},
                               {2, 1024, 16, 2, 8, 32, 8},
                               {4, 2, 8, 256, 128, 4, 2},
                               {8, 64, 4, 2, 8, 2, 8},
                               {4, 32, 2, 8, S, 16, 2}})});
}

TEST(DailyGameGolden, Day20241220CyclingColumns) {
    Board b(20241220, GameMode::daily);
    play_cycling(b);
    expect_result(b, {1999, 128, 1, 60, 4,
                      columns({{32, 8, 4},
                               {128, 4, 2},
                               {2, 32, 4, 64, 2},
                               {32, 4, 32, 4},
                               {4, 32, 4, 2}})});
    EXPECT_EQ(b.moves_left(), 0);
    EXPECT_EQ(b.seq_index(), 61);
}

}  // namespace
}  // namespace tilvana
