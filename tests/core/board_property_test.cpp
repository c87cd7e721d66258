// Random games in both modes, checking the board's invariants after every drop, and random
// undo round trips. Seeded, so a failure repeats; bounded to a few seconds.
#include "core/board.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tilvana {
namespace {

// Plays thousands of seeded random games and, after each drop, compares the board with rules
// worked out here independently of it. play_checked takes a snapshot and the tile ids before a
// drop, then hands them with the changed board to checks for the resting grid, the reported
// outputs, the ids and the rules of the mode. Each check returns an AssertionResult that names the
// first fault found. The undo test plays ahead from a snapshot, restores it and checks that
// nothing of the undone drops remains.
constexpr int COLS = Board::COLS;
constexpr int ROWS = Board::ROWS;

// A power of two has a single bit set, and v & (v - 1) clears the lowest one: 8 & 7 is 0, but 6 &
// 5 is 4. Stones are not tiles here and are tested for separately.
bool is_tile(std::int64_t v) { return v >= 2 && (v & (v - 1)) == 0; }

// Looking at the top row alone is enough only while columns have no gaps, which grid_at_rest
// confirms before the rules of either mode are checked.
bool board_full(const Board& b) {
    for (int c = 0; c < COLS; ++c)
        if (b.grid()[c][ROWS - 1] == 0) return false;
    return true;
}

bool any_top_cell_taken(const Board::Grid& g) {
    for (int c = 0; c < COLS; ++c)
        if (g[c][ROWS - 1] != 0) return true;
    return false;
}

std::int64_t expected_cap(std::int64_t highest) {
    // Up to a highest tile of 64 the cap is 8; then 128 gives 16, 256 gives 32, and from 512 on it
    // stays at 64.
    return highest < 64 ? 8 : std::min<std::int64_t>(64, highest / 8);
}

testing::AssertionResult grid_at_rest(const Board& b) {
    for (int c = 0; c < COLS; ++c) {
        // Set at the first empty cell of the column; a filled cell met after that is hanging in
        // the air.
        bool gap = false;
        for (int r = 0; r < ROWS; ++r) {
            const std::int64_t v = b.grid()[c][r];
            if (v == 0) {
                gap = true;
                continue;
            }
            if (gap) return testing::AssertionFailure() << "column " << c << " not compact";
            if (v != Board::STONE && !is_tile(v))
                return testing::AssertionFailure() << "bad value " << v << " at " << c << "," << r;
            // highest counts tiles made by merges; a dropped or garbage tile that never merged
            // may be above it, but no supplied tile is above 64.
            if (v > std::max<std::int64_t>(b.highest(), 64))
                return testing::AssertionFailure() << "tile " << v << " above highest";
            // Looking only up and to the right meets each neighbouring pair once. The test v > 0
            // leaves stones out, which may lie side by side without merging.
            if (v > 0 && r + 1 < ROWS && b.grid()[c][r + 1] == v)
                return testing::AssertionFailure() << "equal pair above " << c << "," << r;
            if (v > 0 && c + 1 < COLS && b.grid()[c + 1][r] == v)
                return testing::AssertionFailure() << "equal pair right of " << c << "," << r;
        }
    }
    return testing::AssertionSuccess();
}

// What one drop reported, measured against the states before and after it.
testing::AssertionResult drop_outputs_consistent(const Board::Snapshot& before, const Board& b) {
    std::int64_t merge_points = 0;
    for (std::size_t i = 0; i < b.last_merges().size(); ++i) {
        const MergeRecord& m = b.last_merges()[i];
        // The merges of one drop are listed in order and their chain numbers run 1, 2, 3 with no
        // gap or repeat.
        if (m.chain != static_cast<int>(i) + 1)
            return testing::AssertionFailure() << "merge " << i << " has chain " << m.chain;
        // Two tiles of 2 make the smallest possible merge, a 4. highest is read after the drop, so
        // it already includes this merge.
        if (!is_tile(m.value) || m.value < 4 || m.value > b.highest())
            return testing::AssertionFailure() << "merge value " << m.value;
        if (m.pos.col < 0 || m.pos.col >= COLS || m.pos.row < 0 || m.pos.row >= ROWS)
            return testing::AssertionFailure() << "merge cell off the board";
        merge_points += m.value * m.chain;
    }
    const std::int64_t gained = b.score() - before.score;
    // Each merge earns its value times its chain, and each broken stone 25. A drop that makes a 4,
    // then an 8, and breaks one stone earns 4 + 16 + 25 = 45.
    if (gained != merge_points + 25 * b.last_stones_broken())
        return testing::AssertionFailure() << "score grew by " << gained << ", merges give "
                                           << merge_points << ", stones "
                                           << b.last_stones_broken();
    if (b.highest() < before.highest) return testing::AssertionFailure() << "highest fell";
    if (b.drops_count() != before.drops_count + 1)
        return testing::AssertionFailure() << "drops_count did not grow by one";
    return testing::AssertionSuccess();
}

// Ids stand exactly on the filled cells, no two alike.
testing::AssertionResult ids_mark_the_tiles(const Board& b) {
    std::vector<Board::TileId> seen;
    for (int c = 0; c < COLS; ++c) {
        for (int r = 0; r < ROWS; ++r) {
            const Board::TileId id = b.tile_id(c, r);
            if ((id != 0) != (b.grid()[c][r] != 0))
                return testing::AssertionFailure() << "id " << id << " at " << c << "," << r
                                                   << " holding " << b.grid()[c][r];
            if (id != 0) seen.push_back(id);
        }
    }
    // Sorting brings equal ids next to each other, where adjacent_find sees them.
    std::sort(seen.begin(), seen.end());
    if (std::adjacent_find(seen.begin(), seen.end()) != seen.end())
        return testing::AssertionFailure() << "two tiles share an id";
    return testing::AssertionSuccess();
}

// Gives 0 for an empty board, below any tile's id. The tests use the result as a mark: a tile with
// a greater id came later.
Board::TileId largest_id(const Board::TileIds& ids) {
    Board::TileId most = 0;
    for (const auto& column : ids) most = std::max(most, *std::max_element(column.begin(), column.end()));
    return most;
}

// Across one drop: a tile that stays keeps its column, its order in the column and its kind (a
// stone stays a stone, a tile only grows); a tile that came is numbered above every earlier one.
// A drop that changed nothing else only adds the dropped tile where it landed.
testing::AssertionResult ids_follow_the_tiles(const Board::Grid& grid_before,
                                              const Board::TileIds& ids_before,
                                              Board::TileId newest_before, int col,
                                              const Board& b) {
    if (auto placed = ids_mark_the_tiles(b); !placed) return placed;
    // This holds even when the dropped tile merged at once and is no longer on the grid.
    if (b.last_drop_id() <= newest_before)
        return testing::AssertionFailure() << "the dropped tile has an old id";
    for (int c = 0; c < COLS; ++c) {
        int from = 0;  // where the search in the column before the drop goes on
        for (int r = 0; r < ROWS; ++r) {
            const Board::TileId id = b.tile_id(c, r);
            // Empty cells and tiles that came with this drop have no earlier place to compare
            // with.
            if (id == 0 || id > newest_before) continue;
            const auto* column = ids_before[c].data();
            // The search starts above the tile matched last, so it fails for a tile that left its
            // column and for two that changed places. If a column held ids 5, 7, 9 and now holds
            // 7, 5, the 7 is found in row 1, and the 5 is no longer found from row 2 up.
            const auto* at = std::find(column + from, column + ROWS, id);
            if (at == column + ROWS)
                return testing::AssertionFailure() << "tile " << id << " at " << c << "," << r
                                                   << " changed column or order";
            // One past the match, so from - 1 in the next line is the row where the tile stood
            // before the drop.
            from = static_cast<int>(at - column) + 1;
            const std::int64_t was = grid_before[c][from - 1], is = b.grid()[c][r];
            // A stone that turned into a tile, a tile that turned into a stone and a tile that
            // shrank all fail here; a tile that grew by merging may keep its id.
            if ((was == Board::STONE) != (is == Board::STONE) || is < was)
                return testing::AssertionFailure() << "tile " << id << " went from " << was
                                                   << " to " << is;
        }
    }
    if (b.last_merges().empty() && b.last_stones_broken() == 0 && !b.last_level_up()) {
        Board::TileIds expected = ids_before;
        // Columns have no gaps, so the number of filled cells is also the first empty row: with
        // three tiles in rows 0 to 2, the new one lands in row 3.
        const int row = static_cast<int>(std::count_if(grid_before[col].begin(), grid_before[col].end(),
                                                       [](std::int64_t v) { return v != 0; }));
        expected[col][row] = b.last_drop_id();
        if (b.tile_ids() != expected)
            return testing::AssertionFailure() << "a quiet drop moved or renumbered tiles";
    }
    return testing::AssertionSuccess();
}

testing::AssertionResult endless_rules(const Board::Snapshot& before, const Board& b,
                                       std::int64_t& drops_in_level) {
    // Level 1 lasts 12 drops, level 2 lasts 11, and from level 7 on each lasts 6. The level before
    // the drop counts, since the drop may already have raised it.
    const std::int64_t length = std::max<std::int64_t>(6, 13 - before.level);
    ++drops_in_level;
    const bool level_done = drops_in_level >= length;
    if (!level_done && b.last_level_up()) return testing::AssertionFailure() << "early level-up";
    // A level that is due may stay as it is in one case only: the drop filled the board and ended
    // the game.
    if (level_done && !b.last_level_up() && !(b.game_over() && board_full(b)))
        return testing::AssertionFailure() << "level not raised at drop " << b.drops_count();
    if (b.level() != before.level + (b.last_level_up() ? 1 : 0))
        return testing::AssertionFailure() << "level " << b.level();
    // The count belongs to the caller and carries over from drop to drop, so this function has to
    // be called exactly once for each.
    if (b.last_level_up()) drops_in_level = 0;
    if (b.next_value() > expected_cap(b.highest()) || !is_tile(b.next_value()))
        return testing::AssertionFailure() << "next tile " << b.next_value() << " at highest "
                                           << b.highest();
    // Game over: a full board, or a level-up whose garbage row met a top cell (then no row
    // came in and no merge followed, so that top cell is still taken).
    if (board_full(b) && !b.game_over()) return testing::AssertionFailure() << "full, not over";
    // The converse of the check above: a game that ended with room left needs both a level-up and
    // a tile in the top row to account for it.
    if (b.game_over() && !board_full(b) && !(b.last_level_up() && any_top_cell_taken(b.grid())))
        return testing::AssertionFailure() << "game over on a board with room";
    if (!b.value_seq().empty() || b.moves_left() != 0)
        return testing::AssertionFailure() << "daily fields used in endless mode";
    return testing::AssertionSuccess();
}

testing::AssertionResult daily_rules(const Board& b) {
    if (b.moves_left() != Board::DAILY_MOVES - b.drops_count())
        return testing::AssertionFailure() << "moves_left " << b.moves_left();
    if (b.level() != 1 || b.last_level_up())
        return testing::AssertionFailure() << "level changed in a daily game";
    // The first drop leaves entry 1 of the sequence as the next tile. From drop 67 on, the entry
    // at 67 is expected again and again.
    const std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(b.drops_count()), 67);
    // seq_index runs one ahead of the tile on show: after 3 drops that tile is entry 3 and the
    // index is 4.
    if (b.next_value() != b.value_seq()[at] || b.seq_index() != b.drops_count() + 1)
        return testing::AssertionFailure() << "next tile not from the sequence";
    // Tested as an equality, so a game that ends too early fails just as one that goes on too
    // long.
    if (b.game_over() != (board_full(b) || b.moves_left() <= 0))
        return testing::AssertionFailure() << "game_over " << b.game_over();
    return testing::AssertionSuccess();
}

