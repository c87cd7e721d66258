#pragma once
// The score server: cpp-httplib in front of ScoreApi. It owns the database, the rate limiter
// and the listening socket; serve() runs the accept loop on the calling thread while a pool of
// worker threads answers the requests.

#include <atomic>
#include <memory>
#include <string>

#include "server/rate_limiter.h"
#include "server/score_api.h"
#include "server/score_db.h"
#include "server/server_options.h"
#include "server/wall_clock.h"

namespace httplib {
class Server;
}

namespace tilvana {

inline constexpr std::size_t MAX_BODY_BYTES = 4096;
// A score upload may carry its game's proof, one byte per move on top of the usual fields.
constexpr std::size_t score_body_limit(const ServerOptions& options) {
    return MAX_BODY_BYTES + options.proofs.max_moves;
}

class ScoreServer {
public:
    // Opens the database and binds the socket; nullptr with a message in error when either fails.
    // Connections are accepted (queued by the system) from here on, answered once serve() runs.
    static std::unique_ptr<ScoreServer> start(const ServerOptions& options, const WallClock& clock,
                                              std::string& error);
    ~ScoreServer();
    ScoreServer(const ScoreServer&) = delete;
    ScoreServer& operator=(const ScoreServer&) = delete;

    int port() const { return _port; }
    // "http://127.0.0.1:8787", "https://[::1]:443": the base address a client puts in server.txt.
    std::string url() const;

    // Answers requests until stop(); returns at once when stop() came first. False when the
    // accept loop ended by itself (the listening socket failed) rather than through stop().
    bool serve();
    // Safe from any thread, before, during or after serve(); returns when serve() has ended.
    void stop();

private:
    ScoreServer(const ServerOptions& options, const WallClock& clock, std::unique_ptr<ScoreDb> db);
    void _configure(httplib::Server& http);
    void _install_routes(httplib::Server& http);

    ServerOptions _options;
    std::unique_ptr<ScoreDb> _db;
    ScoreApi _api;
    RateLimiter _limiter;
    std::unique_ptr<httplib::Server> _http;
    int _port = 0;
    std::atomic<bool> _stop_requested{false};
    std::atomic<bool> _serving{false};
    std::atomic<bool> _stop_sent{false};
};

}  // namespace tilvana
