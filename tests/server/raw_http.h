#pragma once
// Sends bytes to a port as they are, for requests no HTTP client library would form.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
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
