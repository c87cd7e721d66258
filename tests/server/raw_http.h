#pragma once
// Sends bytes to a port as they are, for requests no HTTP client library would form.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace tilvana {

// Connects, writes the parts one after another with pause_ms between them, so each reaches the
// server on its own, and reads until the server closes or goes quiet for quiet_ms. The replies as
// received; empty when there was none. (Closing the writing side early would be quicker, but
// cpp-httplib does not answer a half-closed connection.)
inline std::string raw_exchange(int port, const std::vector<std::string>& parts, int pause_ms, int quiet_ms) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return {};
    timeval tv{quiet_ms / 1000, (quiet_ms % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        for (std::size_t p = 0; p < parts.size(); ++p) {
            if (p > 0) ::usleep(static_cast<useconds_t>(pause_ms) * 1000);
            const std::string& part = parts[p];
            std::size_t sent = 0;
            while (sent < part.size()) {
                const ssize_t n = ::send(fd, part.data() + sent, part.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
        }
        char buf[4096];
        for (;;) {
            const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            reply.append(buf, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    return reply;
}

// One TCP connection to 127.0.0.1, optionally from another loopback source address
// (127.0.0.2, ...), for clients that hold connections open, drip bytes or pipeline.
class RawConnection {
public:
    explicit RawConnection(int port, const char* source = nullptr) {
        _fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (_fd < 0) return;
        timeval tv{10, 0};  // a server that stops reading fails a send instead of hanging the test
        ::setsockopt(_fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
        if (source) {
            sockaddr_in from{};
            from.sin_family = AF_INET;
            inet_pton(AF_INET, source, &from.sin_addr);
            if (::bind(_fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
                close_now();
                return;
            }
        }
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) close_now();
    }
    ~RawConnection() { close_now(); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return _fd >= 0; }

    // False when the connection refused some of it (the server closed or reset it).
    bool send(const std::string& data) {
        std::size_t sent = 0;
        while (_fd >= 0 && sent < data.size()) {
            const ssize_t n = ::send(_fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return _fd >= 0;
    }

    // Waits up to wait_ms for the server to say something; true when it has closed the
    // connection (an end or a reset), whatever it sent before.
    bool closed_by_server(int wait_ms) { return _receive(wait_ms) == Heard::closed; }

    // Everything until the server closes the connection, waiting at most wait_ms for each part.
    std::string read_to_end(int wait_ms) {
        for (;;) {
            const Heard heard = _receive(wait_ms);
            if (heard != Heard::data) break;
        }
        return received;
    }

    void close_now() {
        if (_fd >= 0) ::close(_fd);
        _fd = -1;
    }

    std::string received;

private:
    enum class Heard { nothing, data, closed };
    Heard _receive(int wait_ms) {
        if (_fd < 0) return Heard::closed;
        pollfd p{_fd, POLLIN, 0};
        if (::poll(&p, 1, wait_ms) <= 0) return Heard::nothing;
        char buf[4096];
        Heard heard = Heard::nothing;
        for (;;) {
            const ssize_t n = ::recv(_fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0) return Heard::closed;
            if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK ? heard : Heard::closed;
            received.append(buf, static_cast<std::size_t>(n));
            heard = Heard::data;
        }
    }

    int _fd = -1;
};

inline std::string raw_exchange(int port, const std::string& request, int quiet_ms) {
    return raw_exchange(port, std::vector<std::string>{request}, 0, quiet_ms);
}

// The status codes of every reply in a stream of replies ("HTTP/1.1 404 ..." lines).
inline std::vector<int> statuses_in(const std::string& replies) {
    std::vector<int> out;
    std::size_t at = 0;
    while ((at = replies.find("HTTP/1.1 ", at)) != std::string::npos) {
        at += 9;
        const std::string code = replies.substr(at, 3);
        if (code.size() == 3 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; }))
            out.push_back(std::atoi(code.c_str()));
    }
    return out;
}

}  // namespace tilvana
