#pragma once
// A closed-loop HTTP/1.1 load of many keep-alive connections driven by a few threads on epoll,
// the way wrk drives a server: each connection sends its next request as soon as the last is
// answered. A thread per connection (as httplib's client needs) spends most of its CPU on being
// woken and switched to; on the two cores a benchmark gives its clients, that, not the server,
// set the pace at a few tens of thousands of requests a second.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace tilvana::bench {

struct EventLoadResult {
    std::vector<std::int64_t> latencies_ns;  // of every answered request, unsorted
    std::int64_t failures = 0;               // answered with another status than 200, or cut off
    double client_cpu_s = 0;                 // CPU time the client threads took, all together
};

// The whole text of request n of connection c ("GET /x HTTP/1.1\r\nHost: ...\r\n\r\n").
using RequestText = std::function<std::string(int connection, std::uint64_t n)>;

inline std::string http_get(std::string_view target) {
    std::string text = "GET ";
    text.append(target).append(" HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    return text;
}

inline std::string http_post_json(std::string_view target, std::string_view body) {
    std::string text = "POST ";
    text.append(target)
        .append(" HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: ")
        .append(std::to_string(body.size()))
        .append("\r\n\r\n")
        .append(body);
    return text;
}

namespace detail {

struct LoadConnection {
    int fd = -1;
    int port = 0;
    int index = 0;
    std::uint64_t sent = 0;
    std::string out;
    std::size_t out_at = 0;
    std::string in;
    std::chrono::steady_clock::time_point started;
};

inline int open_to(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The length of the whole response at the front of in, or 0 while it is incomplete; status set.
inline std::size_t response_length(const std::string& in, int& status) {
    const std::size_t end = in.find("\r\n\r\n");
    if (end == std::string::npos) return 0;
    status = in.size() > 12 ? std::atoi(in.c_str() + 9) : 0;
    std::size_t body = 0;
    for (std::size_t at = in.find("\r\n"); at < end; at = in.find("\r\n", at + 2)) {
        static constexpr std::string_view NAME = "content-length:";
        if (at + 2 + NAME.size() <= end &&
            std::equal(NAME.begin(), NAME.end(), in.begin() + static_cast<std::ptrdiff_t>(at + 2),
                       [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
            body = static_cast<std::size_t>(std::strtoull(in.c_str() + at + 2 + NAME.size(), nullptr, 10));
    }
    const std::size_t total = end + 4 + body;
    return in.size() >= total ? total : 0;
}

// One thread's share of the connections, until the deadline.
inline void drive(std::vector<LoadConnection>& connections, const RequestText& request,
                  std::chrono::steady_clock::time_point deadline, EventLoadResult& result) {
    using Clock = std::chrono::steady_clock;
    const int poller = ::epoll_create1(EPOLL_CLOEXEC);
    const auto send_next = [&](LoadConnection& c) {
        c.out = request(c.index, c.sent++);
        c.out_at = 0;
        c.started = Clock::now();
        while (c.out_at < c.out.size()) {
            const ssize_t n = ::send(c.fd, c.out.data() + c.out_at, c.out.size() - c.out_at, MSG_NOSIGNAL);
            if (n <= 0) return false;
            c.out_at += static_cast<std::size_t>(n);
        }
        return true;
    };
    const auto reopen = [&](LoadConnection& c) {
        ++result.failures;
        if (c.fd >= 0) ::close(c.fd);
        c.in.clear();
        c.fd = open_to(c.port);
        if (c.fd < 0) return;
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.ptr = &c;
        ::epoll_ctl(poller, EPOLL_CTL_ADD, c.fd, &e);
        if (!send_next(c)) {
            ::close(c.fd);
            c.fd = -1;
        }
    };
    for (LoadConnection& c : connections) {
        c.fd = open_to(c.port);
        if (c.fd < 0) {
            ++result.failures;
            continue;
        }
        epoll_event e{};
        e.events = EPOLLIN;
        e.data.ptr = &c;
        ::epoll_ctl(poller, EPOLL_CTL_ADD, c.fd, &e);
    }
    for (LoadConnection& c : connections)
        if (c.fd >= 0 && !send_next(c)) reopen(c);
    std::vector<epoll_event> ready(64);
    char buf[16384];
    while (Clock::now() < deadline) {
        const int count = ::epoll_wait(poller, ready.data(), static_cast<int>(ready.size()), 50);
        for (int i = 0; i < count; ++i) {
            LoadConnection& c = *static_cast<LoadConnection*>(ready[static_cast<std::size_t>(i)].data.ptr);
            const ssize_t n = ::recv(c.fd, buf, sizeof buf, 0);
            if (n <= 0) {
                if (n < 0 && errno == EAGAIN) continue;
                reopen(c);
                continue;
            }
            c.in.append(buf, static_cast<std::size_t>(n));
            int status = 0;
            const std::size_t length = response_length(c.in, status);
            if (length == 0) continue;
            result.latencies_ns.push_back(
                std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - c.started).count());
            if (status != 200) ++result.failures;
            c.in.erase(0, length);
            if (Clock::now() < deadline && !send_next(c)) reopen(c);
        }
    }
    for (LoadConnection& c : connections)
        if (c.fd >= 0) ::close(c.fd);
    ::close(poller);
}

}  // namespace detail

// connections keep-alive connections spread over threads threads, connection c to
// ports[c % ports.size()], for duration; pin(thread) runs first on each thread.
inline EventLoadResult event_load(const std::vector<int>& ports, int connections, int threads,
                                  std::chrono::milliseconds duration, const RequestText& request,
                                  const std::function<void()>& pin = {}) {
    threads = std::max(1, std::min(threads, connections));
    std::vector<std::vector<detail::LoadConnection>> shares(static_cast<std::size_t>(threads));
    for (int c = 0; c < connections; ++c) {
        detail::LoadConnection conn;
        conn.index = c;
        conn.port = ports[static_cast<std::size_t>(c) % ports.size()];
        shares[static_cast<std::size_t>(c % threads)].push_back(std::move(conn));
    }
    std::vector<EventLoadResult> results(static_cast<std::size_t>(threads));
    const auto deadline = std::chrono::steady_clock::now() + duration;
    std::vector<std::thread> running;
    for (int t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
            pthread_setname_np(pthread_self(), "bench-client");
            if (pin) pin();
            detail::drive(shares[static_cast<std::size_t>(t)], request, deadline, results[static_cast<std::size_t>(t)]);
            timespec cpu{};
            clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
            results[static_cast<std::size_t>(t)].client_cpu_s = double(cpu.tv_sec) + double(cpu.tv_nsec) * 1e-9;
        });
    for (std::thread& t : running) t.join();
    EventLoadResult all;
    for (EventLoadResult& r : results) {
        all.latencies_ns.insert(all.latencies_ns.end(), r.latencies_ns.begin(), r.latencies_ns.end());
        all.failures += r.failures;
        all.client_cpu_s += r.client_cpu_s;
    }
    return all;
}

}  // namespace tilvana::bench
