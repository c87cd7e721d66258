#pragma once
// The server's settings and the command line that sets them.

#include <cstdint>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/proof_rules.h"
#include "server/server_day.h"

namespace tilvana {

// The default body limit: far above any request of the game (a claim is under 200 bytes).
inline constexpr std::size_t MAX_BODY_BYTES = 4096;

struct ServerOptions {
    std::string listen = "127.0.0.1";
    int port = 8787;  // 0 picks a free port
    // A SQLite file, or a PostgreSQL connection URI (postgresql://user@host:port/dbname).
    std::string db_path = "./tilvana-scores.db";
    // Connections to PostgreSQL; requests beyond them wait for one to be free.
    int db_pool = 4;
    // Proxies (address/prefix) whose X-Forwarded-For names the client; empty: the header is ignored.
    std::vector<std::string> trusted_proxies;
    std::string tls_cert;  // HTTPS when both are set
    std::string tls_key;
    int day_offset_minutes = DEFAULT_DAY_OFFSET_MINUTES;
    // Far above what a player's game sends (a few requests per finished game or menu visit),
    // far below a flood.
    int rate_limit_per_minute = 120;
    // For tests: the server's clock stands still at this Unix time (ms) instead of running.
    std::optional<std::int64_t> fixed_time_ms;
    // Name claims per hour per client address, beside the general limit: a player names
    // themselves once and rarely again, a squatter would claim names by the hundred.
    int claim_limit_per_hour = 6;
    // Threads answering requests; an open connection holds none of them.
    int worker_threads = 8;

    // What one client may hold. The head and body of a request must arrive within
    // request_timeout_s of the connection opening or of the previous reply; a connection quiet
    // for idle_timeout_s is closed.
    int request_timeout_s = 10;
    int idle_timeout_s = 5;
    int max_connections = 10'000;
    int max_connections_per_address = 64;
    int max_header_bytes = 8192;  // request line and header fields together; 431 above
    int max_headers = 64;         // header fields; 431 above
    int max_body_bytes = static_cast<int>(MAX_BODY_BYTES);  // 413 above, and the connection is closed

    // Scores without their game's proof refused (--require-proof), and the most moves a proof
    // may hold (--max-proof-drops). The score request may be larger by one byte per move.
    bool require_proof = false;
    int max_proof_drops = static_cast<int>(DEFAULT_MAX_PROOF_MOVES);
    ProofRules proof_rules() const { return {require_proof, static_cast<std::size_t>(max_proof_drops)}; }
    std::size_t score_body_limit() const {
        return static_cast<std::size_t>(max_body_bytes) + static_cast<std::size_t>(max_proof_drops);
    }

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