// Plays one game to its end with columns from `pick`, checking every drop.
void play_checked(Board& b, Rng& pick) {
    std::int64_t drops_in_level = 0;
    ASSERT_TRUE(grid_at_rest(b));
    ASSERT_TRUE(ids_mark_the_tiles(b));
    // Ids above this mark are new to the coming drop.
    Board::TileId newest = largest_id(b.tile_ids());
    while (!b.game_over()) {
        // A column that takes no tile is passed over to the right, round to 0. The search ends
        // because a game that is not over has a column left to play.
        int col = static_cast<int>(pick.next_u32() % COLS);
        while (!b.can_drop(col)) col = (col + 1) % COLS;
        // The ids are saved separately below, as a snapshot does not bring them back: restoring
        // one numbers the tiles anew.
        const Board::Snapshot before = b.snapshot();
        const Board::TileIds ids_before = b.tile_ids();
        ASSERT_TRUE(b.drop(col));
        // The resting grid is checked first, because the later checks take columns without gaps
        // for granted.
        ASSERT_TRUE(grid_at_rest(b)) << "drop " << b.drops_count();
        ASSERT_TRUE(drop_outputs_consistent(before, b)) << "drop " << b.drops_count();
        ASSERT_TRUE(ids_follow_the_tiles(before.grid, ids_before, newest, col, b))
            << "drop " << b.drops_count();
        // The newest tile may have merged away, so the mark is kept from falling back with it.
        newest = std::max(newest, largest_id(b.tile_ids()));
        if (b.is_daily()) {
            ASSERT_TRUE(daily_rules(b)) << "drop " << b.drops_count();
        } else {
            ASSERT_TRUE(endless_rules(before, b, drops_in_level)) << "drop " << b.drops_count();
        }
        ASSERT_LT(b.drops_count(), 100000) << "the game never ends";
    }
    // The range reaches one column past either side, so a finished game has to refuse those off
    // the board as well as its own.
    for (int c = -1; c <= COLS; ++c) ASSERT_FALSE(b.drop(c));
}

