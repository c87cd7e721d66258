#pragma once
// The score server: libmicrohttpd in front of ScoreApi. It owns the store (a SQLite file, or
// PostgreSQL when --db is a postgresql:// URI), the rate limiters
// and the listening socket. The library answers on a small pool of threads, each with its own
// epoll set, so an open connection costs a few kilobytes and no thread; every limit on what a
// client may hold (connections, header size, time) is one of ServerOptions. A score upload waiting
// for its transaction holds no thread either: its connection is suspended until the store's writer
// answers it.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "server/address_connections.h"
#include "server/connection_watch.h"
#include "server/rate_limiter.h"
#include "server/score_api.h"
#include "server/score_db.h"
#include "server/server_options.h"
#include "server/trusted_proxies.h"
#include "server/wall_clock.h"

struct MHD_Daemon;

namespace tilvana {

class ScoreServer {
public:
    // Opens the database, binds the socket and starts answering; nullptr with a message in error
    // when any of that fails.
    static std::unique_ptr<ScoreServer> start(const ServerOptions& options, const WallClock& clock,
                                              std::string& error);
    ~ScoreServer();
    ScoreServer(const ScoreServer&) = delete;
    ScoreServer& operator=(const ScoreServer&) = delete;

    int port() const { return _port; }
    // "http://127.0.0.1:8787", "https://[::1]:443": the base address a client puts in server.txt.
    std::string url() const;

    // Blocks until stop(); returns at once when stop() came first. True when it ended through
    // stop().
    bool serve();
    // Safe from any thread, before, during or after serve(). Open connections are closed.
    void stop();

    class Exchange;  // one request as it arrives

private:
    ScoreServer(const ServerOptions& options, const WallClock& clock, std::unique_ptr<ScoreStore> store);
    bool _start_daemon(int listen_fd, std::string& error);
    // Counts a score answered later; false once stop() has begun (the score is then written on
    // the request's thread, while the connection is still served).
    bool _begin_later_answer();
    void _end_later_answer();
    // Counts the replay of a proof against its sender's request rate.
    void _charge_replay(const std::string& address, std::size_t replayed_moves);

    ServerOptions _options;
    std::unique_ptr<ScoreStore> _store;
    ScoreApi _api;
    RateLimiter _limiter;
    RateLimiter _claim_limiter;
    ConnectionWatch _watch;
    AddressConnections _per_address;
    TrustedProxies _proxies;
    std::string _tls_cert;
    std::string _tls_key;
    MHD_Daemon* _daemon = nullptr;
    int _port = 0;
    std::mutex _mutex;
    std::condition_variable _stopped_cv;
    bool _stopped = false;
    std::atomic<bool> _serving{false};

    // Scores whose connections are suspended until the store answers them; stop() waits for them
    // before the library closes the connections.
    std::mutex _later_mutex;
    std::condition_variable _later_done;
    int _answers_later = 0;
    bool _stopping = false;

    friend class Exchange;
};

}  // namespace tilvana
