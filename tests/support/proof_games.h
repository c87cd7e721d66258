#pragma once
// Games played by a bot in a real game session, which records their proofs, for the tests and
// benchmarks of proofs and their replay. Seeded, so every run plays the same games. The header
// names no Board, so the server's tests (which have a Board of their own) can use it too.

#include <cstdint>
#include <string>

namespace tilvana::proof_games {

struct PlayedGame {
    std::int64_t seed = 0;
    std::string mode;
    std::string moves;
    std::int64_t score = 0;
    bool game_over = false;
};

// Random columns until the game is over; in an endless game every `undo_every`-th drop is taken
// back right away (0: never), the way the play screen undoes: the board as it was before it.
PlayedGame random_game(std::int64_t seed, const std::string& mode, std::uint64_t pick_seed, int undo_every = 0);

// An endless game of about `drops` drops, undone ones included. No bot outlives an endless game
// for long (levels bring their garbage rows faster than merges clear them), so this one undoes
// most of its drops: each drop goes where it leaves the most room, and
// only one drop in `undo_run` is kept. It may end sooner.
PlayedGame long_endless_game(std::int64_t seed, int drops, int undo_run = 200);

// The first endless seed whose first seven tiles, all dropped into column 0, fill it without a
// merge (the first level-up comes only with the 12th drop), so an eighth drop there is refused.
std::int64_t seed_filling_column_0();

}  // namespace tilvana::proof_games
