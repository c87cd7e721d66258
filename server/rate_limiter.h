#pragma once
// Requests per period (a minute unless told otherwise) per client address, as a token bucket: a
// client may burst up to a period's allowance at once and then goes on at the steady rate. IPv6 clients are counted per /64, the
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

    static constexpr std::int64_t MINUTE_MS = 60'000;
    static constexpr std::int64_t HOUR_MS = 3'600'000;

    // per_period 0 lets everything through.
    RateLimiter(int per_period, const WallClock& clock, std::int64_t period_ms = MINUTE_MS)
        : _per_period(per_period), _period_ms(period_ms), _clock(clock) {}

    bool enabled() const { return _per_period > 0; }
    // Takes one token from the client's bucket; false when it has none left.
    bool allow(std::string_view address);
    // Gives back the token an allowed request took, when what it asked for did not happen.
    void refund(std::string_view address);
    // How long a refused client should wait for its next token.
    int retry_after_seconds() const;

    static std::string client_key(std::string_view address);

private:
    // A token is period_ms units, so a period's refill of per_period tokens is exactly
    // per_period units a millisecond and no rounding creeps in.
    struct Bucket {
        std::int64_t units = 0;
        std::int64_t at_ms = 0;
    };
    void _forget_idle(std::int64_t now_ms);

    const int _per_period;
    const std::int64_t _period_ms;
    const WallClock& _clock;
    std::mutex _mutex;
    std::unordered_map<std::string, Bucket> _buckets;
    std::int64_t _last_sweep_ms = 0;
};

}  // namespace tilvana
