/*
 * Replays a proof by feeding its characters one by one to a fresh GameSession until the first
 * fault. Score and game_over are read only after the last move, so a failed result keeps their
 * defaults. describe() turns the fault into text.
 */
#include "core/replay.h"

#include "core/game_session.h"

namespace tilvana {

ReplayResult replay(std::int64_t seed, GameMode mode, std::string_view moves, std::size_t max_moves) {
    ReplayResult result;
    const auto fail = [&result](ReplayFault fault, std::size_t at) {
        result.fault = fault;
        result.at = at;
        return result;
    };
    if (seed < 0) return fail(ReplayFault::bad_seed, 0);
    if (moves.empty()) return fail(ReplayFault::empty, 0);
    // The index reported is that of the first move over the limit: 5 moves with max_moves 3 give
    // 3.
    if (moves.size() > max_moves) return fail(ReplayFault::too_long, max_moves);

    GameSession session(seed, mode);
    for (std::size_t i = 0; i < moves.size(); ++i) {
        if (const ReplayFault fault = session.play(moves[i]); fault != ReplayFault::none)
            return fail(fault, i);
        // An undo does not lower the count: "0u1" gives 2 drops.
        if (moves[i] != PROOF_UNDO) ++result.drops;
    }
    result.score = session.board().score();
    result.game_over = session.board().game_over();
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
    // Reached only by a value outside the enumerators.
    return "the proof does not replay";
}

}  // namespace tilvana
