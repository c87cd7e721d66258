// Speed of the rule engine: a bot must be able to play thousands of games per second, so one
// drop has to cost microseconds at most.
#include "core/board.h"

#include <cstdint>

#include <benchmark/benchmark.h>

namespace tilvana {
namespace {

// A random column that can take a tile; the board must not be over.
int pick_column(const Board& b, Rng& pick) {
    int col = static_cast<int>(pick.next_u32() % Board::COLS);
    while (!b.can_drop(col)) col = (col + 1) % Board::COLS;
    return col;
}

// One drop on a board in mid-game: games are played one after another, and the rare reset
// when a game ends (a few hundred nanoseconds, no allocation) is part of the measured time.
void BM_Drop(benchmark::State& state) {
    Rng pick(1);
    std::int64_t seed = 0;
    Board b(seed);
    std::int64_t games = 0;
    for (auto _ : state) {
        if (b.game_over()) {
            b.reset(++seed);
            ++games;
        }
        benchmark::DoNotOptimize(b.drop(pick_column(b, pick)));
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["games"] = static_cast<double>(games);
}
BENCHMARK(BM_Drop);

// Whole games, one per iteration, each on `b` reset with the next seed of `seed_of`.
template <class SeedOf>
void play_whole_games(benchmark::State& state, Board& b, std::uint64_t pick_seed, SeedOf seed_of) {
    Rng pick(pick_seed);
    std::int64_t game = 0;
    std::int64_t drops = 0;
    for (auto _ : state) {
        b.reset(seed_of(game++));
        while (!b.game_over()) b.drop(pick_column(b, pick));
        drops += b.drops_count();
        benchmark::DoNotOptimize(b.score());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["drops_per_game"] =
        benchmark::Counter(static_cast<double>(drops) / static_cast<double>(state.iterations()));
    state.counters["drops_per_s"] = benchmark::Counter(static_cast<double>(drops),
                                                       benchmark::Counter::kIsRate);
}

void BM_EndlessGame(benchmark::State& state) {
    Board b(0);
    play_whole_games(state, b, 2, [](std::int64_t game) { return game + 1; });
}
BENCHMARK(BM_EndlessGame);

// A whole daily game, including the reset that places the stones and pre-rolls the 68 values.
void BM_DailyGame(benchmark::State& state) {
    Board b(20250101, GameMode::daily);
    play_whole_games(state, b, 3, [](std::int64_t game) { return 20250101 + game % 28; });
}
BENCHMARK(BM_DailyGame);

// Building a fresh daily board, as the play screen does for every daily game.
void BM_NewDailyBoard(benchmark::State& state) {
    std::int64_t day = 0;
    for (auto _ : state) {
        Board b(20250101 + (day++ % 28), GameMode::daily);
        benchmark::DoNotOptimize(b.next_value());
    }
}
BENCHMARK(BM_NewDailyBoard);

}  // namespace
}  // namespace tilvana
