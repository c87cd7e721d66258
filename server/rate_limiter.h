#pragma once
// Requests per period (a minute unless told otherwise) per client address, as a token bucket: a
// client may burst up to a period's allowance at once and then goes on at the steady rate. IPv6
// clients are counted per /64, the block one subscriber usually gets, so rotating addresses inside
// it buys nothing. The table of clients is bounded: a full one forgets whoever was seen least
// recently, so a flood from many addresses can never lock a newcomer out.

#include <cstdint>
#include <list>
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
    RateLimiter(int per_period, const WallClock& clock, std::int64_t period_ms = MINUTE_MS,
                std::size_t max_tracked = MAX_TRACKED_CLIENTS)
        : _per_period(per_period), _period_ms(period_ms), _max_tracked(max_tracked), _clock(clock) {}

    bool enabled() const { return _per_period > 0; }
    // Takes one token from the client's bucket; false when it has none left. A client not seen
    // before starts with a full bucket; when the table is full, the client seen least recently is
    // forgotten to make room (it starts afresh if it comes back).
    bool allow(std::string_view address);
    // Whether the client has a token left, taking none.
    bool would_allow(std::string_view address);
    // Takes `tokens` more from a known client's bucket for work beyond an ordinary request; the
    // bucket may go into debt, down to one period's allowance below empty, which the client then
    // waits off like any other spent token.
    void charge(std::string_view address, std::int64_t tokens);
    // Gives back the token an allowed request took, when what it asked for did not happen.
    void refund(std::string_view address);
    // How long a refused client should wait for its next token.
    int retry_after_seconds() const;
    std::size_t tracked() const;

    static std::string client_key(std::string_view address);

private:
    // A token is period_ms units, so a period's refill of per_period tokens is exactly
    // per_period units a millisecond and no rounding creeps in.
    struct Bucket {
        std::int64_t units = 0;
        std::int64_t at_ms = 0;  // when it was last seen
    };
    using Recent = std::list<std::pair<std::string, Bucket>>;  // most recently seen first
    // The client's bucket refilled to now and moved to the front, created when missing.
    Bucket& _bucket(std::string key, std::int64_t now_ms);
    void _forget_idle(std::int64_t now_ms);

    const int _per_period;
    const std::int64_t _period_ms;
    const std::size_t _max_tracked;
    const WallClock& _clock;
    mutable std::mutex _mutex;
    Recent _recent;
    std::unordered_map<std::string_view, Recent::iterator> _buckets;  // keys point into _recent
};

}  // namespace tilvana
