#pragma once
// One game from its first drop to its end: the board, the drop that can still be taken back, and
// the list of moves made. That list is at once the undo chain and the game's proof (see
// core/replay.h): the play screen, the unattended run and the score server's replay all go
// through a session, so they cannot disagree on what an undo is.
//
// Undo rules: only endless games undo, and only the latest drop, once: after an undo the board is
// as it was before that drop, and the drop before it cannot be taken back. How many undos a
// player may spend is the play screen's business, not the session's.

#include <cstdint>
#include <optional>
#include <string>

#include "core/board.h"
#include "core/replay.h"

namespace tilvana {

class GameSession {
public:
    // A new game on a board seeded with `seed`; a seed of 0 or more is what a proof can name
    // (a daily game's is its day key read as a decimal integer).
    GameSession(std::int64_t seed, GameMode mode);

    // A new game in the same mode on a board seeded with `seed`.
    void restart(std::int64_t seed);

    const Board& board() const { return _board; }
    GameMode mode() const { return _board.mode(); }
    bool is_daily() const { return _board.is_daily(); }
    std::int64_t seed() const { return _seed; }
    // Every move so far, one character each ("0" to "4" a drop, "u" an undo): the proof.
    const std::string& moves() const { return _moves; }

    bool can_drop(int col) const { return _board.can_drop(col); }
    // Plays one drop and records it. False, with nothing changed, when the column takes none.
    bool drop(int col);

    bool can_undo() const { return _undo.has_value(); }
    // Puts back the board as it was before the latest drop and records the undo. False, with
    // nothing changed, when there is no drop to take back.
    bool undo();

    // Plays one character of a proof, checking it against the rules: ReplayFault::none when it
    // was played, otherwise why it cannot be (and nothing changed).
    ReplayFault play(char move);

    // Puts the board at a chosen position, for tests and pictures of the game; the moves and the
    // undo are forgotten, so the session no longer proves how the board got there.
    void set_position(const Board::Snapshot& position);

private:
    Board _board;
    std::int64_t _seed;
    std::string _moves;
    std::optional<Board::Snapshot> _undo;  // the board before the latest endless drop
};

}  // namespace tilvana
