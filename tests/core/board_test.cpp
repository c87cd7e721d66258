#include "core/board.h"
#include "tests/support/board_position.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tilvana {
namespace {

using test::columns;
using test::endless_board;
using test::S;
using test::set_position;

// A full board of 2s and 4s in a checkerboard: no two orthogonal neighbours are equal.
Board::Grid checkerboard() {
    Board::Grid g{};
    for (int c = 0; c < Board::COLS; ++c)
        for (int r = 0; r < Board::ROWS; ++r) g[c][r] = (c + r) % 2 == 0 ? 2 : 4;
    return g;
}

// A full checkerboard but for the top cell of column 0, with an 8 to drop: the next drop into
// column 0 merges nothing and fills the board.
Board one_drop_from_full() {
    Board::Grid g = checkerboard();
    g[0][Board::ROWS - 1] = 0;
    return endless_board(g, 8);
}

// Puts a board into a given state, the drops counted toward the current level among it.
void set_state(Board& b, const Board::Grid& g, std::int64_t next, std::int64_t drops_in_level,
               std::int64_t level = 1) {
    set_position(b, [&](Board::Snapshot& s) {
        s.grid = g;
        s.next_value = next;
        s.drops_in_level = drops_in_level;
        s.level = level;
    });
}

// Empties the grid and keeps everything else, so a game can go on without filling up.
void empty_grid(Board& b) {
    set_position(b, [](Board::Snapshot& s) { s.grid = Board::Grid{}; });
}

// --- Merge resolution ---------------------------------------------------------------------

struct ResolutionCase {
    const char* name;
    Board::Grid before;
    std::int64_t dropped;
    int col;
    std::vector<MergeRecord> merges;
    std::int64_t score;
    std::int64_t highest;  // from 2 before the drop: the largest tile the drop made
    std::int64_t stones_broken;
    Board::Grid after;
};

void PrintTo(const ResolutionCase& c, std::ostream* os) { *os << c.name; }

class BoardResolution : public testing::TestWithParam<ResolutionCase> {};

TEST_P(BoardResolution, DropGivesRecordsScoreAndGrid) {
    const ResolutionCase& c = GetParam();
    Board b = endless_board(c.before, c.dropped);
    ASSERT_TRUE(b.drop(c.col));
    EXPECT_EQ(b.last_merges(), c.merges);
    EXPECT_EQ(b.score(), c.score);
    EXPECT_EQ(b.highest(), c.highest);
    EXPECT_EQ(b.last_stones_broken(), c.stones_broken);
    EXPECT_EQ(b.grid(), c.after);
    EXPECT_FALSE(b.last_level_up());
    EXPECT_FALSE(b.game_over());
    EXPECT_EQ(b.drops_count(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BoardResolution,
    testing::Values(
        // The tile follows its own merges down the column: 2 -> 4 -> 8 -> 16.
        ResolutionCase{"ChainDownTheColumn",
                       columns({{8, 4, 2}}), 2, 0,
                       {{{0, 2}, 4, 1}, {{0, 1}, 8, 2}, {{0, 0}, 16, 3}},
                       4 * 1 + 8 * 2 + 16 * 3, 16, 0,
                       columns({{16}})},
        // Three equal neighbours make 4 x 2^3, not 4 x 4; the gap below closes.
        ResolutionCase{"ThreeNeighboursMultiplyByEight",
                       columns({{16, 8, 4, 64}, {2, 4}, {32, 16, 4, 2}}), 4, 1,
                       {{{1, 1}, 32, 1}},
                       32, 32, 0,
                       columns({{16, 8, 64}, {2, 32}, {32, 16, 2}})},
        // Absorbing the left 2 lets the 8 above it fall onto the other 8: the scan finds that
        // pair and it scores with chain factor 2.
        ResolutionCase{"FallenPairFoundByTheScan",
                       columns({{8, 2, 8}, {32}}), 2, 1,
                       {{{1, 1}, 4, 1}, {{0, 0}, 16, 2}},
                       4 + 16 * 2, 16, 0,
                       columns({{16}, {32, 4}})},
        // The 4 that falls beside the tracked 4 is absorbed by the tracked tile; the scan would
        // have grown the left-hand tile instead.
        ResolutionCase{"TrackedTileTriedBeforeTheScan",
                       columns({{8, 2, 4}, {16}}), 2, 1,
                       {{{1, 1}, 4, 1}, {{1, 1}, 8, 2}},
                       4 + 8 * 2, 8, 0,
                       columns({{8}, {16, 8}})},
        ResolutionCase{"NoMergeScoresNothing",
                       columns({{4}, {8}}), 2, 0,
                       {},
                       0, 2, 0,
                       columns({{4, 2}, {8}})},
        // The stone touches only the absorbed left neighbour, not the merge cell.
        ResolutionCase{"StoneBesideAbsorbedNeighbourBreaks",
                       columns({{S, 2}, {16}}), 2, 1,
                       {{{1, 1}, 4, 1}},
                       4 + 25, 4, 1,
                       columns({{}, {16, 4}})},
        ResolutionCase{"TwoStonesBesideTheMergeCell",
                       columns({{8, S}, {2}, {16, S}}), 2, 1,
                       {{{1, 0}, 4, 1}},
                       4 + 50, 4, 2,
                       columns({{8}, {4}, {16}})},
        ResolutionCase{"StoneUnderTheMergeCellLetsItFall",
                       columns({{8, 2}, {S}}), 2, 1,
                       {{{1, 0}, 4, 1}},
                       4 + 25, 4, 1,
                       columns({{8}, {4}})},
        // The stone at (0,0) touches both absorbed neighbours; it is broken and paid once.
        ResolutionCase{"StoneBesideTwoFootprintCellsCountsOnce",
                       columns({{S, 2}, {2}}), 2, 1,
                       {{{1, 0}, 8, 1}},
                       8 + 25, 8, 1,
                       columns({{}, {8}})},
        // Stones fall like tiles once the cell under them is emptied.
        ResolutionCase{"StonesFallIntoEmptiedCells",
                       columns({{4, 2, 8, S}, {8}}), 2, 1,
                       {{{1, 1}, 4, 1}},
                       4, 4, 0,
                       columns({{4, 8, S}, {8, 4}})}),
    [](const testing::TestParamInfo<ResolutionCase>& info) { return std::string(info.param.name); });

// --- Tile ids ---------------------------------------------------------------------------------

// The dropped 2 absorbs the 2 below it and the 2 to its left, then falls as an 8; the 16 falls
// into the emptied cell. The 16 and the 4 keep their ids, the merged tile is the dropped one.
TEST(BoardIds, TilesKeepTheirIdsAsTheyFallAndGrow) {
    Board b = endless_board(columns({{4, 2, 16}, {2}}), 2);
    const Board::TileIds before = b.tile_ids();
    ASSERT_TRUE(b.drop(1));
    ASSERT_EQ(b.grid(), columns({{4, 16}, {8}}));
    Board::TileIds expected{};
    expected[0][0] = before[0][0];
    expected[0][1] = before[0][2];
    expected[1][0] = b.last_drop_id();
    EXPECT_EQ(b.tile_ids(), expected);
    for (Board::TileId old : {before[0][0], before[0][1], before[0][2], before[1][0]})
        EXPECT_NE(b.last_drop_id(), old);
}

TEST(BoardIds, TheGarbageRowLiftsTheIdsWithTheirTiles) {
    Board b(24);  // its first garbage row merges nothing (see GarbageRowPushesTheGridUp)
    set_state(b, columns({{4, S}, {8}, {}, {16}, {2}}), 32, 11);
    const Board::TileIds before = b.tile_ids();
    ASSERT_TRUE(b.drop(2));
    ASSERT_TRUE(b.last_level_up());
    for (int c = 0; c < Board::COLS; ++c) {
        SCOPED_TRACE(c);
        for (int r = 1; r < Board::ROWS; ++r)
            EXPECT_EQ(b.tile_id(c, r), c == 2 && r == 1 ? b.last_drop_id() : before[c][r - 1]);
        EXPECT_GT(b.tile_id(c, 0), b.last_drop_id());  // the row came after the drop
    }
}

// A reset and a restore number every tile anew (the daily stones too), above all earlier ids.
TEST(BoardIds, ResetAndRestoreNumberTheTilesAnew) {
    Board b(20241220, GameMode::daily);
    const Board::Snapshot start = b.snapshot();
    for (int col = 0; col < Board::COLS; ++col) ASSERT_TRUE(b.drop(col));
    const Board::TileId newest = b.last_drop_id();
    const auto all_new = [&] {
        int tiles = 0;
        for (int c = 0; c < Board::COLS; ++c)
            for (int r = 0; r < Board::ROWS; ++r) {
                if (b.at(c, r) == 0) continue;
                ++tiles;
                if (b.tile_id(c, r) <= newest) return false;
            }
        return tiles >= Board::DAILY_STONES;
    };
    b.restore(start);
    EXPECT_EQ(b.snapshot(), start);
    EXPECT_EQ(b.last_drop_id(), 0u);
    EXPECT_TRUE(all_new());
    b.reset(20241220);
    EXPECT_TRUE(all_new());
}

// --- Game over and refused drops ----------------------------------------------------------

TEST(Board, DropThatFillsTheLastTopCellEndsTheGame) {
    Board b = one_drop_from_full();
    ASSERT_TRUE(b.can_drop(0));
    ASSERT_TRUE(b.drop(0));
    EXPECT_TRUE(b.last_merges().empty());
    EXPECT_TRUE(b.game_over());
    EXPECT_FALSE(b.can_drop(0));
    EXPECT_FALSE(b.drop(0));
}

TEST(Board, FullColumnRefusesDropsWhileOthersHaveRoom) {
    Board::Grid g = checkerboard();
    for (int c = 1; c < Board::COLS; ++c) g[c][Board::ROWS - 1] = 0;
    g[0][Board::ROWS - 1] = 0;
    Board b = endless_board(g, 8);
    ASSERT_TRUE(b.drop(0));
    EXPECT_FALSE(b.game_over());
    EXPECT_FALSE(b.can_drop(0));
    EXPECT_EQ(b.landing_row(0), -1);
    EXPECT_TRUE(b.can_drop(1));
    EXPECT_EQ(b.landing_row(1), Board::ROWS - 1);
}

TEST(Board, RefusedDropChangesNothingAndTakesNoRoll) {
    Board::Grid g{};
    g[2] = {2, 4, 2, 4, 2, 4, 2};  // column 2 is full
    Board b = endless_board(g, 4);
    const Board::Snapshot before = b.snapshot();

    for (int col : {-1, Board::COLS, 2, 1000}) {
        Rng twin = b.rng();
        EXPECT_FALSE(b.can_drop(col)) << col;
        EXPECT_FALSE(b.drop(col)) << col;
        EXPECT_EQ(b.snapshot(), before) << col;
        EXPECT_EQ(Rng(b.rng()).next_u32(), twin.next_u32()) << "a roll was taken for column " << col;
    }

    // After the game is over, even an empty column is refused.
    set_position(b, [](Board::Snapshot& s) { s.game_over = true; });
    const Board::Snapshot over = b.snapshot();
    Rng twin = b.rng();
    EXPECT_FALSE(b.drop(0));
    EXPECT_EQ(b.snapshot(), over);
    EXPECT_EQ(Rng(b.rng()).next_u32(), twin.next_u32());
}

TEST(Board, RefusedDropKeepsTheLatestOutputs) {
    // Column 4 is full, and far from the merges in column 0.
    Board b = endless_board(columns({{8, 4, 2}, {}, {}, {}, {2, 4, 2, 4, 2, 4, 2}}), 2);
    ASSERT_TRUE(b.drop(0));
    EXPECT_FALSE(b.drop(4));
    EXPECT_EQ(b.last_merges().size(), 3u);
}

TEST(Board, LandingRowIsTheLowestEmptyCell) {
    Board b = endless_board(columns({{2, 4, 8}, {}, {S}}), 2);
    EXPECT_EQ(b.landing_row(0), 3);
    EXPECT_EQ(b.landing_row(1), 0);
    EXPECT_EQ(b.landing_row(2), 1);
    EXPECT_EQ(b.landing_row(-1), -1);
    EXPECT_EQ(b.landing_row(Board::COLS), -1);
}

// --- Snapshot and restore -----------------------------------------------------------------

TEST(Board, RestoreBringsBackTheStateAndClearsTheOutputs) {
    Board b(3);
    set_state(b, columns({{8, 4, 2}, {S}}), 2, 11);
    const Board::Snapshot before = b.snapshot();
    ASSERT_TRUE(b.drop(0));
    ASSERT_TRUE(b.last_level_up());
    ASSERT_FALSE(b.last_merges().empty());
    ASSERT_GT(b.last_stones_broken(), 0);

    b.restore(before);
    EXPECT_EQ(b.snapshot(), before);
    EXPECT_TRUE(b.last_merges().empty());
    EXPECT_EQ(b.last_stones_broken(), 0);
    EXPECT_FALSE(b.last_level_up());
    EXPECT_EQ(b.level(), 1);
    EXPECT_EQ(b.next_value(), 2);
}

TEST(Board, RestoreTakesBackAGameOver) {
    Board b = one_drop_from_full();
    const Board::Snapshot before = b.snapshot();
    ASSERT_TRUE(b.drop(0));
    ASSERT_TRUE(b.game_over());
    b.restore(before);
    EXPECT_FALSE(b.game_over());
    EXPECT_TRUE(b.can_drop(0));
}

TEST(Board, RestoreWithoutSeqKeepsSeqIndex) {
    Board b(20241220, GameMode::daily);
    ASSERT_TRUE(b.drop(0));
    ASSERT_TRUE(b.drop(1));
    Board::Snapshot s = b.snapshot();
    ASSERT_EQ(s.seq, 3);
    s.seq.reset();
    set_position(b, [](Board::Snapshot& at) { at.seq = 9; });
    b.restore(s);
    EXPECT_EQ(b.seq_index(), 9);

    s.seq = 2;
    b.restore(s);
    EXPECT_EQ(b.seq_index(), 2);
}

TEST(Board, HighestIsLoweredOnlyByResetOrRestore) {
    Board b(5);
    EXPECT_EQ(b.highest(), 2);
    const Board::Snapshot fresh = b.snapshot();

    // Make a 16, then let a stone break and gravity move the tiles: highest stays 16.
    set_state(b, columns({{8, 4, 2}, {S}}), 2, 0);
    ASSERT_TRUE(b.drop(0));
    ASSERT_EQ(b.highest(), 16);
    set_position(b, [](Board::Snapshot& s) {
        s.grid = columns({{4}});
        s.next_value = 8;
    });
    ASSERT_TRUE(b.drop(0));
    EXPECT_EQ(b.highest(), 16);

    b.restore(fresh);
    EXPECT_EQ(b.highest(), 2);
    set_state(b, columns({{8, 4, 2}}), 2, 0);
    ASSERT_TRUE(b.drop(0));
    b.reset(5);
    EXPECT_EQ(b.highest(), 2);
}

// --- Construction and reset ---------------------------------------------------------------

TEST(Board, ResetStartsAFreshGame) {
    Board b(11);
    set_state(b, columns({{8, 4, 2}}), 2, 11, 4);
    ASSERT_TRUE(b.drop(0));
    b.reset(11);
    const Board twin(11);
    EXPECT_EQ(b.snapshot(), twin.snapshot());
    EXPECT_EQ(b.grid(), Board::Grid{});
    EXPECT_EQ(b.score(), 0);
    EXPECT_EQ(b.level(), 1);
    EXPECT_EQ(b.drops_count(), 0);
    EXPECT_FALSE(b.game_over());
    EXPECT_TRUE(b.last_merges().empty());
    EXPECT_TRUE(b.value_seq().empty());
    EXPECT_EQ(b.seq_index(), 0);

    // A daily board gets its moves, stones and sequence back.
    Board daily(20241220, GameMode::daily);
    for (int col = 0; col < Board::COLS; ++col) ASSERT_TRUE(daily.drop(col));
    ASSERT_EQ(daily.moves_left(), Board::DAILY_MOVES - Board::COLS);
    daily.reset(20241220);
    EXPECT_EQ(daily.moves_left(), Board::DAILY_MOVES);
    EXPECT_EQ(daily.snapshot(), Board(20241220, GameMode::daily).snapshot());
}

TEST(Board, SeedZeroIsASeedNotEntropy) {
    Board a(0), b(0);
    for (int i = 0; i < 20 && !a.game_over(); ++i) {
        ASSERT_EQ(a.next_value(), b.next_value());
        const int col = i % Board::COLS;
        if (!a.can_drop(col)) break;
        a.drop(col);
        b.drop(col);
    }
    EXPECT_EQ(a.snapshot(), b.snapshot());
}

TEST(Board, ModesAreNamedOnlyByTheirProtocolNames) {
    for (const GameMode mode : {GameMode::endless, GameMode::daily})
        EXPECT_EQ(parse_mode(mode_name(mode)), mode);
    EXPECT_EQ(mode_name(GameMode::daily), "daily");
    EXPECT_EQ(parse_mode("Daily"), std::nullopt);
    EXPECT_EQ(parse_mode(""), std::nullopt);
    EXPECT_TRUE(Board(1, GameMode::endless).value_seq().empty());
}

// --- Levels and garbage rows ----------------------------------------------------------------

TEST(BoardLevels, LevelsRiseAtTheDropsTheirLengthsGive) {
    // 12, then 11 later, ... down to 6 drops per level from level 7 on.
    const std::vector<std::int64_t> level_up_drops = {12, 23, 33, 42, 50, 57, 63, 69, 75};
    Board b(2);
    std::vector<std::int64_t> seen;
    while (b.drops_count() < 75) {
        empty_grid(b);
        ASSERT_TRUE(b.drop(0));
        if (b.last_level_up()) seen.push_back(b.drops_count());
    }
    EXPECT_EQ(seen, level_up_drops);
    EXPECT_EQ(b.level(), 10);
}

TEST(BoardLevels, GarbageRowPushesTheGridUp) {
    // Seed 24's first garbage row is 8, 4, stone, 4, 8: every column moves up one row, the
    // dropped 32 with it, and nothing merges afterwards.
    Board b(24);
    set_state(b, columns({{4, S}, {8}, {}, {16}, {2}}), 32, 11);
    ASSERT_TRUE(b.drop(2));  // the 32 lands at (2, 0) and merges with nothing
    ASSERT_TRUE(b.last_level_up());
    EXPECT_TRUE(b.last_merges().empty());
    EXPECT_EQ(b.grid(), columns({{8, 4, S}, {4, 8}, {S, 32}, {4, 16}, {8, 2}}));
}

TEST(BoardLevels, RecordsKeepTheirCellsAcrossTheGarbageRow) {
    // With seed 0 the first garbage row is 8, 2, 2, 2, 4: the 2s of columns 1 and 2 merge after
    // the row comes in, as the drop's fourth merge, scored with chain factor 4.
    Board b(0);
    set_state(b, columns({{8, 4, 2}}), 2, 11);
    ASSERT_TRUE(b.drop(0));
    ASSERT_TRUE(b.last_level_up());
    EXPECT_EQ(b.level(), 2);
    const std::vector<MergeRecord> expected = {
        {{0, 2}, 4, 1}, {{0, 1}, 8, 2}, {{0, 0}, 16, 3},  // cells before the row came in
        {{1, 0}, 4, 4},                                   // a cell of the new grid
    };
    EXPECT_EQ(b.last_merges(), expected);
    EXPECT_EQ(b.score(), 68 + 4 * 4);
    EXPECT_EQ(b.grid(), columns({{8, 16}, {4}, {}, {2}, {4}}));
}

TEST(BoardLevels, LastDropOfALevelThatFillsTheBoardEndsItWithoutARow) {
    Board b(4);
    Board::Grid g = checkerboard();
    g[3][Board::ROWS - 1] = 0;
    set_state(b, g, 8, 11);
    Rng twin = b.rng();
    ASSERT_TRUE(b.drop(3));
    EXPECT_FALSE(b.last_level_up());
    EXPECT_EQ(b.level(), 1);
    EXPECT_TRUE(b.game_over());
    g[3][Board::ROWS - 1] = 8;
    EXPECT_EQ(b.grid(), g);
    // The next tile's roll was the only draw: no garbage row was drawn.
    twin.next_u32();
    EXPECT_EQ(Rng(b.rng()).next_u32(), twin.next_u32());
}

TEST(BoardLevels, GarbageRowMeetingATopCellEndsTheGame) {
    Board b(6);
    Board::Grid g{};
    g[1] = {2, 4, 2, 4, 2, 4, 0};
    set_state(b, g, 8, 11);
    Rng twin = b.rng();
    ASSERT_TRUE(b.drop(1));  // fills column 1 to the top; the other columns have room
    EXPECT_TRUE(b.last_level_up());
    EXPECT_EQ(b.level(), 2);
    EXPECT_TRUE(b.game_over());
    g[1][Board::ROWS - 1] = 8;
    EXPECT_EQ(b.grid(), g);  // no row was inserted
    twin.next_u32();       // the next tile's roll is the only draw
    EXPECT_EQ(Rng(b.rng()).next_u32(), twin.next_u32());
    EXPECT_FALSE(b.drop(0));
}

// --- Tile supply ----------------------------------------------------------------------------

struct CapCase {
    std::int64_t highest;
    std::int64_t cap;
};

TEST(BoardSupply, EndlessTilesAreCappedByTheHighestTile) {
    const CapCase cases[] = {{2, 8}, {32, 8}, {64, 8}, {128, 16}, {256, 32}, {512, 64},
                             {1 << 20, 64}};
    for (const CapCase& c : cases) {
        Board b(static_cast<std::int64_t>(c.highest));
        Board::Snapshot s = b.snapshot();
        s.highest = c.highest;
        std::int64_t largest = 0;
        for (int i = 0; i < 3000; ++i) {
            b.restore(s);  // an empty board: the drop merges nothing and highest stays
            ASSERT_TRUE(b.drop(0));
            ASSERT_GE(b.next_value(), 2);
            ASSERT_EQ(b.next_value() & (b.next_value() - 1), 0) << b.next_value();
            largest = std::max(largest, b.next_value());
        }
        EXPECT_EQ(largest, c.cap) << "highest " << c.highest;
    }
}

TEST(BoardSupply, DailyTilesComeFromTheSequence) {
    Board b(20260321, GameMode::daily);
    ASSERT_EQ(b.value_seq().size(), 68u);
    EXPECT_EQ(b.next_value(), b.value_seq()[0]);
    EXPECT_EQ(b.seq_index(), 1);
    EXPECT_EQ(b.moves_left(), Board::DAILY_MOVES);

    // Past the end of the sequence its last value repeats.
    Board::Snapshot s = b.snapshot();
    s.seq = 67;
    b.restore(s);
    empty_grid(b);
    ASSERT_TRUE(b.drop(0));
    EXPECT_EQ(b.next_value(), b.value_seq()[67]);
    empty_grid(b);
    ASSERT_TRUE(b.drop(0));
    EXPECT_EQ(b.next_value(), b.value_seq()[67]);
    EXPECT_EQ(b.seq_index(), 69);
}

TEST(BoardSupply, DailyGameEndsWhenTheMovesRunOut) {
    Board b(20241220, GameMode::daily);
    const std::vector<std::int32_t> seq = b.value_seq();
    const Rng twin = b.rng();
    for (int i = 0; i < Board::DAILY_MOVES; ++i) {
        ASSERT_FALSE(b.game_over()) << i;
        empty_grid(b);
        ASSERT_TRUE(b.drop(i % Board::COLS));
        EXPECT_EQ(b.moves_left(), Board::DAILY_MOVES - 1 - i);
        EXPECT_EQ(b.level(), 1);
        EXPECT_FALSE(b.last_level_up());
    }
    EXPECT_TRUE(b.game_over());
    EXPECT_EQ(b.next_value(), seq[60]);
    EXPECT_EQ(b.value_seq(), seq);
    Rng after = b.rng();
    Rng before = twin;
    EXPECT_EQ(after.next_u32(), before.next_u32()) << "a daily game takes no draw after reset";
}

TEST(BoardSupply, DailyStonesStackInTheBottomThreeRows) {
    // Every day of two years: exactly 7 stones, at most 3 to a column, rows 0 to 2, compact.
    int boards_with_an_empty_column = 0;
    for (int year : {2025, 2028}) {
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1; day <= 28; ++day) {
                const std::int64_t key = year * 10000 + month * 100 + day;
                const Board b(key, GameMode::daily);
                int total = 0;
                bool empty_column = false;
                for (int c = 0; c < Board::COLS; ++c) {
                    int in_column = 0;
                    for (int r = 0; r < Board::ROWS; ++r) {
                        const std::int64_t v = b.grid()[c][r];
                        ASSERT_TRUE(v == 0 || v == S) << key;
                        if (v == S) {
                            ASSERT_LE(r, 2) << key;
                            ASSERT_EQ(r, in_column) << key << ": stones stack from the bottom";
                            ++in_column;
                        }
                    }
                    ASSERT_LE(in_column, 3) << key;
                    empty_column = empty_column || in_column == 0;
                    total += in_column;
                }
                EXPECT_EQ(total, Board::DAILY_STONES) << key;
                boards_with_an_empty_column += empty_column ? 1 : 0;
            }
        }
    }
    EXPECT_GT(boards_with_an_empty_column, 0);
}

TEST(BoardSupply, SameDayKeySameBoardWhateverIsPlayed) {
    Board played(20270101, GameMode::daily);
    for (int i = 0; i < 30 && !played.game_over(); ++i) {
        for (int k = 0; k < Board::COLS; ++k) {
            if (played.drop((i * 3 + k) % Board::COLS)) break;
        }
    }
    played.reset(20270101);
    const Board fresh(20270101, GameMode::daily);
    EXPECT_EQ(played.snapshot(), fresh.snapshot());
    EXPECT_EQ(played.value_seq(), fresh.value_seq());
}

}  // namespace
}  // namespace tilvana
