#include "tests/support/proof_games.h"

#include <optional>

#include "core/board.h"
#include "core/random.h"
#include "core/replay.h"

namespace tilvana::proof_games {

PlayedGame random_game(std::int64_t seed, const std::string& mode, std::uint64_t pick_seed, int undo_every) {
    Board board(seed, mode);
    Rng pick(pick_seed);
    ProofLog log;
    std::optional<Board::Snapshot> snap;
    int drops = 0;
    while (!board.game_over) {
        int col = static_cast<int>(pick.next_u32() % Board::COLS);
        while (!board.can_drop(col)) col = (col + 1) % Board::COLS;
        if (!board.is_daily()) snap = board.snapshot();
        board.drop(col);
        log.drop(col);
        ++drops;
        if (undo_every > 0 && drops % undo_every == 0 && snap) {
            board.restore(*snap);
            snap.reset();
            log.undo();
        }
    }
    return {seed, board.mode, log.moves(), board.score, board.game_over};
}

namespace {

// How well a board stands: room first, then score. A lost board stands worst of all.
std::int64_t standing(const Board& b) {
    if (b.game_over) return -1;
    std::int64_t empty = 0;
    for (const auto& column : b.grid)
        for (const std::int64_t v : column) empty += v == 0;
    return empty * 1'000'000 + b.score % 1'000'000;
}

}  // namespace

PlayedGame long_endless_game(std::int64_t seed, int drops, int undo_run) {
    Board board(seed);
    ProofLog log;
    for (int made = 0; made < drops && !board.game_over;) {
        int best = -1;
        std::int64_t best_standing = -2;
        for (int col = 0; col < Board::COLS; ++col) {
            if (!board.can_drop(col)) continue;
            Board trial = board;
            trial.drop(col);
            if (const std::int64_t s = standing(trial); s > best_standing) {
                best = col;
                best_standing = s;
            }
        }
        const Board::Snapshot snap = board.snapshot();
        board.drop(best);
        log.drop(best);
        ++made;
        if (made % undo_run != 0) {
            board.restore(snap);
            log.undo();
        }
    }
    return {seed, board.mode, log.moves(), board.score, board.game_over};
}

std::int64_t seed_filling_column_0() {
    for (std::int64_t seed = 0;; ++seed) {
        Board b(seed);
        for (int i = 0; i < Board::ROWS; ++i) b.drop(0);
        if (b.landing_row(0) == -1) return seed;
    }
}

}  // namespace tilvana::proof_games
