#pragma once
// A game's proof and its replay. The rules are deterministic, so a game is fully described by
// the seed of its board and what the player did on it, one character per move: "0" to "4" for a
// drop into that column, "u" for an undo of the latest drop. An endless game's seed is drawn
// at random when it starts; a daily game's seed is its day key read as a decimal integer.
//
// The score server replays a proof before it ranks its score; the play screen's game session
// (core/game_session.h) records one while the game runs, under the same rules, so what one writes
// the other reads. Standard library only; the header names no Board, so units with a Board of
// their own (the server's score board) can use it.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/game_mode.h"

namespace tilvana {

inline constexpr char PROOF_UNDO = 'u';

// The largest endless seed a proof can carry: every JSON reader keeps integers up to 2^53 exact.
inline constexpr std::int64_t MAX_PROOF_SEED = (std::int64_t{1} << 53) - 1;

enum class ReplayFault {
    none,
    bad_seed,          // a negative seed: the board would draw its own from entropy
    empty,             // no move at all
    too_long,          // more moves than the replay was allowed
    bad_move,          // a character that is neither "0".."4" nor "u"
    column_full,       // a drop the board refused: its column was full
    after_game_over,   // a drop after the game had ended
    nothing_to_undo,   // an undo with no drop before it to take back (or a second one in a row)
    undo_in_daily,     // daily games have no undo
};

struct ReplayResult {
    ReplayFault fault = ReplayFault::none;
    std::size_t at = 0;        // index of the move that broke the rules (when fault is not none)
    std::int64_t score = 0;    // the board's score after the last move
    bool game_over = false;    // the game had ended after the last move
    std::int64_t drops = 0;    // drops made, undone ones included

    bool ok() const { return fault == ReplayFault::none; }
};

// Plays `moves` in a new game session of `mode` seeded with `seed` (0 or more), so undos follow
// the play screen's rules. At most max_moves characters are replayed; a longer proof is refused
// before any is. The first move that breaks a rule ends the replay with its fault.
ReplayResult replay(std::int64_t seed, GameMode mode, std::string_view moves, std::size_t max_moves);

// A short English description of a fault, for error replies and logs.
std::string_view describe(ReplayFault fault);

}  // namespace tilvana
