#pragma once
// The rule engine of one game: a grid of 5 columns by 7 rows into which tiles are dropped one
// at a time. Equal orthogonal neighbours merge into one tile of a higher power of two, merges
// cascade into a chain within one drop, a merge breaks the stones beside it, and gravity closes
// every gap. The board also supplies the tiles (rolled, or pre-rolled for the daily game), runs
// the endless levels with their garbage rows, and builds the daily board from the day key.
//
// A Board draws nothing, waits for nothing and stores nothing on disk. Its state changes only
// through its operations (a drop, a reset, putting a snapshot back) and is read through its
// accessors; after each drop, last_merges, last_stones_broken and last_level_up tell what that
// drop did. No operation throws, and drop() does not allocate (last_merges keeps its capacity),
// so a bot can play thousands of games per second.
//
// Every tile and stone on the board also carries a number, its id, so that whoever draws the
// board can tell which tile went where: a tile takes a new id when it comes onto the board
// (dropped, in a garbage row, a daily stone) and keeps it while it falls and when it grows by a
// merge; the tiles a merge absorbs and the stones it breaks leave with theirs. Ids play no part
// in the rules and are not in a snapshot: putting one back numbers its tiles anew.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/game_mode.h"
#include "core/random.h"

namespace tilvana {

// A cell position (column, row); row 0 is the bottom row. (-1, -1) stands for no cell.
struct Cell {
    int col = -1;
    int row = -1;

    constexpr bool is_none() const { return col < 0 && row < 0; }
    friend constexpr bool operator==(const Cell&, const Cell&) = default;
};

inline constexpr Cell NO_CELL{-1, -1};

// One merge of a drop, in the order made.
struct MergeRecord {
    Cell pos;                // where the merged tile came to rest after the gravity that followed
    std::int64_t value = 0;  // the new tile value
    int chain = 0;           // 1 for the drop's first merge, 2 for the second, ...

    friend constexpr bool operator==(const MergeRecord&, const MergeRecord&) = default;
};

class Board {
public:
    static constexpr int COLS = 5;
    static constexpr int ROWS = 7;
    static constexpr std::int64_t STONE = -1;
    static constexpr std::int64_t DAILY_MOVES = 60;
    static constexpr int DAILY_STONES = 7;

    // Column-major: grid[c][r] is row r of column c. 0 = empty, STONE, or a tile (2, 4, 8 ...).
    using Grid = std::array<std::array<std::int64_t, ROWS>, COLS>;
    // An id that no tile had before on this board object (across resets too); 0 = no tile.
    using TileId = std::uint64_t;
    using TileIds = std::array<std::array<TileId, ROWS>, COLS>;

    // The state that undo puts back. Not in it: mode, value_seq, the per-drop outputs and the
    // generator's state (so the tiles after the restored next one need not repeat).
    struct Snapshot {
        Grid grid{};
        std::int64_t score = 0;
        std::int64_t highest = 2;
        std::int64_t next_value = 0;
        bool game_over = false;
        std::int64_t level = 1;
        std::int64_t moves_left = 0;
        std::int64_t drops_count = 0;
        std::int64_t drops_in_level = 0;  // drops made since the level began
        std::optional<std::int64_t> seq;  // absent: restore leaves seq_index as it is

        friend bool operator==(const Snapshot&, const Snapshot&) = default;
    };

    // A seed of 0 or more seeds the generator with that value (the daily game uses the day key
    // read as a decimal integer, e.g. 20241220); a negative seed seeds it from entropy.
    explicit Board(std::int64_t seed = -1, GameMode mode = GameMode::endless);

    // A new game on the same object, in the same mode.
    void reset(std::int64_t seed = -1);

    bool can_drop(int col) const;
    // The lowest empty row of the column, or -1 when it is full (or not a column).
    int landing_row(int col) const;
    // Plays one drop of next_value into the column. False, with nothing changed and no roll
    // taken, when can_drop(col) is false.
    bool drop(int col);

    Snapshot snapshot() const;
    void restore(const Snapshot& snap);

    // Drops per endless level: 12 at level 1, one fewer each level, 6 from level 7 on.
    std::int64_t level_length() const;

    bool is_daily() const { return _mode == GameMode::daily; }
    GameMode mode() const { return _mode; }

    const Grid& grid() const { return _grid; }
    std::int64_t at(int col, int row) const { return _grid[col][row]; }
    std::int64_t score() const { return _score; }
    std::int64_t highest() const { return _highest; }  // the largest tile made in this game
    std::int64_t next_value() const { return _next_value; }
    bool game_over() const { return _game_over; }
    std::int64_t level() const { return _level; }
    std::int64_t moves_left() const { return _moves_left; }  // daily games only
    std::int64_t drops_count() const { return _drops_count; }
    // The id of the tile in each cell, laid out as grid().
    const TileIds& tile_ids() const { return _ids; }
    TileId tile_id(int col, int row) const { return _ids[col][row]; }

    // What the latest drop did; last_drop_id is the id the dropped tile took (0 after a reset
    // or a restore).
    const std::vector<MergeRecord>& last_merges() const { return _last_merges; }
    std::int64_t last_stones_broken() const { return _last_stones_broken; }
    bool last_level_up() const { return _last_level_up; }
    TileId last_drop_id() const { return _last_drop_id; }

    // The daily game's pre-rolled tiles and how many of them have been taken.
    const std::vector<std::int32_t>& value_seq() const { return _value_seq; }
    std::int64_t seq_index() const { return _seq_index; }
    // The generator the next roll draws from (tests compare it to tell that none was taken).
    const Rng& rng() const { return _rng; }

private:
    void _clear_outputs();
    // Writes a tile that comes onto the board, with a new id.
    void _place(int col, int row, std::int64_t value);
    // Takes the tile or stone off the cell.
    void _remove(Cell cell);

    // Merge resolution and gravity.
    void _resolve(Cell start);
    Cell _gravity_track(Cell tracked);
    bool _merge_at(Cell cell);
    void _break_stones_around(Cell cell);
    Cell _find_any_merge() const;
    void _apply_gravity();
    bool _board_full() const;

    // Tile supply, levels and the daily board.
    std::int64_t _roll_value();
    std::int64_t _weighted_value(std::int64_t cap);
    void _preroll_values();
    void _place_daily_stones();
    void _level_step();
    void _insert_garbage_row();

    Grid _grid{};
    TileIds _ids{};
    TileId _last_id = 0;  // the latest id given
    std::int64_t _score = 0;
    std::int64_t _highest = 2;
    std::int64_t _next_value = 0;
    bool _game_over = false;
    GameMode _mode;
    std::int64_t _level = 1;
    std::int64_t _moves_left = 0;
    std::int64_t _drops_count = 0;
    Rng _rng{std::uint64_t{0}};  // reseeded by reset(); no entropy spent before that
    TileId _last_drop_id = 0;
    std::vector<MergeRecord> _last_merges;
    std::int64_t _last_stones_broken = 0;
    bool _last_level_up = false;
    std::vector<std::int32_t> _value_seq;
    std::int64_t _seq_index = 0;

    int _chain = 0;  // merges made so far in the current drop
    std::int64_t _drops_in_level = 0;  // drops since the level began
};

}  // namespace tilvana
