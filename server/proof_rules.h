#pragma once
// How the score upload treats a game's proof: the fields "drops" (the moves, one character each,
// as core/replay.h writes them) and, for an endless game, "seed"; a daily game's seed is its
// "day". The server replays a proof before it stores the score that comes with it.

#include <cstddef>

namespace tilvana {

// The longest endless game measured (build/bench/endless_length_bench): 147 drops, the longest
// of 100,000 games of the game's unattended run and of 10,000 of a greedy player. Both stop near
// there, whatever they do: the rising rows end every endless game within a few levels.
inline constexpr std::size_t LONGEST_ENDLESS_GAME_DROPS = 147;
// Undos one game may use: the three every game has and fifteen packs of thirty bought in the
// shop (18,000 coins). Each costs a proof two moves: the undo and the drop played again.
inline constexpr std::size_t MOST_UNDOS_IN_A_GAME = 3 + 15 * 30;
// Moves (drops and undos) of the longest proof replayed by default: a game twice as long as any
// measured, with every one of those undos.
inline constexpr std::size_t DEFAULT_MAX_PROOF_MOVES = 2 * LONGEST_ENDLESS_GAME_DROPS + 2 * MOST_UNDOS_IN_A_GAME;

// Replaying a proof is counted against its sender's request rate: one request's worth of the
// budget for every whole this many moves (about a tenth of a millisecond of replay, what a request
// costs the server otherwise), so a client sending long proofs back to back is slowed like one
// sending that many more requests.
inline constexpr std::size_t PROOF_MOVES_PER_REQUEST = 1'000;

struct ProofRules {
    bool required = false;  // scores without a proof are refused
    std::size_t max_moves = DEFAULT_MAX_PROOF_MOVES;
};

}  // namespace tilvana
