/*
 * Limits requests per client with token buckets refilled lazily: no timer runs, and a bucket gains
 * what the elapsed time is worth when it is next looked up. The public calls reduce an address to
 * a key and, under one mutex, work on its bucket. The list holds the buckets in order of use and
 * owns the key text that the map's views point to, so both must change together.
 */
#include "server/rate_limiter.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>

namespace tilvana {

std::string RateLimiter::client_key(std::string_view address) {
    const std::string text(address);
    unsigned char bytes[16];
    if (inet_pton(AF_INET6, text.c_str(), bytes) != 1) return text;
    static constexpr unsigned char V4_MAPPED[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::equal(bytes, bytes + 12, V4_MAPPED)) {
        char v4[INET_ADDRSTRLEN];
        if (inet_ntop(AF_INET, bytes + 12, v4, sizeof v4)) return v4;
    }
    char prefix[40];
    std::snprintf(prefix, sizeof prefix, "%02x%02x:%02x%02x:%02x%02x:%02x%02x::/64", bytes[0], bytes[1], bytes[2],
                  bytes[3], bytes[4], bytes[5], bytes[6], bytes[7]);
    return prefix;
}

// The caller holds _mutex, and the reference is good only while it does, as a later call may evict
// the bucket.
RateLimiter::Bucket& RateLimiter::_bucket(std::string key, std::int64_t now_ms) {
    const std::int64_t capacity = std::int64_t(_per_period) * _period_ms;
    auto it = _buckets.find(key);
    if (it == _buckets.end()) {
        _forget_idle(now_ms);
        if (_buckets.size() >= _max_tracked) {
            // The map entry goes first: its key is a view into the list node removed next.
            _buckets.erase(_recent.back().first);
            _recent.pop_back();
        }
        _recent.emplace_front(std::move(key), Bucket{capacity, now_ms});
        it = _buckets.emplace(_recent.front().first, _recent.begin()).first;
    } else {
        _recent.splice(_recent.begin(), _recent, it->second);
    }
    Bucket& b = it->second->second;
    // Two periods refill even the deepest debt to full, so a longer gap adds nothing and the
    // product below stays bounded.
    const std::int64_t elapsed = std::clamp<std::int64_t>(now_ms - b.at_ms, 0, 2 * _period_ms);  // the clock may step back
    b.units = std::min(capacity, b.units + elapsed * _per_period);
    // Keeping the later time means a clock that stepped back cannot refill the same span twice.
    b.at_ms = std::max(b.at_ms, now_ms);
    return b;
}

bool RateLimiter::allow(std::string_view address) {
    if (!enabled()) return true;
    const std::int64_t now = _clock.unix_ms();
    std::lock_guard lock(_mutex);
    Bucket& b = _bucket(client_key(address), now);
    // With 60 per 60,000 ms, a token is 60,000 units and 60 units return each millisecond: one
    // token a second.
    if (b.units < _period_ms) return false;
    b.units -= _period_ms;
    return true;
}

// Takes no token, but still creates or refreshes the bucket and marks the client as recently seen.
bool RateLimiter::would_allow(std::string_view address) {
    if (!enabled()) return true;
    const std::int64_t now = _clock.unix_ms();
    std::lock_guard lock(_mutex);
    return _bucket(client_key(address), now).units >= _period_ms;
}

void RateLimiter::charge(std::string_view address, std::int64_t tokens) {
    if (!enabled() || tokens <= 0) return;
    const std::int64_t now = _clock.unix_ms();
    const std::int64_t capacity = std::int64_t(_per_period) * _period_ms;
    std::lock_guard lock(_mutex);
    Bucket& b = _bucket(client_key(address), now);
    // Two allowances already span full to the debt floor, so capping tokens there changes no
    // result and keeps a huge count from overflowing.
    b.units = std::max(-capacity, b.units - std::min(tokens, std::int64_t(2) * _per_period) * _period_ms);
}

void RateLimiter::refund(std::string_view address) {
    if (!enabled()) return;
    const std::string key = client_key(address);
    std::lock_guard lock(_mutex);
    // A forgotten client is not recreated, since it would start full anyway.
    const auto it = _buckets.find(key);
    if (it != _buckets.end()) {
        Bucket& b = it->second->second;
        b.units = std::min(std::int64_t(_per_period) * _period_ms, b.units + _period_ms);
    }
}

void RateLimiter::_forget_idle(std::int64_t now_ms) {
    // A bucket untouched for two periods is full again, even after a debt: forgetting it changes
    // nothing. The least recently seen are at the back.
    while (!_recent.empty() && now_ms - _recent.back().second.at_ms >= 2 * _period_ms) {
        _buckets.erase(_recent.back().first);
        _recent.pop_back();
    }
}

std::size_t RateLimiter::tracked() const {
    std::lock_guard lock(_mutex);
    return _buckets.size();
}

int RateLimiter::retry_after_seconds() const {
    if (!enabled()) return 0;
    const std::int64_t period_s = _period_ms / 1000;
    // Rounded up: 7 a minute gives (60 + 6) / 7 = 9 seconds.
    return static_cast<int>(std::max<std::int64_t>(1, (period_s + _per_period - 1) / _per_period));
}

}  // namespace tilvana
