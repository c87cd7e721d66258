#include "server/connection_watch.h"

#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace tilvana {

ConnectionWatch::ConnectionWatch(std::chrono::milliseconds request_timeout)
    : _request_timeout(request_timeout), _thread([this] { _run(); }) {}

ConnectionWatch::~ConnectionWatch() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    _thread.join();
    for (const Lingering& l : _lingering) ::close(l.fd);
}

ConnectionWatch::Connection* ConnectionWatch::opened(int fd) {
    auto* c = new Connection;
    c->fd = fd;
    c->request_started = Clock::now();
    std::lock_guard lock(_mutex);
    c->at = _open.insert(_open.end(), c);
    return c;
}

void ConnectionWatch::request_complete(Connection* c) {
    std::lock_guard lock(_mutex);
    c->answering = true;
}

void ConnectionWatch::reply_sent(Connection* c) {
    std::lock_guard lock(_mutex);
    c->answering = false;
    c->request_started = Clock::now();
}

void ConnectionWatch::linger_on_close(Connection* c) {
    std::lock_guard lock(_mutex);
    c->linger = true;
}

void ConnectionWatch::closed(Connection* c) {
    {
        std::lock_guard lock(_mutex);
        _open.erase(c->at);
        // A second descriptor keeps the socket open after the library closes its own.
        // Also when input is waiting that nobody will read: the library gave up on a request
        // (a head too large for its memory) while the client was still sending.
        int unread = 0;
        if (!c->linger && !c->expired && ::ioctl(c->fd, FIONREAD, &unread) == 0 && unread > 0) c->linger = true;
        if (c->linger && _lingering.size() < MAX_LINGERING) {
            const int copy = ::dup(c->fd);
            if (copy >= 0) {
                ::shutdown(copy, SHUT_WR);  // the reply is out: the client reads to its end
                _lingering.push_back({copy, Clock::now() + LINGER_TIME});
            }
        }
    }
    delete c;
    _wake.notify_all();
}

std::size_t ConnectionWatch::lingering() const {
    std::lock_guard lock(_mutex);
    return _lingering.size();
}

void ConnectionWatch::_expire(Clock::time_point now) {
    for (Connection* c : _open) {
        if (c->answering || c->expired || now - c->request_started < _request_timeout) continue;
        // Both directions: the library's next read sees the end and it closes the connection.
        ::shutdown(c->fd, SHUT_RDWR);
        c->expired = true;
    }
}

void ConnectionWatch::_drain(std::vector<Lingering>& batch) {
    std::vector<pollfd> fds;
    for (const Lingering& l : batch) fds.push_back({l.fd, POLLIN, 0});
    ::poll(fds.data(), fds.size(), static_cast<int>(TICK.count()));
    const auto now = Clock::now();
    char sink[4096];
    for (std::size_t i = 0; i < batch.size(); ++i) {
        Lingering& l = batch[i];
        bool done = now >= l.until;
        if (!done && fds[i].revents != 0) {
            for (;;) {
                const ssize_t n = ::recv(l.fd, sink, sizeof sink, MSG_DONTWAIT);
                if (n > 0) {
                    l.drained += static_cast<std::size_t>(n);
                    if (l.drained > LINGER_BYTES) done = true;
                    if (!done) continue;
                } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                    break;
                }
                done = true;  // the client hung up, failed, or sent more than a refused body
                break;
            }
        }
        if (done) {
            ::close(l.fd);
            l.fd = -1;
        }
    }
    batch.erase(std::remove_if(batch.begin(), batch.end(), [](const Lingering& l) { return l.fd < 0; }), batch.end());
}

void ConnectionWatch::_run() {
    std::unique_lock lock(_mutex);
    while (!_stopping) {
        _expire(Clock::now());
        if (_lingering.empty()) {
            _wake.wait_for(lock, TICK);
            continue;
        }
        // The batch is this thread's while it polls; new ones are added to the list meanwhile.
        std::vector<Lingering> batch;
        batch.swap(_lingering);
        lock.unlock();
        _drain(batch);
        lock.lock();
        _lingering.insert(_lingering.end(), batch.begin(), batch.end());
    }
}

}  // namespace tilvana
