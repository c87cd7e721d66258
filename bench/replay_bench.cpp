// What the score server spends replaying a game's proof before it ranks the score: a daily game
// of its 60 drops, and an endless game of 5,000 drops (most of them undone: no bot lasts that
// long in an endless game, and a drop costs the same replayed whether it is kept or undone).
#include "core/replay.h"

#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "tests/support/proof_games.h"

namespace tilvana {
namespace {

using proof_games::PlayedGame;

constexpr std::size_t MAX_MOVES = 100'000;  // a cap of --max-proof-drops 100000

// A daily game that uses all of its 60 drops.
PlayedGame full_daily_game() {
    for (std::uint64_t pick = 1;; ++pick) {
        PlayedGame g = proof_games::random_game(20241220, "daily", pick);
        if (g.moves.size() == 60) return g;
    }
}

void replay_game(benchmark::State& state, const PlayedGame& g) {
    std::int64_t drops = 0;
    for (auto _ : state) {
        const ReplayResult r = replay(g.seed, *parse_mode(g.mode), g.moves, MAX_MOVES);
        if (!r.ok() || r.score != g.score) {
            state.SkipWithError("the game does not replay to its score");
            return;
        }
        drops = r.drops;
        benchmark::DoNotOptimize(r.score);
    }
    state.counters["drops"] = static_cast<double>(drops);
    state.counters["moves"] = static_cast<double>(g.moves.size());
    state.counters["drops_per_s"] =
        benchmark::Counter(static_cast<double>(drops), benchmark::Counter::kIsIterationInvariantRate);
}

// An endless game of exactly `drops` drops, undone ones included.
PlayedGame endless_game_of(int drops, int undo_run) {
    for (std::int64_t seed = 1;; ++seed) {
        PlayedGame g = proof_games::long_endless_game(seed, drops, undo_run);
        if (replay(g.seed, *parse_mode(g.mode), g.moves, MAX_MOVES).drops == drops) return g;
    }
}

void BM_ReplayDaily60Drops(benchmark::State& state) {
    static const PlayedGame g = full_daily_game();
    replay_game(state, g);
}
BENCHMARK(BM_ReplayDaily60Drops)->Unit(benchmark::kMicrosecond);

void BM_ReplayEndless5000Drops(benchmark::State& state) {
    static const PlayedGame g = endless_game_of(5000, 200);
    replay_game(state, g);
}
BENCHMARK(BM_ReplayEndless5000Drops)->Unit(benchmark::kMicrosecond);

// An endless game played out without an undo, the way most end.
void BM_ReplayEndlessToItsEnd(benchmark::State& state) {
    static const PlayedGame g = proof_games::random_game(99, "endless", 99);
    replay_game(state, g);
}
BENCHMARK(BM_ReplayEndlessToItsEnd)->Unit(benchmark::kMicrosecond);

// A proof of 100,000 moves, the most a server started with --max-proof-drops 100000 replays:
// 50,000 drops, each undone but one in 2,000. A forged one costs that much before its last move
// is refused; the server counts it against its sender's rate as a hundred requests. (The
// default cap is about a hundredth of it.)
void BM_ReplayLongestProof(benchmark::State& state) {
    static const PlayedGame g = endless_game_of(50'000, 2000);
    replay_game(state, g);
}
BENCHMARK(BM_ReplayLongestProof)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tilvana
