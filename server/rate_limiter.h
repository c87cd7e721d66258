#pragma once
// Requests per minute per client address, as a token bucket: a client may burst up to a minute's
// allowance at once and then goes on at the steady rate. IPv6 clients are counted per /64, the
// block one subscriber usually gets, so rotating addresses inside it buys nothing.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "server/wall_clock.h"

namespace tilvana {

class RateLimiter {
public:
    static constexpr std::size_t MAX_TRACKED_CLIENTS = 100'000;

    // per_minute 0 lets everything through.
    RateLimiter(int per_minute, const WallClock& clock) : _per_minute(per_minute), _clock(clock) {}

    bool enabled() const { return _per_minute > 0; }
    // Takes one token from the client's bucket; false when it has none left.
    bool allow(std::string_view address);
    // How long a refused client should wait for its next token.
    int retry_after_seconds() const;

    static std::string client_key(std::string_view address);

private:
    // Tokens are counted in sixty-thousandths, so a minute's refill of per_minute tokens is
    // exactly per_minute units a millisecond and no rounding creeps in.
    struct Bucket {
        std::int64_t units = 0;
        std::int64_t at_ms = 0;
    };
    void _forget_idle(std::int64_t now_ms);

    const int _per_minute;
    const WallClock& _clock;
    std::mutex _mutex;
    std::unordered_map<std::string, Bucket> _buckets;
    std::int64_t _last_sweep_ms = 0;
};

}  // namespace tilvana
