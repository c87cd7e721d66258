#pragma once
// How the score upload treats a game's proof: the fields "drops" (the moves, one character each,
// as core/replay.h writes them) and, for an endless game, "seed"; a daily game's seed is its
// "day". The server replays a proof before it stores the score that comes with it.

#include <cstddef>

namespace tilvana {

// Moves (drops and undos) of the longest proof replayed by default: far beyond any game played
// by hand (a long endless game makes a few thousand drops).
inline constexpr std::size_t DEFAULT_MAX_PROOF_MOVES = 100'000;

struct ProofRules {
    bool required = false;  // scores without a proof are refused
    std::size_t max_moves = DEFAULT_MAX_PROOF_MOVES;
};

}  // namespace tilvana