TEST(BoardProperty, RandomEndlessGamesKeepTheRules) {
    Rng pick(1234);
    Board b(0);
    std::int64_t best_level = 0;
    // One generator picks the columns for all the games, so each game is played differently, while
    // the board's own seed is the game number.
    for (int game = 0; game < 3000; ++game) {
        b.reset(game);
        // An ASSERT inside play_checked leaves only that function. This wrapper stops the test at
        // the failing game and names its seed.
        ASSERT_NO_FATAL_FAILURE(play_checked(b, pick)) << "seed " << game;
        best_level = std::max(best_level, b.level());
    }
    // Levels reach their shortest length of 6 drops at level 7, since 13 - 7 = 6. Without this
    // check the games might never get there and leave that rule untried.
    EXPECT_GE(best_level, 7) << "the games should reach the shortest levels";
}

TEST(BoardProperty, RandomDailyGamesKeepTheRules) {
    Rng pick(5678);
    for (int game = 0; game < 3000; ++game) {
        const std::int64_t key = 20240101 + game;  // not all real dates; any key seeds a board
        Board b(key, GameMode::daily);
        ASSERT_NO_FATAL_FAILURE(play_checked(b, pick)) << "key " << key;
    }
}

TEST(BoardProperty, UndoRoundTripsAtRandomMoments) {
    Rng pick(42);
    for (int game = 0; game < 400; ++game) {
        Board b(game, game % 2 == 0 ? GameMode::endless : GameMode::daily);
        while (!b.game_over()) {
            const Board::Snapshot snap = b.snapshot();
            const std::int64_t shown = b.next_value();
            // Play a few drops, then undo them all.
            const int ahead = 1 + static_cast<int>(pick.next_u32() % 4);
            // Playing ahead stops if the game ends, so undoing the drop that ended a game is tried
            // as well.
            for (int i = 0; i < ahead && !b.game_over(); ++i) {
                int col = static_cast<int>(pick.next_u32() % COLS);
                while (!b.can_drop(col)) col = (col + 1) % COLS;
                ASSERT_TRUE(b.drop(col));
            }
            // A dropped tile that merged at once may be gone from the grid though its id was given
            // out, so last_drop_id is counted in.
            const Board::TileId newest = std::max(largest_id(b.tile_ids()), b.last_drop_id());
            b.restore(snap);
            ASSERT_EQ(b.snapshot(), snap);
            // The tiles put back are numbered anew, so a drawing of the board takes them as new.
            ASSERT_TRUE(ids_mark_the_tiles(b));
            for (const auto& column : b.tile_ids())
                for (Board::TileId id : column) ASSERT_TRUE(id == 0 || id > newest);
            ASSERT_EQ(b.next_value(), shown);
            // What the undone drop reported must be cleared too, or its merges and broken stones
            // would seem to belong to the restored position.
            ASSERT_TRUE(b.last_merges().empty());
            ASSERT_EQ(b.last_stones_broken(), 0);
            ASSERT_FALSE(b.last_level_up());
            ASSERT_TRUE(grid_at_rest(b));
            // Then move on by one drop for good.
            int col = static_cast<int>(pick.next_u32() % COLS);
            while (!b.can_drop(col)) col = (col + 1) % COLS;
            // Without this lasting drop every round would return to the same position and the loop
            // would not end. It also shows that the restored board can be played on.
            ASSERT_TRUE(b.drop(col));
        }
    }
}

}  // namespace
}  // namespace tilvana
