#pragma once
// What the HTTP library does not bound by itself, kept by one thread of its own:
//
// - a deadline for each request: its head and body must have arrived within `request_timeout` of
//   the connection opening or of the previous reply, however steadily the client drips bytes
//   (the library's own timeout only counts silence). A connection past it is shut down; the
//   library notices and closes it.
// - a lingering close: a connection closed after a reply sent before the request's body was read
//   (a body too large, chunked, without a length) is not torn down at once. A socket closed with
//   unread input sends a reset, and a client still writing its body would get an error for its
//   write instead of the reply, or lose a reply it had not read yet. Such a socket is kept a
//   little longer, its writing side shut after the reply, and whatever still comes in is read
//   and dropped until the client hangs up, for at most LINGER_TIME and LINGER_BYTES.
//
// Sockets are only touched while the library still holds them open: a connection is dropped from
// the watch (under the same mutex) before the library closes its socket.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <thread>
#include <vector>

namespace tilvana {

class ConnectionWatch {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds TICK{100};
    static constexpr std::chrono::milliseconds LINGER_TIME{2000};
    static constexpr std::size_t LINGER_BYTES = 64 * 1024;
    static constexpr std::size_t MAX_LINGERING = 1024;

    struct Connection {
        int fd = -1;
        Clock::time_point request_started;
        bool answering = false;  // the request is complete; no deadline until its reply is sent
        bool expired = false;
        bool linger = false;  // replied before its body was read
        std::list<Connection*>::iterator at;
    };

    explicit ConnectionWatch(std::chrono::milliseconds request_timeout);
    ~ConnectionWatch();
    ConnectionWatch(const ConnectionWatch&) = delete;
    ConnectionWatch& operator=(const ConnectionWatch&) = delete;

    // A new connection on socket fd; the returned record lives until closed().
    Connection* opened(int fd);
    // The request on c has arrived in full: its deadline no longer runs.
    void request_complete(Connection* c);
    // The reply went out; the next request's deadline starts now.
    void reply_sent(Connection* c);
    // The reply goes out before the request's body was read: linger when the connection closes.
    void linger_on_close(Connection* c);
    // The library is about to close c's socket; c is gone after this.
    void closed(Connection* c);

    std::size_t lingering() const;

private:
    struct Lingering {
        int fd;
        Clock::time_point until;
        std::size_t drained = 0;
    };
    void _run();
    void _expire(Clock::time_point now);
    void _drain(std::vector<Lingering>& batch);

    const std::chrono::milliseconds _request_timeout;
    mutable std::mutex _mutex;
    std::condition_variable _wake;
    std::list<Connection*> _open;
    std::vector<Lingering> _lingering;
    bool _stopping = false;
    std::thread _thread;
};

}  // namespace tilvana
