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
//
// A second benchmark sets the server beside its ceiling: a minimal libmicrohttpd server with the
// same threads answering a fixed JSON object, both loaded the same way (32 keep-alive
// connections, each sending its next request when the last was answered). On a file of
// TILVANA_BENCH_SCORES stored scores (a million unless told), with TILVANA_BENCH_THREADS threads
// on both sides (8 unless told), it reports board GETs and score
// POSTs (each a new best) against that ceiling, the time from start to the first answered board,
// and the board GETs again while 2000 idle connections are held open. TILVANA_BENCH_SERVER_CPUS
// and TILVANA_BENCH_LOAD_CPUS (CPU lists such as "6-8" or "9,10") keep the servers' threads and
// the load's apart, so neither side takes the other's cores. TILVANA_BENCH_PHASE_MS sets each
// phase's length, TILVANA_BENCH_POSTS_ONLY leaves out the GET phases, and TILVANA_BENCH_ROUNDS=N
// runs the ceiling's POSTs and the server's N times in turn and reports the median ratio;
// TILVANA_BENCH_CONNECTIONS sets the connections (32 unless told).
//
// A third puts 1, 2 and 4 instances on one PostgreSQL database (a cluster of its own, started
// with the tests' script) beside one instance on a SQLite file, both holding the same number of
// stored scores, with the same load spread over the instances: board GETs with the asking
// device's rank, and score POSTs that each set a new best, each for TILVANA_BENCH_PHASE_MS (3 s
// unless told). TILVANA_BENCH_INSTANCES chooses the instance counts ("1,2"),
// TILVANA_BENCH_INSTANCE_CPUS pins each instance to CPUs of its own ("4-5;6-7", the SQLite
// instance on the first), and TILVANA_BENCH_NAMED_EVERY says every how many seeded devices have a
// name (2 unless told, 0 for none; the other benchmark's file too); TILVANA_BENCH_CONNECTIONS
// sets the client connections (32 unless told; a list "64,128,256" runs the board GETs at each).
// TILVANA_BENCH_ROUNDS=N repeats the instance counts in turn (x1, x2, x1, x2, ...) and ends with
// the medians, the spread and what the second instance added in each round; after every phase it
// says how busy the database's, the instances' and the clients' cores were, and how much of that
// was ours (TILVANA_PG_CPUS, TILVANA_BENCH_INSTANCE_CPUS, TILVANA_BENCH_LOAD_CPUS).

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <microhttpd.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/event_load.h"
#include "core/random.h"
#include "server/json.h"
#include "server/pg_test_cluster.h"
#include "server/pg_store.h"
#include "server/score_db.h"
#include "server/score_server.h"
#include "server/server_day.h"
#include "server/wall_clock.h"
#include "tests/support/proof_games.h"

namespace tilvana {
namespace {

constexpr int MAX_REQUESTS = 60'000;
constexpr auto MAX_DURATION = std::chrono::seconds(10);
constexpr int EARLIER_PLAYERS = 20'000;  // already on the boards when the run starts

using Clock = std::chrono::steady_clock;

// Pins the calling thread to the CPU list in the environment variable, when it is set; threads
// the caller starts afterwards inherit it.
void pin_to_list(const char* list, const char* what);
void pin_to(const char* variable) { pin_to_list(std::getenv(variable), variable); }

// Pins the calling thread to a CPU list ("6-8", "9,10"); nothing when list is empty.
void pin_to_list(const char* list, const char* what) {
    if (!list || !*list) return;
    cpu_set_t set;
    CPU_ZERO(&set);
    std::string text(list);
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(at, end - at);
        const auto dash = part.find('-');
        const int low = std::atoi(part.c_str());
        const int high = dash == std::string::npos ? low : std::atoi(part.c_str() + dash + 1);
        for (int cpu = low; cpu <= high && cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &set);
        at = end + 1;
    }
    if (pthread_setaffinity_np(pthread_self(), sizeof set, &set) != 0)
        std::fprintf(stderr, "cannot pin to the CPUs %s of %s\n", list, what);
}

// How many CPUs the list in the environment variable names; fallback when it is not set.
int cpu_count(const char* variable, int fallback) {
    const char* list = std::getenv(variable);
    if (!list || !*list) return fallback;
    int count = 0;
    for (const char* at = list; *at;) {
        const int low = std::atoi(at);
        while (*at && *at != ',' && *at != '-') ++at;
        const int high = *at == '-' ? std::atoi(++at) : low;
        while (*at && *at != ',') ++at;
        if (*at == ',') ++at;
        count += std::max(0, high - low + 1);
    }
    return std::max(1, count);
}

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
        options.claim_limit_per_hour = 0;  // every simulated player comes from 127.0.0.1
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

// Games a player uploads with their proofs: two endless ones with a few undos, and a full daily
// game of the server's day, all of its own (a game ranks for one device only).
struct ProvedGames {
    proof_games::PlayedGame endless_a, endless_b, daily;

