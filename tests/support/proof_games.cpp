/*
 * Two bots play through a GameSession, one dropping at random and one trying each column on a copy
 * of the board, and the session's own record becomes the result. A separate search tries seeds on
 * a bare Board.
 */
#include "tests/support/proof_games.h"

#include "core/game_session.h"
#include "core/random.h"

namespace tilvana::proof_games {

namespace {

// How well a board stands: room first, then score. A lost board stands worst of all.
std::int64_t standing(const Board& b) {
    if (b.game_over()) return -1;
    std::int64_t empty = 0;
    for (const auto& column : b.grid())
        for (const std::int64_t v : column) empty += v == 0;
    // The remainder keeps the score below the worth of one empty cell: 3 empty cells with score 10
    // give 3,000,010 and beat 2 with 999,999, which give 2,999,999.
    return empty * 1'000'000 + b.score() % 1'000'000;
}

PlayedGame played(const GameSession& game) {
    return {game.seed(), std::string(mode_name(game.mode())), game.moves(), game.board().score(),
            game.board().game_over()};
}

}  // namespace

PlayedGame random_game(std::int64_t seed, const std::string& mode, std::uint64_t pick_seed, int undo_every) {
    // A mode name that does not parse plays as endless.
    GameSession game(seed, parse_mode(mode).value_or(GameMode::endless));
    Rng pick(pick_seed);
    int drops = 0;
    while (!game.board().game_over()) {
        int col = static_cast<int>(pick.next_u32() % Board::COLS);
        while (!game.can_drop(col)) col = (col + 1) % Board::COLS;
        game.drop(col);
        ++drops;
        if (undo_every > 0 && drops % undo_every == 0) game.undo();
    }
    return played(game);
}

PlayedGame long_endless_game(std::int64_t seed, int drops, int undo_run) {
    GameSession game(seed, GameMode::endless);
    for (int made = 0; made < drops && !game.board().game_over();) {
        int best = -1;
        // Below the -1 of a lost board, so a drop that ends the game is still taken when no column
        // offers better.
        std::int64_t best_standing = -2;
        for (int col = 0; col < Board::COLS; ++col) {
            if (!game.can_drop(col)) continue;
            Board trial = game.board();
            trial.drop(col);
            if (const std::int64_t s = standing(trial); s > best_standing) {
                best = col;
                best_standing = s;
            }
        }
        game.drop(best);
        ++made;
        // With undo_run 200, drops 1 to 199 are taken back and the 200th stays.
        if (made % undo_run != 0) game.undo();
    }
    return played(game);
}

std::int64_t seed_filling_column_0() {
    for (std::int64_t seed = 0;; ++seed) {
        Board b(seed);
        for (int i = 0; i < Board::ROWS; ++i) b.drop(0);
        if (b.landing_row(0) == -1) return seed;
    }
}

}  // namespace tilvana::proof_games
