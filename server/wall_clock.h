#pragma once
// The server's notion of "now": Unix time in milliseconds. Handlers, the day boundary of the
// daily board and the rate limiter all read it through this interface so tests can move it.

#include <chrono>
#include <cstdint>

namespace tilvana {

class WallClock {
public:
    virtual ~WallClock() = default;
    virtual std::int64_t unix_ms() const = 0;
};

class SystemWallClock final : public WallClock {
public:
    std::int64_t unix_ms() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
};

// A clock that stands still: the server's --fixed-time, so tests on both sides of the wire can
// agree on the day.
class FixedWallClock final : public WallClock {
public:
    explicit FixedWallClock(std::int64_t unix_ms) : _ms(unix_ms) {}
    std::int64_t unix_ms() const override { return _ms; }

private:
    const std::int64_t _ms;
};

}  // namespace tilvana
