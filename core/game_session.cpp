/*
 * Keeps the board, the move list and a one-step undo snapshot in step. A refused move returns
 * before any of them changes, and play() sends proof characters through the same drop() and undo()
 * as direct calls.
 */
#include "core/game_session.h"

namespace tilvana {

GameSession::GameSession(std::int64_t seed, GameMode mode) : _board(seed, mode), _seed(seed) {}

void GameSession::restart(std::int64_t seed) {
    _board.reset(seed);
    _seed = seed;
    _moves.clear();
    _undo.reset();
}

bool GameSession::drop(int col) {
    if (!_board.can_drop(col)) return false;
    if (_board.is_daily()) {
        _undo.reset();
    } else {
        // Taken before the board changes; a later snapshot would make undo() restore the drop
        // itself.
        _undo = _board.snapshot();
    }
    _board.drop(col);
    _moves.push_back(static_cast<char>('0' + col));
    return true;
}

bool GameSession::undo() {
    if (!_undo) return false;
    _board.restore(*_undo);
    _undo.reset();
    _moves.push_back(PROOF_UNDO);
    return true;
}

ReplayFault GameSession::play(char move) {
    if (move == PROOF_UNDO) {
        if (_board.is_daily()) return ReplayFault::undo_in_daily;
        return undo() ? ReplayFault::none : ReplayFault::nothing_to_undo;
    }
    if (move < '0' || move >= '0' + Board::COLS) return ReplayFault::bad_move;
    // Tested before drop(), so a false from it can be reported as column_full.
    if (_board.game_over()) return ReplayFault::after_game_over;
    return drop(move - '0') ? ReplayFault::none : ReplayFault::column_full;
}

void GameSession::set_position(const Board::Snapshot& position) {
    _board.restore(position);
    _moves.clear();
    _undo.reset();
}

}  // namespace tilvana
