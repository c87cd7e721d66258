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

bool RateLimiter::allow(std::string_view address) {
    if (!enabled()) return true;
    const std::int64_t now = _clock.unix_ms();
    const std::int64_t capacity = std::int64_t(_per_period) * _period_ms;
    std::string key = client_key(address);
    std::lock_guard lock(_mutex);
    if (now - _last_sweep_ms >= std::min(_period_ms, MINUTE_MS)) _forget_idle(now);
    auto it = _buckets.find(key);
    if (it == _buckets.end()) {
        // At most one sweep a second, so a stream of newcomers cannot make every request pay
        // for a walk over all the buckets.
        if (_buckets.size() >= MAX_TRACKED_CLIENTS && now - _last_sweep_ms >= 1000) _forget_idle(now);
        // Still full: a flood from very many addresses. Refusing newcomers keeps memory bounded
        // and spares the clients already known.
        if (_buckets.size() >= MAX_TRACKED_CLIENTS) return false;
        it = _buckets.emplace(std::move(key), Bucket{capacity, now}).first;
    }
    Bucket& b = it->second;
    const std::int64_t elapsed = std::clamp<std::int64_t>(now - b.at_ms, 0, _period_ms);  // the clock may step back
    b.units = std::min(capacity, b.units + elapsed * _per_period);
    b.at_ms = std::max(b.at_ms, now);
    if (b.units < _period_ms) return false;
    b.units -= _period_ms;
    return true;
}

void RateLimiter::refund(std::string_view address) {
    if (!enabled()) return;
    const std::string key = client_key(address);
    std::lock_guard lock(_mutex);
    const auto it = _buckets.find(key);
    if (it != _buckets.end())
        it->second.units = std::min(std::int64_t(_per_period) * _period_ms, it->second.units + _period_ms);
}

void RateLimiter::_forget_idle(std::int64_t now_ms) {
    // A bucket untouched for a period is full again: forgetting it changes nothing.
    std::erase_if(_buckets, [&](const auto& entry) { return now_ms - entry.second.at_ms >= _period_ms; });
    _last_sweep_ms = now_ms;
}

int RateLimiter::retry_after_seconds() const {
    if (!enabled()) return 0;
    const std::int64_t period_s = _period_ms / 1000;
    return static_cast<int>(std::max<std::int64_t>(1, (period_s + _per_period - 1) / _per_period));
}

}  // namespace tilvana
