// How long real endless games get, and how often two games are the same game: the figures
// behind the score server's cap on a proof's moves and behind ranking a game for one device.
//
// Two players: the game's own unattended run (a uniformly random open column each drop, as
// GameScreen's autoplay plays) and a greedy player that drops where the most room is left
// (a stand-in for a careful human). Counted per game: drops until the board is lost. Identical
// games are games with the same seed and the same moves: every endless game has a seed of its
// own, so they can only be daily games, where every player of a day shares the board.
#include <algorithm>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "core/board.h"

namespace tilvana {
namespace {

// The autoplay's pick: a uniformly random column among those that take a drop.
int autoplay_column(const Board& board, std::mt19937& rng) {
    std::vector<int> open;
    for (int c = 0; c < Board::COLS; ++c)
        if (board.can_drop(c)) open.push_back(c);
    if (open.empty()) return -1;
    return open[std::uniform_int_distribution<std::size_t>(0, open.size() - 1)(rng)];
}

// Room first, then score: where a careful player would put the tile.
int greedy_column(const Board& board, std::mt19937&) {
    int best = -1;
    std::int64_t best_standing = -2;
    for (int col = 0; col < Board::COLS; ++col) {
        if (!board.can_drop(col)) continue;
        Board trial = board;
        trial.drop(col);
        std::int64_t empty = 0;
        for (const auto& column : trial.grid())
            for (const std::int64_t v : column) empty += v == 0;
        const std::int64_t standing = trial.game_over() ? -1 : empty * 1'000'000 + trial.score() % 1'000'000;
        if (standing > best_standing) {
            best = col;
            best_standing = standing;
        }
    }
    return best;
}

template <typename Pick>
std::string play(Board& board, std::mt19937& rng, Pick pick) {
    std::string moves;
    while (!board.game_over()) {
        const int col = pick(board, rng);
        if (col < 0) break;
        board.drop(col);
        moves.push_back(static_cast<char>('0' + col));
    }
    return moves;
}

template <typename Pick>
void longest_endless(benchmark::State& state, Pick pick) {
    const int games = static_cast<int>(state.range(0));
    std::vector<std::size_t> lengths;
    for (auto _ : state) {
        lengths.clear();
        std::mt19937 rng(12345);
        for (int g = 0; g < games; ++g) {
            Board board(static_cast<std::int64_t>(rng() & 0x7FFFFFFF));
            lengths.push_back(play(board, rng, pick).size());
        }
    }
    std::sort(lengths.begin(), lengths.end());
    state.counters["games"] = games;
    state.counters["median_drops"] = static_cast<double>(lengths[lengths.size() / 2]);
    state.counters["p999_drops"] = static_cast<double>(lengths[lengths.size() * 999 / 1000]);
    state.counters["longest_drops"] = static_cast<double>(lengths.back());
}

void BM_AutoplayEndlessLength(benchmark::State& state) { longest_endless(state, autoplay_column); }
void BM_GreedyEndlessLength(benchmark::State& state) { longest_endless(state, greedy_column); }
BENCHMARK(BM_AutoplayEndlessLength)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GreedyEndlessLength)->Arg(10'000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Daily games of the autoplay on one day's board: how many are a game another device already
// played, and how many of those are the one-column game (every tile into one column).
void BM_AutoplayIdenticalDailyGames(benchmark::State& state) {
    const int games = static_cast<int>(state.range(0));
    std::size_t repeats = 0;
    for (auto _ : state) {
        std::set<std::string> seen;
        repeats = 0;
        std::mt19937 rng(777);
        for (int g = 0; g < games; ++g) {
            Board board(20241220, GameMode::daily);
            if (!seen.insert(play(board, rng, autoplay_column)).second) ++repeats;
        }
    }
    state.counters["games"] = games;
    state.counters["identical"] = static_cast<double>(repeats);
}
BENCHMARK(BM_AutoplayIdenticalDailyGames)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tilvana