    static ProvedGames of_player(std::uint64_t n) {
        static const std::int64_t today = server_day(SystemWallClock().unix_ms(), DEFAULT_DAY_OFFSET_MINUTES);
        const auto seed = static_cast<std::int64_t>(n);
        return {proof_games::random_game(1000 + 2 * seed, "endless", n, 6),
                proof_games::random_game(1001 + 2 * seed, "endless", n, 6),
                proof_games::random_game(today, "daily", n)};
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
    const ProvedGames games = proofs ? ProvedGames::of_player(n) : ProvedGames{};
    const auto& a = games.endless_a;
    const auto& b = games.endless_b;
    const auto& first_game = a.score <= b.score ? a : b;
    const auto& better_game = a.score <= b.score ? b : a;
    const std::string first_upload = proofs ? proved_upload(id, first_game) : upload(first, "endless");
    const std::string daily_upload = proofs ? proved_upload(id, games.daily) : upload(1 + first / 20, "daily");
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

// ---- the server beside its ceiling

// A minimal server on the same engine, flags and threads, answering every request with a fixed
// JSON object: what the HTTP layer alone can do on this machine.
class Ceiling {
public:
    explicit Ceiling(int threads) {
        const auto answer = [](void*, MHD_Connection* connection, const char*, const char*, const char*, const char*,
                               size_t* upload_size, void** request) -> MHD_Result {
            static int marker;
            if (*request == nullptr) {
                *request = &marker;
                return MHD_YES;
            }
            if (*upload_size > 0) {
                *upload_size = 0;
                return MHD_YES;
            }
            static const char BODY[] = R"({"rank":1})";
            MHD_Response* response =
                MHD_create_response_from_buffer(sizeof BODY - 1, const_cast<char*>(BODY), MHD_RESPMEM_PERSISTENT);
            MHD_add_response_header(response, "Content-Type", "application/json; charset=utf-8");
            const MHD_Result queued = MHD_queue_response(connection, 200, response);
            MHD_destroy_response(response);
            return queued;
        };
        _daemon = MHD_start_daemon(MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL, 0, nullptr, nullptr, +answer,
                                   nullptr, MHD_OPTION_THREAD_POOL_SIZE, static_cast<unsigned int>(threads),
                                   MHD_OPTION_CONNECTION_LIMIT, 10000u, MHD_OPTION_END);
        if (_daemon) port = MHD_get_daemon_info(_daemon, MHD_DAEMON_INFO_BIND_PORT)->port;
    }
    ~Ceiling() {
        if (_daemon) MHD_stop_daemon(_daemon);
    }
    int port = 0;

private:
    MHD_Daemon* _daemon = nullptr;
};

// Writes count endless scores (and a name for every other device) straight into a new file, in
// one transaction; the server's own path would take a commit per score.
// Every how many seeded devices has a name: TILVANA_BENCH_NAMED_EVERY (2 unless told; 0 for none).
int named_every() {
    const char* every = std::getenv("TILVANA_BENCH_NAMED_EVERY");
    return every ? std::max(0, std::atoi(every)) : 2;
}

bool seed_file(const std::string& path, int count) {
    std::string error;
    if (!ScoreDb::open(path, error)) return false;
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return false;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* score = nullptr;
    sqlite3_stmt* name = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO scores VALUES (?1, 'endless', 0, ?2, ?3, ?3)", -1, &score, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO devices VALUES (?1, ?2, ?3, ?4, ?5)", -1, &name, nullptr);
    Rng rng(11);
    bool ok = true;
    for (int i = 0; i < count && ok; ++i) {
        const std::string id = device_id(5'000'000 + static_cast<std::uint64_t>(i));
        sqlite3_bind_text(score, 1, id.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int64(score, 2, 1 + rng.next_u32() % 10'000'000);
        sqlite3_bind_int64(score, 3, i);
        ok = sqlite3_step(score) == SQLITE_DONE;
        sqlite3_reset(score);
        if (named_every() > 0 && i % named_every() == 0 && ok) {
            const auto forms = nickname_forms("seed" + std::to_string(i));
            sqlite3_bind_text(name, 1, id.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(name, 2, forms->display.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(name, 3, forms->key.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int64(name, 4, i);
            sqlite3_bind_text(name, 5, forms->look_key.c_str(), -1, SQLITE_TRANSIENT);
            ok = sqlite3_step(name) == SQLITE_DONE;
            sqlite3_reset(name);
        }
    }
    sqlite3_finalize(score);
    sqlite3_finalize(name);
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

struct LoadFigures {
    double req_per_s = 0;
    double p50_ms = 0;
    double p99_ms = 0;
    std::int64_t failed = 0;
    // CPU time of this process's other threads (the servers') per answered request: the process's
    // CPU time over the phase less its clients' own. Less moved by the machine's other load than
    // the rate, as long as the servers' threads are not kept waiting for a CPU.
    double server_cpu_us = 0;
};

double thread_cpu_s() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double process_cpu_s() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// connections keep-alive clients, each sending its next request as soon as the last is answered,
// for duration; connection c talks to ports[c % ports.size()], as a balancer spreading them
// evenly. request(client, connection, n) sends one and returns its result.
template <class Request>
LoadFigures closed_loop(const std::vector<int>& ports, int connections, std::chrono::milliseconds duration,
                        Request request) {
    std::vector<Tally> tallies(static_cast<std::size_t>(connections));
    std::vector<double> client_cpu_s(static_cast<std::size_t>(connections), 0.0);
    const double process_start_s = process_cpu_s();
    const auto deadline = Clock::now() + duration;
    std::vector<std::thread> clients;
    for (int c = 0; c < connections; ++c) {
        clients.emplace_back([&, c] {
            const double cpu_start_s = thread_cpu_s();
            pin_to("TILVANA_BENCH_LOAD_CPUS");
            httplib::Client http("127.0.0.1", ports[static_cast<std::size_t>(c) % ports.size()]);
            http.set_keep_alive(true);
            http.set_tcp_nodelay(true);
            Tally& tally = tallies[static_cast<std::size_t>(c)];
            for (std::uint64_t n = 0; Clock::now() < deadline; ++n) {
                const auto start = Clock::now();
                const httplib::Result res = request(http, c, n);
                tally.latencies_ns.push_back(
                    std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count());
                if (!res || res->status != 200) ++tally.failures;
            }
            http.stop();
            client_cpu_s[static_cast<std::size_t>(c)] = thread_cpu_s() - cpu_start_s;
        });
    }
    for (auto& t : clients) t.join();
    double clients_s = 0;
    for (double s : client_cpu_s) clients_s += s;
    const double servers_s = process_cpu_s() - process_start_s - clients_s;
    std::vector<std::int64_t> all;
    LoadFigures f;
    for (auto& tally : tallies) {
        all.insert(all.end(), tally.latencies_ns.begin(), tally.latencies_ns.end());
        f.failed += tally.failures;
    }
    std::sort(all.begin(), all.end());
    f.req_per_s = double(all.size()) / std::chrono::duration<double>(duration).count();
    f.p50_ms = percentile_ms(all, 0.50);
    f.p99_ms = percentile_ms(all, 0.99);
    f.server_cpu_us = all.empty() ? 0 : servers_s * 1e6 / double(all.size());
    return f;
}

template <class Request>
LoadFigures closed_loop(int port, int connections, std::chrono::milliseconds duration, Request request) {
    return closed_loop(std::vector<int>{port}, connections, duration, request);
}

LoadFigures figures_of(bench::EventLoadResult result, std::chrono::milliseconds duration) {
    std::sort(result.latencies_ns.begin(), result.latencies_ns.end());
    LoadFigures f;
    f.req_per_s = double(result.latencies_ns.size()) / std::chrono::duration<double>(duration).count();
    f.failed = result.failures;
    f.p50_ms = percentile_ms(result.latencies_ns, 0.50);
    f.p99_ms = percentile_ms(result.latencies_ns, 0.99);
    return f;
}

// Idle connections from 127.0.0.2 onwards, a few per address, held until the object goes away.
class IdleConnections {
public:
    IdleConnections(int port, int count) {
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in from{};
            from.sin_family = AF_INET;
            from.sin_addr.s_addr = htonl(0x7F000002u + static_cast<std::uint32_t>(i / 16));
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(static_cast<std::uint16_t>(port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
                ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0)
                _fds.push_back(fd);
            else if (fd >= 0)
                ::close(fd);
        }
    }
    ~IdleConnections() {
        for (int fd : _fds) ::close(fd);
    }
    std::size_t size() const { return _fds.size(); }

private:
    std::vector<int> _fds;
};

void report(benchmark::State& state, const char* what, const LoadFigures& f) {
    state.counters[std::string(what) + "_req_per_s"] = f.req_per_s;
    state.counters[std::string(what) + "_p99_ms"] = f.p99_ms;
    state.counters[std::string(what) + "_server_cpu_us"] = f.server_cpu_us;
    std::printf("  %-34s %8.0f req/s  p50 %7.3f ms  p99 %7.3f ms  %lld failed  server CPU %.1f us a request\n", what,
                f.req_per_s, f.p50_ms, f.p99_ms, static_cast<long long>(f.failed), f.server_cpu_us);
}

void BM_AgainstTheEngineCeiling(benchmark::State& state) {
    const char* connections_env = std::getenv("TILVANA_BENCH_CONNECTIONS");
    const int CONNECTIONS = connections_env ? std::max(1, std::atoi(connections_env)) : 32;
    const char* threads_env = std::getenv("TILVANA_BENCH_THREADS");
    const int THREADS = threads_env ? std::max(1, std::atoi(threads_env)) : 8;
    const char* phase_env = std::getenv("TILVANA_BENCH_PHASE_MS");
    const auto phase = std::chrono::milliseconds(phase_env ? std::max(100, std::atoi(phase_env)) : 3000);
    const bool posts_only = std::getenv("TILVANA_BENCH_POSTS_ONLY") != nullptr;
    const char* rounds_env = std::getenv("TILVANA_BENCH_ROUNDS");
    const int rounds = rounds_env ? std::max(1, std::atoi(rounds_env)) : 1;
    const char* scores_env = std::getenv("TILVANA_BENCH_SCORES");
    const int stored = scores_env ? std::atoi(scores_env) : 1'000'000;
    std::string pattern = (std::filesystem::temp_directory_path() / "tilvana-ceiling-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return state.SkipWithError("no temporary directory");
    const std::filesystem::path dir = pattern;
    const std::string path = (dir / "scores.db").string();

    pin_to("TILVANA_BENCH_SERVER_CPUS");  // the servers' threads, started from here, inherit it
    for (auto _ : state) {
        const auto seed_start = Clock::now();
        if (!seed_file(path, stored)) return state.SkipWithError("cannot seed the database");
        std::printf("against the engine ceiling: %d stored scores (seeded in %.1f s), %d threads, %d connections\n",
                    stored, std::chrono::duration<double>(Clock::now() - seed_start).count(), THREADS, CONNECTIONS);

        Ceiling ceiling(THREADS);
        const auto fixed = [](httplib::Client& http, int, std::uint64_t) { return http.Get("/"); };
        const LoadFigures ceiling_get = posts_only ? LoadFigures{} : closed_loop(ceiling.port, CONNECTIONS, phase, fixed);
        const auto fixed_post = [](httplib::Client& http, int, std::uint64_t) {
            return http.Post("/", R"({"device_id":"x","score":1,"mode":"endless"})", "application/json");
        };
        const LoadFigures ceiling_post = closed_loop(ceiling.port, CONNECTIONS, phase, fixed_post);

        ServerOptions options;
        options.port = 0;
        options.db_path = path;
        options.rate_limit_per_minute = 0;
        options.claim_limit_per_hour = 0;
        options.worker_threads = THREADS;
        options.max_connections_per_address = 10'000;
        SystemWallClock clock;
        std::string error;
        const auto start = Clock::now();
        auto server = ScoreServer::start(options, clock, error);
        if (!server) return state.SkipWithError(error.c_str());
        std::thread serving([&] { server->serve(); });
        const double start_ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        const auto first_start = Clock::now();
        httplib::Client first("127.0.0.1", server->port());
        const auto first_res = first.Get("/api/kavoro/board?mode=endless&limit=50&device_id=" + device_id(5'000'000));
        const double first_ms = std::chrono::duration<double, std::milli>(Clock::now() - first_start).count();

        const auto board = [](httplib::Client& http, int c, std::uint64_t n) {
            return http.Get("/api/kavoro/board?mode=endless&limit=50&device_id=" +
                            device_id(5'000'000 + (static_cast<std::uint64_t>(c) * 7919 + n * 104729) % 1'000'000));
        };
        const LoadFigures server_get =
            posts_only ? LoadFigures{} : closed_loop(server->port(), CONNECTIONS, phase, board);
        std::atomic<std::uint64_t> next_device{90'000'000};
        cpu_set_t own_cpus;
        pthread_getaffinity_np(pthread_self(), sizeof own_cpus, &own_cpus);
        const auto post = [&](httplib::Client& http, int, std::uint64_t n) {
            const std::string body = JsonObjectWriter()
                                         .field("device_id", std::string_view(device_id(next_device++)))
                                         .field("score", std::int64_t(1 + (n * 2654435761u) % 10'000'000))
                                         .field("mode", "endless")
                                         .finish();
            return http.Post("/api/kavoro/score", body, "application/json");
        };
        const LoadFigures server_post = closed_loop(server->port(), CONNECTIONS, phase, post);
        // More rounds of the two POST phases, one after the other, so that a change in the machine's
        // other load moves both sides of each ratio alike.
        std::vector<double> ratios{server_post.req_per_s / ceiling_post.req_per_s};
        for (int round = 1; round < rounds; ++round) {
            const LoadFigures c = closed_loop(ceiling.port, CONNECTIONS, phase, fixed_post);
            const LoadFigures s = closed_loop(server->port(), CONNECTIONS, phase, post);
            ratios.push_back(s.req_per_s / c.req_per_s);
            std::printf("  round %d: ceiling POST %8.0f req/s (server CPU %.1f us), score POST %8.0f req/s (p50 %.3f ms, "
                        "p99 %.3f ms, server CPU %.1f us), %.2fx\n",
                        round + 1, c.req_per_s, c.server_cpu_us, s.req_per_s, s.p50_ms, s.p99_ms, s.server_cpu_us,
                        ratios.back());
        }
        LoadFigures idle_get;
        std::size_t idle_count = 0;
        if (!posts_only) {
            IdleConnections idle(server->port(), 2000);
            idle_count = idle.size();
            idle_get = closed_loop(server->port(), CONNECTIONS, phase, board);
        }
        server->stop();
        serving.join();

        std::printf("  start on the file %.0f ms, first board %.2f ms (status %d)\n", start_ms, first_ms,
                    first_res ? first_res->status : 0);
        report(state, "ceiling_get", ceiling_get);
        report(state, "board_get", server_get);
        report(state, "ceiling_post", ceiling_post);
        report(state, "score_post", server_post);
        report(state, "board_get_with_idle", idle_get);
        std::printf("  board GET %.2fx the ceiling, score POST %.2fx; %zu idle connections moved board p99 by %+.3f ms\n",
                    server_get.req_per_s / ceiling_get.req_per_s, server_post.req_per_s / ceiling_post.req_per_s,
                    idle_count, idle_get.p99_ms - server_get.p99_ms);
        if (rounds > 1) {
            std::vector<double> sorted = ratios;
            std::sort(sorted.begin(), sorted.end());
            std::printf("  score POST over %d rounds: median %.2fx the ceiling (lowest %.2fx, highest %.2fx)\n", rounds,
                        sorted[sorted.size() / 2], sorted.front(), sorted.back());
            state.counters["score_post_median_ratio"] = sorted[sorted.size() / 2];
        }
        state.counters["start_ms"] = start_ms;
        state.counters["first_board_ms"] = first_ms;
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

BENCHMARK(BM_AgainstTheEngineCeiling)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// ---- instances over PostgreSQL

// The same scores as seed_file (endless board, the same devices named), written by the
// database itself; names get keys of their own, which no claim of the load produces. The
// board's counts and kept top entries are taken once at the end rather than kept row by row.
void seed_postgres(const std::string& uri, int count) {
    const std::string n = std::to_string(count);
    pg_exec(uri, "ALTER TABLE scores DISABLE TRIGGER tilvana_keep_top");
    pg_exec(uri, "ALTER TABLE devices DISABLE TRIGGER tilvana_name_top");
    pg_exec(uri, "ALTER TABLE scores DISABLE TRIGGER tilvana_tell_scores");
    pg_exec(uri, "ALTER TABLE devices DISABLE TRIGGER tilvana_tell_names");
    pg_exec(uri, "INSERT INTO scores (device_id, mode, day, score, reached_at, seq) "
                 "SELECT lpad((5000000 + i)::text, 24, 'b'), 'endless', 0, 1 + floor(random() * 10000000)::bigint, "
                 "i, nextval('scores_seq') FROM generate_series(0, " + n + " - 1) i");
    if (named_every() > 0)
        pg_exec(uri, "INSERT INTO devices (device_id, nickname, name_key, look_key, named_at) "
                     "SELECT lpad((5000000 + i)::text, 24, 'b'), 'seed' || i, 'k' || i, 'l' || i, i "
                     "FROM generate_series(0, " + n + " - 1, " + std::to_string(named_every()) + ") i");
    pg_exec(uri, "SELECT tilvana_rebuild_boards()");
    pg_exec(uri, "ALTER TABLE scores ENABLE TRIGGER tilvana_keep_top");
    pg_exec(uri, "ALTER TABLE devices ENABLE TRIGGER tilvana_name_top");
    pg_exec(uri, "ALTER TABLE scores ENABLE TRIGGER tilvana_tell_scores");
    pg_exec(uri, "ALTER TABLE devices ENABLE TRIGGER tilvana_tell_names");
    pg_exec(uri, "VACUUM ANALYZE score_counts");
    pg_exec(uri, "VACUUM ANALYZE score_part_counts");
    pg_exec(uri, "VACUUM ANALYZE scores");
    pg_exec(uri, "VACUUM ANALYZE devices");
    // As pgbench does before a run: the load's dirty pages are written now, so the checkpoint the
    // bulk load set off does not run through the measured phases.
    pg_exec(uri, "CHECKPOINT");
}

// The CPU list of instance i from TILVANA_BENCH_INSTANCE_CPUS ("4-5;6-7;8-9;10-11"); empty when
// it names none.
std::string instance_cpus(int i) {
    const char* lists = std::getenv("TILVANA_BENCH_INSTANCE_CPUS");
    std::string text = lists ? lists : "";
    for (int at = 0; at < i; ++at) {
        const auto semicolon = text.find(';');
        if (semicolon == std::string::npos) return "";
        text.erase(0, semicolon + 1);
    }
    return text.substr(0, text.find(';'));
}

// The CPU list "0-3,8" as numbers.
std::vector<int> cpu_numbers(const std::string& text) {
    std::vector<int> cpus;
    for (const char* at = text.c_str(); *at;) {
        const int low = std::atoi(at);
        while (*at && *at != ',' && *at != '-') ++at;
        const int high = *at == '-' ? std::atoi(++at) : low;
        while (*at && *at != ',') ++at;
        if (*at == ',') ++at;
        for (int cpu = low; cpu <= high; ++cpu) cpus.push_back(cpu);
    }
    return cpus;
}

// Every core's busy and total ticks from /proc/stat, indexed by core.
struct CoreTicks {
    std::vector<std::uint64_t> busy, total;
};

CoreTicks core_ticks() {
    CoreTicks ticks;
    FILE* f = std::fopen("/proc/stat", "r");
    if (!f) return ticks;
    char line[512];
    while (std::fgets(line, sizeof line, f)) {
        int cpu = 0;
        unsigned long long v[8] = {};
        if (std::sscanf(line, "cpu%d %llu %llu %llu %llu %llu %llu %llu %llu", &cpu, &v[0], &v[1], &v[2], &v[3], &v[4],
                        &v[5], &v[6], &v[7]) != 9)
            continue;
        if (cpu < 0) continue;
        if (ticks.busy.size() <= std::size_t(cpu)) {
            ticks.busy.resize(std::size_t(cpu) + 1);
            ticks.total.resize(std::size_t(cpu) + 1);
        }
        const std::uint64_t idle = v[3] + v[4];
        std::uint64_t total = 0;
        for (unsigned long long x : v) total += x;
        ticks.busy[std::size_t(cpu)] = total - idle;
        ticks.total[std::size_t(cpu)] = total;
    }
    std::fclose(f);
    return ticks;
}

// How busy the listed cores were between two readings, by anyone, in cores (0 to cpus.size()).
double cores_busy(const CoreTicks& before, const CoreTicks& after, const std::vector<int>& cpus) {
    double busy = 0;
    for (int cpu : cpus) {
        const auto i = std::size_t(cpu);
        if (i >= before.total.size() || i >= after.total.size()) continue;
        const double total = double(after.total[i] - before.total[i]);
        if (total > 0) busy += double(after.busy[i] - before.busy[i]) / total;
    }
    return busy;
}

// CPU seconds of a process and of its children (a PostgreSQL cluster: the postmaster and its
// backends), from /proc.
double process_tree_cpu_s(int parent) {
    if (parent <= 0) return 0;
    const double tick = double(sysconf(_SC_CLK_TCK));
    double seconds = 0;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name[0] < '0' || name[0] > '9') continue;
        FILE* f = std::fopen((entry.path() / "stat").c_str(), "r");
        if (!f) continue;
        char text[1024];
        const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
        std::fclose(f);
        text[n] = 0;
        const char* after_name = std::strrchr(text, ')');  // the command may hold spaces
        if (!after_name) continue;
        char state = 0;
        int ppid = 0;
        unsigned long long utime = 0, stime = 0;
        if (std::sscanf(after_name + 1, " %c %d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &state, &ppid, &utime,
                        &stime) != 4)
            continue;
        if (std::atoi(name.c_str()) == parent || ppid == parent) seconds += double(utime + stime) / tick;
    }
    return seconds;
}

double median_of(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const std::size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// A list of numbers "64,128,256"; fallback when the variable is not set.
std::vector<int> number_list(const char* variable, std::vector<int> fallback) {
    const char* list = std::getenv(variable);
    if (!list || !*list) return fallback;
    std::vector<int> numbers;
    for (const char* at = list; *at;) {
        numbers.push_back(std::max(1, std::atoi(at)));
        while (*at && *at != ',') ++at;
        if (*at == ',') ++at;
    }
    return numbers;
}

// How many instances each PostgreSQL run has: TILVANA_BENCH_INSTANCES ("1,2"), 1, 2 and 4 unless told.
std::vector<int> instance_counts() { return number_list("TILVANA_BENCH_INSTANCES", {1, 2, 4}); }

void BM_InstancesOverPostgres(benchmark::State& state) {
    // Client connections over all instances: 32 unless TILVANA_BENCH_CONNECTIONS says otherwise,
    // or a list ("64,128,256"): the board GETs run at each, the POSTs at the first. A closed loop
    // of too few connections measures their round trips, not what the instances can answer.
    const std::vector<int> connection_counts = number_list("TILVANA_BENCH_CONNECTIONS", {32});
    // How long each load runs, 3 s unless TILVANA_BENCH_PHASE_MS says otherwise (a longer run shows
    // what builds up under a sustained load).
    const char* phase_env = std::getenv("TILVANA_BENCH_PHASE_MS");
    const auto phase = std::chrono::milliseconds(phase_env ? std::max(100, std::atoi(phase_env)) : 3000);
    const bool own_scores = std::getenv("TILVANA_BENCH_OWN_SCORES") != nullptr;
    const char* scores_env = std::getenv("TILVANA_BENCH_SCORES");
    const int stored = scores_env ? std::atoi(scores_env) : 1'000'000;
    const char* threads_env = std::getenv("TILVANA_BENCH_THREADS");
    const int threads = threads_env ? std::max(1, std::atoi(threads_env)) : 8;
    // Database connections per instance; as many as threads unless told.
    const char* pool_env = std::getenv("TILVANA_BENCH_POOL");
    const int pool = pool_env ? std::max(1, std::atoi(pool_env)) : threads;
    // TILVANA_BENCH_ROUNDS=N runs every instance count N times, one after the other in each round
    // (x1, x2, x1, x2, ...), so a change in the machine's other load falls on both alike; the
    // medians and spread come at the end. TILVANA_BENCH_GETS_ONLY leaves out the POSTs (which add
    // rows between rounds), TILVANA_BENCH_NO_SQLITE the SQLite instance.
    const char* rounds_env = std::getenv("TILVANA_BENCH_ROUNDS");
    const int rounds = rounds_env ? std::max(1, std::atoi(rounds_env)) : 1;
    const bool gets_only = std::getenv("TILVANA_BENCH_GETS_ONLY") != nullptr;
    const bool with_sqlite = std::getenv("TILVANA_BENCH_NO_SQLITE") == nullptr;
    // The clients: a few threads on epoll, one per CPU of TILVANA_BENCH_LOAD_CPUS (two unless it
    // lists CPUs) or TILVANA_BENCH_CLIENT_THREADS; TILVANA_BENCH_THREAD_CLIENTS=1 gives each
    // connection a thread of its own with httplib instead, as the benchmarks above.
    const bool thread_clients = std::getenv("TILVANA_BENCH_THREAD_CLIENTS") != nullptr;
    const char* client_threads_env = std::getenv("TILVANA_BENCH_CLIENT_THREADS");
    const int client_threads =
        client_threads_env ? std::max(1, std::atoi(client_threads_env)) : cpu_count("TILVANA_BENCH_LOAD_CPUS", 2);
    // The cores each side runs on, to say after every phase how busy they were (by anyone) and how
    // much of that was ours: a side whose cores are full is the limit, whoever filled them.
    const auto env_text = [](const char* variable) {
        const char* v = std::getenv(variable);
        return std::string(v ? v : "");
    };
    const std::vector<int> database_cores = cpu_numbers(env_text("TILVANA_PG_CPUS"));
    const std::vector<int> client_cores = cpu_numbers(env_text("TILVANA_BENCH_LOAD_CPUS"));
    std::string pattern = (std::filesystem::temp_directory_path() / "tilvana-instances-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return state.SkipWithError("no temporary directory");
    const std::filesystem::path dir = pattern;

    for (auto _ : state) {
        std::unique_ptr<PgCluster> cluster;
        // Durable commits, as a real deployment has them, and room for the board's index.
        setenv("TILVANA_PG_SETTINGS", "-c shared_buffers=512MB -c fsync=on", 0);
        try {
            cluster = std::make_unique<PgCluster>();
        } catch (const std::exception& e) {
            return state.SkipWithError(e.what());
        }
        const std::string sqlite_path = (dir / "scores.db").string();
        if (with_sqlite && !seed_file(sqlite_path, stored)) return state.SkipWithError("cannot seed the SQLite file");
        PgDatabase db(cluster->uri());
        std::string error;
        if (!PgStore::open(db.uri(), error)) return state.SkipWithError(error.c_str());
        const auto seed_start = Clock::now();
        int postmaster = 0;
        // A failed statement throws; skipping (rather than ending the program) stops the cluster.
        try {
            seed_postgres(db.uri(), stored);
            const int backend = std::atoi(pg_value(db.uri(), "SELECT pg_backend_pid()").c_str());
            FILE* f = std::fopen(("/proc/" + std::to_string(backend) + "/stat").c_str(), "r");
            if (f) {
                char text[1024];
                const std::size_t n = std::fread(text, 1, sizeof text - 1, f);
                text[n] = 0;
                std::fclose(f);
                if (const char* after_name = std::strrchr(text, ')'))
                    std::sscanf(after_name + 1, " %*c %d", &postmaster);
            }
        } catch (const std::exception& e) {
            return state.SkipWithError(e.what());
        }
        std::printf("instances over postgresql: %d stored scores (seeded in %.1f s), %d threads and %d database "
                    "connections per instance, %d client threads, %d rounds\n",
                    stored, std::chrono::duration<double>(Clock::now() - seed_start).count(), threads, pool,
                    client_threads, rounds);

        // Board GET req/s of each round, by what ran ("postgresql x2") and connections.
        std::map<std::pair<std::string, int>, std::vector<double>> board_rates;
        std::map<std::string, std::vector<double>> post_rates, post_p99s;
        std::atomic<std::uint64_t> next_device{90'000'000};
        cpu_set_t own_cpus;
        pthread_getaffinity_np(pthread_self(), sizeof own_cpus, &own_cpus);
        const auto run = [&](const std::string& what, const std::string& db_path, int instances) {
            SystemWallClock clock;
            std::vector<std::unique_ptr<ScoreServer>> servers;
            std::vector<std::thread> serving;
            std::vector<int> ports;
            std::vector<int> instance_cores;
            for (int i = 0; i < instances; ++i) {
                // Each instance's threads (the server's and the store's, started from here) on
                // the CPUs of its own, when TILVANA_BENCH_INSTANCE_CPUS lists them ("4-5;6-7").
                const std::string cpus = instance_cpus(i);
                for (int cpu : cpu_numbers(cpus)) instance_cores.push_back(cpu);
                if (!cpus.empty()) pin_to_list(cpus.c_str(), "TILVANA_BENCH_INSTANCE_CPUS");
                ServerOptions options;
                options.port = 0;
                options.db_path = db_path;
                options.db_pool = pool;
                options.rate_limit_per_minute = 0;
                options.claim_limit_per_hour = 0;
                options.worker_threads = threads;
                options.max_connections_per_address = 10'000;
                std::string start_error;
                auto server = ScoreServer::start(options, clock, start_error);
                if (!server) {
                    std::fprintf(stderr, "%s\n", start_error.c_str());
                    return;
                }
                ports.push_back(server->port());
                servers.push_back(std::move(server));
            }
            if (!instance_cpus(0).empty()) pthread_setaffinity_np(pthread_self(), sizeof own_cpus, &own_cpus);
            for (std::size_t i = 0; i < servers.size(); ++i)
                serving.emplace_back([s = servers[i].get(), cpus = instance_cpus(static_cast<int>(i))] {
                    pin_to_list(cpus.c_str(), "TILVANA_BENCH_INSTANCE_CPUS");
                    s->serve();
                });
            // The first board of each instance (over PostgreSQL, once its board is read into
            // memory) before the load, as a player starting the game would wait for it.
            const auto first_start = Clock::now();
            for (int port : ports) {
                httplib::Client http("127.0.0.1", port);
                http.set_read_timeout(std::chrono::seconds(60));
                http.Get("/api/kavoro/board?mode=endless&limit=50");
            }
            std::printf(" %s: first board of every instance after %.0f ms\n", what.c_str(),
                        std::chrono::duration<double, std::milli>(Clock::now() - first_start).count());
            const auto board_target = [&](int c, std::uint64_t n) {
                return "/api/kavoro/board?mode=endless&limit=50&device_id=" +
                       device_id(5'000'000 + (static_cast<std::uint64_t>(c) * 7919 + n * 104729) %
                                                 static_cast<std::uint64_t>(stored));
            };
            const auto post_body = [&](int connections, int c, std::uint64_t n) {
                // Every connection sends the same sequence of scores unless TILVANA_BENCH_OWN_SCORES
                // is set, so connections at the same step send the same score at about the same
                // moment; with it set, each connection has scores of its own.
                const std::uint64_t step = own_scores ? n * connections + static_cast<std::uint64_t>(c) : n;
                return JsonObjectWriter()
                    .field("device_id", std::string_view(device_id(next_device++)))
                    .field("score", std::int64_t(1 + (step * 2654435761u) % 10'000'000))
                    .field("mode", "endless")
                    .finish();
            };
            // One phase at connections, with what each side's cores did meanwhile.
            const auto measure = [&](const char* kind, int connections, const bench::RequestText& request,
                                     const std::function<httplib::Result(httplib::Client&, int, std::uint64_t)>& threaded) {
                const CoreTicks ticks_before = core_ticks();
                const double process_before = process_cpu_s();
                const double database_before = process_tree_cpu_s(postmaster);
                LoadFigures f;
                double client_cpu = 0;
                if (thread_clients) {
                    f = closed_loop(ports, connections, phase, threaded);
                } else {
                    bench::EventLoadResult result = bench::event_load(ports, connections, client_threads, phase, request,
                                                                      [] { pin_to("TILVANA_BENCH_LOAD_CPUS"); });
                    client_cpu = result.client_cpu_s;
                    f = figures_of(std::move(result), phase);
                }
                const double seconds = std::chrono::duration<double>(phase).count();
                const CoreTicks ticks_after = core_ticks();
                const double servers_cpu = process_cpu_s() - process_before - client_cpu;
                if (f.req_per_s > 0) f.server_cpu_us = servers_cpu / (f.req_per_s * seconds) * 1e6;
                const std::string name = what + " " + kind + " c" + std::to_string(connections);
                report(state, name.c_str(), f);
                // "busy" counts every process on those cores, "ours" this benchmark's threads there.
                const bool on_postgres = db_path == db.uri();
                std::printf("    cores busy (ours): database %.2f of %zu (%.2f), instances %.2f of %zu (%.2f), "
                            "clients %.2f of %zu (%.2f)\n",
                            cores_busy(ticks_before, ticks_after, database_cores), database_cores.size(),
                            on_postgres ? (process_tree_cpu_s(postmaster) - database_before) / seconds : 0.0,
                            cores_busy(ticks_before, ticks_after, instance_cores), instance_cores.size(),
                            servers_cpu / seconds, cores_busy(ticks_before, ticks_after, client_cores),
                            client_cores.size(), client_cpu / seconds);
                std::fflush(stdout);
                return f;
            };
            for (int connections : connection_counts) {
                const LoadFigures f = measure(
                    "board_get", connections, [&](int c, std::uint64_t n) { return bench::http_get(board_target(c, n)); },
                    [&](httplib::Client& http, int c, std::uint64_t n) { return http.Get(board_target(c, n)); });
                board_rates[{what, connections}].push_back(f.req_per_s);
            }
            if (!gets_only) {
                const int connections = connection_counts.front();
                const LoadFigures f = measure(
                    "score_post", connections,
                    [&](int c, std::uint64_t n) {
                        return bench::http_post_json("/api/kavoro/score", post_body(connections, c, n));
                    },
                    [&](httplib::Client& http, int c, std::uint64_t n) {
                        return http.Post("/api/kavoro/score", post_body(connections, c, n), "application/json");
                    });
                post_rates[what].push_back(f.req_per_s);
                post_p99s[what].push_back(f.p99_ms);
            }
            for (auto& server : servers) server->stop();
            for (auto& t : serving) t.join();
        };
        const std::vector<int> counts = instance_counts();
        for (int round = 0; round < rounds; ++round) {
            if (rounds > 1) std::printf("round %d of %d\n", round + 1, rounds);
            if (with_sqlite) run("sqlite x1", sqlite_path, 1);
            for (int instances : counts) run("postgresql x" + std::to_string(instances), db.uri(), instances);
        }
        // Medians over the rounds, the spread beside them, and what each further instance adds in
        // the same round as the single one: (xN - x1) / x1 / (N - 1), 1 being a perfect share.
        std::printf("board GET req/s, median [lowest, highest] of %d rounds\n", rounds);
        for (int connections : connection_counts) {
            std::printf("  %d connections:", connections);
            for (const auto& [key, rates] : board_rates) {
                if (key.second != connections) continue;
                std::printf("  %s %.0f [%.0f, %.0f]", key.first.c_str(), median_of(rates),
                            *std::min_element(rates.begin(), rates.end()),
                            *std::max_element(rates.begin(), rates.end()));
            }
            std::printf("\n");
            const auto& single = board_rates[{"postgresql x1", connections}];
            for (int instances : counts) {
                if (instances == 1) continue;
                const auto& several = board_rates[{"postgresql x" + std::to_string(instances), connections}];
                std::vector<double> adds;
                for (std::size_t r = 0; r < std::min(single.size(), several.size()); ++r)
                    if (single[r] > 0) adds.push_back((several[r] / single[r] - 1) / (instances - 1));
                if (adds.empty()) continue;
                std::printf("    each instance beyond the first adds (x%d, by round):", instances);
                for (double a : adds) std::printf(" %.2f", a);
                std::printf("  median %.2f\n", median_of(adds));
                state.counters["board_get_c" + std::to_string(connections) + "_x" + std::to_string(instances) +
                               "_adds"] = median_of(adds);
            }
        }
        for (const auto& [what, rates] : post_rates)
            std::printf("  score POST %s: %.0f req/s [%.0f, %.0f], p99 %.1f ms\n", what.c_str(), median_of(rates),
                        *std::min_element(rates.begin(), rates.end()), *std::max_element(rates.begin(), rates.end()),
                        median_of(post_p99s[what]));
    }
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

BENCHMARK(BM_InstancesOverPostgres)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tilvana
