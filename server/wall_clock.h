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

}  // namespace tilvana
