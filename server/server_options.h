#pragma once
// The server's settings and the command line that sets them.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/proof_rules.h"
#include "server/server_day.h"

namespace tilvana {

struct ServerOptions {
    std::string listen = "127.0.0.1";
    int port = 8787;  // 0 picks a free port
    std::string db_path = "./tilvana-scores.db";
    std::string tls_cert;  // HTTPS when both are set
    std::string tls_key;
    int day_offset_minutes = DEFAULT_DAY_OFFSET_MINUTES;
    // Far above what a player's game sends (a few requests per finished game or menu visit),
    // far below a flood.
    int rate_limit_per_minute = 120;
    // cpp-httplib gives each open connection a worker thread until it closes, and a game's
    // HTTP stack keeps its connection open after a request, so there are many workers and
    // idle connections are closed soon (see ScoreServer).
    int worker_threads = 64;
    // Scores without a proof refused (--require-proof), and the longest proof replayed.
    ProofRules proofs;
    // For tests: the server's clock stands still at this Unix time (ms) instead of running.
    std::optional<std::int64_t> fixed_time_ms;

    bool uses_tls() const { return !tls_cert.empty(); }
};

struct CommandLine {
    ServerOptions options;
    bool help = false;
    std::string error;  // not empty when the arguments are unusable
};

CommandLine parse_command_line(const std::vector<std::string>& args);
// "YYYY-MM-DDTHH:MM:SSZ" (UTC) as Unix milliseconds; nullopt when malformed.
std::optional<std::int64_t> parse_utc_time(std::string_view text);
std::string usage_text();

}  // namespace tilvana
