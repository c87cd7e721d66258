#include "core/replay.h"

#include <optional>

#include "core/board.h"

namespace tilvana {

ReplayResult replay(std::int64_t seed, std::string_view mode, std::string_view moves,
                    std::size_t max_moves) {
    ReplayResult result;
    const auto fail = [&result](ReplayFault fault, std::size_t at) {
        result.fault = fault;
        result.at = at;
        return result;
    };
    if (seed < 0) return fail(ReplayFault::bad_seed, 0);
    if (moves.empty()) return fail(ReplayFault::empty, 0);
    if (moves.size() > max_moves) return fail(ReplayFault::too_long, max_moves);

    Board board(seed, std::string(mode));
    // The play screen keeps the board as it was before the latest endless drop, and forgets it
    // once that drop is undone.
    std::optional<Board::Snapshot> undo_snap;
    for (std::size_t i = 0; i < moves.size(); ++i) {
        const char move = moves[i];
        if (move == PROOF_UNDO) {
            if (board.is_daily()) return fail(ReplayFault::undo_in_daily, i);
            if (!undo_snap) return fail(ReplayFault::nothing_to_undo, i);
            board.restore(*undo_snap);
            undo_snap.reset();
            continue;
        }
        if (move < '0' || move >= '0' + Board::COLS) return fail(ReplayFault::bad_move, i);
        if (board.game_over) return fail(ReplayFault::after_game_over, i);
        const int col = move - '0';
        if (!board.can_drop(col)) return fail(ReplayFault::column_full, i);
        if (!board.is_daily()) undo_snap = board.snapshot();
        board.drop(col);
        ++result.drops;
    }
    result.score = board.score;
    result.game_over = board.game_over;
    return result;
}

std::string_view describe(ReplayFault fault) {
    switch (fault) {
    case ReplayFault::none: return "the proof replays";
    case ReplayFault::bad_seed: return "the seed must be 0 or more";
    case ReplayFault::empty: return "the proof holds no move";
    case ReplayFault::too_long: return "the proof holds more moves than this server replays";
    case ReplayFault::bad_move: return "a move must be a column 0 to 4 or u for an undo";
    case ReplayFault::column_full: return "a drop went into a full column";
    case ReplayFault::after_game_over: return "a drop came after the game was over";
    case ReplayFault::nothing_to_undo: return "an undo came with no drop to take back";
    case ReplayFault::undo_in_daily: return "a daily game has no undo";
    }
    return "the proof does not replay";
}

}  // namespace tilvana
