// Load on the score server: many simulated players on loopback, each opening a connection and
// doing what a game session does (look at the board, claim a name, upload both modes, look at
// the daily board, beat the score, look again), many sessions at once. Bounded by a request
// count and by time. Reports requests per second and the median and 99th-percentile latency of
// single requests: once with a few players who never pause (what the server can take), once
// with many who pause between requests (latency under a load it can carry). Each runs twice: with
// plain score uploads, and with uploads that carry their games' proofs, which the server replays.
//
// By default the server runs inside this process on a temporary database seeded with earlier
// players. TILVANA_BENCH_SERVER=HOST:PORT aims the players at a server started separately, for
// example one pinned to a core with taskset while the players run on the others.

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/random.h"
#include "server/json.h"
#include "server/score_db.h"
#include "server/score_server.h"
#include "server/wall_clock.h"
#include "tests/support/proof_games.h"

namespace tilvana {
namespace {

constexpr int MAX_REQUESTS = 60'000;
constexpr auto MAX_DURATION = std::chrono::seconds(10);
constexpr int EARLIER_PLAYERS = 20'000;  // already on the boards when the run starts

using Clock = std::chrono::steady_clock;

std::string device_id(std::uint64_t n) {
    std::string id = std::to_string(n);
    id.insert(0, 24 - id.size(), 'b');
    return id;
}

// The server under load: in this process unless TILVANA_BENCH_SERVER names one.
class Target {
public:
    Target() {
        if (const char* external = std::getenv("TILVANA_BENCH_SERVER")) {
            const std::string text(external);
            const auto colon = text.rfind(':');
            host = text.substr(0, colon);
            port = std::atoi(text.c_str() + colon + 1);
            return;
        }
        std::string pattern = (std::filesystem::temp_directory_path() / "tilvana-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) return;
        _dir = pattern;
        ServerOptions options;
        options.port = 0;
        options.db_path = (_dir / "scores.db").string();
        options.rate_limit_per_minute = 0;
        _seed(options.db_path);
        std::string error;
        _server = ScoreServer::start(options, _clock, error);
        if (!_server) {
            std::fprintf(stderr, "server did not start: %s\n", error.c_str());
            return;
        }
        port = _server->port();
        _thread = std::thread([this] { _server->serve(); });
    }
    ~Target() {
        if (_server) {
            _server->stop();
            _thread.join();
        }
        std::error_code ec;
        if (!_dir.empty()) std::filesystem::remove_all(_dir, ec);
    }

    std::string host = "127.0.0.1";
    int port = 0;

private:
    void _seed(const std::string& path) {
        std::string error;
        auto db = ScoreDb::open(path, error);
        if (!db) return;
        Rng rng(7);
        const std::int64_t now = _clock.unix_ms();
        const std::int64_t today = server_day(now, DEFAULT_DAY_OFFSET_MINUTES);
        for (int i = 0; i < EARLIER_PLAYERS; ++i) {
            const std::string id = device_id(1'000'000 + i);
            if (i % 2 == 0) {
                if (auto forms = nickname_forms("earlier" + std::to_string(i)))
                    db->claim_nickname(id, *forms, now);
            }
            db->submit_score(id, {"endless", 0}, 1 + rng.next_u32() % 100'000, now);
            if (i % 3 == 0) db->submit_score(id, {"daily", today}, 1 + rng.next_u32() % 5'000, now);
        }
    }

    SystemWallClock _clock;
    std::filesystem::path _dir;
    std::unique_ptr<ScoreServer> _server;
    std::thread _thread;
};

// Games the players upload with their proofs: endless ones with a few undos, and full daily games
// of the server's day. A player's uploads are the games of its number.
struct ProvedGames {
    std::vector<proof_games::PlayedGame> endless_games;
    std::vector<proof_games::PlayedGame> daily_games;

    static const ProvedGames& get() {
        static const ProvedGames games = [] {
            ProvedGames g;
            const std::int64_t today = server_day(SystemWallClock().unix_ms(), DEFAULT_DAY_OFFSET_MINUTES);
            for (int i = 0; i < 64; ++i) {
                g.endless_games.push_back(proof_games::random_game(1000 + i, "endless", i, 6));
                g.daily_games.push_back(proof_games::random_game(today, "daily", i));
            }
            return g;
        }();
        return games;
    }
};

std::string proved_upload(const std::string& id, const proof_games::PlayedGame& g) {
    JsonObjectWriter w;
    w.field("device_id", std::string_view(id)).field("score", g.score).field("mode", std::string_view(g.mode));
    if (g.mode == "daily") w.field("day", std::to_string(g.seed));
    else w.field("seed", g.seed);
    return w.field("drops", std::string_view(g.moves)).finish();
}

struct Tally {
    std::vector<std::int64_t> latencies_ns;
    std::int64_t failures = 0;
};

// One game session of player n on its own connection; false once the run's bounds are reached.
bool play_session(const Target& target, std::uint64_t n, std::chrono::milliseconds pause, bool proofs,
                  std::atomic<int>& budget, Clock::time_point deadline, Tally& tally) {
    httplib::Client http(target.host, target.port);
    http.set_keep_alive(true);
    http.set_tcp_nodelay(true);  // as the game's HTTP stack does; else Nagle holds each body back
    Rng rng(n);
    const std::string id = device_id(n);
    const std::string json = "application/json";
    const auto claim = JsonObjectWriter().field("device_id", std::string_view(id)).field("nickname", "player" + std::to_string(n)).finish();
    const auto upload = [&](std::int64_t score, const char* mode) {
        return JsonObjectWriter().field("device_id", std::string_view(id)).field("score", score).field("mode", mode).finish();
    };
    const std::string board = "/api/kavoro/board?mode=endless&limit=50&device_id=" + id;
    const std::string daily = "/api/kavoro/board?mode=daily&limit=50&device_id=" + id;
    const std::int64_t first = 1 + rng.next_u32() % 100'000;
    // With proofs: two endless games, the second the better, and a daily one.
    const ProvedGames& games = ProvedGames::get();
    const auto& a = games.endless_games[n % 64];
    const auto& b = games.endless_games[(n + 1) % 64];
    const auto& first_game = a.score <= b.score ? a : b;
    const auto& better_game = a.score <= b.score ? b : a;
    const std::string first_upload = proofs ? proved_upload(id, first_game) : upload(first, "endless");
    const std::string daily_upload = proofs ? proved_upload(id, games.daily_games[n % 64]) : upload(1 + first / 20, "daily");
    const std::string better_upload = proofs ? proved_upload(id, better_game) : upload(first + 500, "endless");

    const auto timed = [&](auto request) {
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
        if (budget-- <= 0 || Clock::now() >= deadline) return false;
        const auto start = Clock::now();
        const httplib::Result res = request();
        tally.latencies_ns.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
        if (!res || res->status != 200) ++tally.failures;
        return true;
    };
    return timed([&] { return http.Get(board.c_str()); }) &&
           timed([&] { return http.Post("/api/kavoro/nickname", claim, json.c_str()); }) &&
           timed([&] { return http.Post("/api/kavoro/score", first_upload, json.c_str()); }) &&
           timed([&] { return http.Post("/api/kavoro/score", daily_upload, json.c_str()); }) &&
           timed([&] { return http.Get(daily.c_str()); }) &&
           timed([&] { return http.Post("/api/kavoro/score", better_upload, json.c_str()); }) &&
           timed([&] { return http.Get(board.c_str()); });
}

double percentile_ms(std::vector<std::int64_t>& sorted_ns, double p) {
    if (sorted_ns.empty()) return 0;
    const auto index = static_cast<std::size_t>(p * double(sorted_ns.size() - 1));
    return double(sorted_ns[index]) / 1e6;
}

void BM_ServerLoad(benchmark::State& state) {
    const int concurrent_players = static_cast<int>(state.range(0));
    const std::chrono::milliseconds pause(state.range(1));
    const bool proofs = state.range(2) != 0;
    ProvedGames::get();  // played before the clock starts
    static Target target;  // one server and database for every run
    if (target.port <= 0) {
        state.SkipWithError("no server to load");
        return;
    }
    static std::atomic<std::uint64_t> next_player{1};
    for (auto _ : state) {
        std::atomic<int> budget{MAX_REQUESTS};
        std::vector<Tally> tallies(static_cast<std::size_t>(concurrent_players));
        const auto start = Clock::now();
        const auto deadline = start + MAX_DURATION;
        std::vector<std::thread> players;
        for (auto& tally : tallies) {
            players.emplace_back([&] {
                while (play_session(target, next_player++, pause, proofs, budget, deadline, tally)) {
                }
            });
        }
        for (auto& t : players) t.join();
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

        std::vector<std::int64_t> all;
        std::int64_t failures = 0;
        for (auto& tally : tallies) {
            all.insert(all.end(), tally.latencies_ns.begin(), tally.latencies_ns.end());
            failures += tally.failures;
        }
        std::sort(all.begin(), all.end());
        const double rate = double(all.size()) / seconds;
        const double p50 = percentile_ms(all, 0.50);
        const double p99 = percentile_ms(all, 0.99);
        state.counters["requests"] = double(all.size());
        state.counters["failed"] = double(failures);
        state.counters["req_per_s"] = rate;
        state.counters["p50_ms"] = p50;
        state.counters["p99_ms"] = p99;
        std::printf("server load: %d concurrent players pausing %lld ms, proofs %s, %zu requests in %.2f s: "
                    "%.0f req/s, p50 %.3f ms, p99 %.3f ms, %lld failed\n",
                    concurrent_players, static_cast<long long>(pause.count()), proofs ? "on" : "off", all.size(),
                    seconds, rate, p50, p99, static_cast<long long>(failures));
    }
}

BENCHMARK(BM_ServerLoad)
    ->ArgNames({"players", "pause_ms", "proofs"})
    ->Args({8, 0, 0})
    ->Args({8, 0, 1})
    ->Args({64, 20, 0})
    ->Args({64, 20, 1})
    ->Iterations(1)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tilvana
