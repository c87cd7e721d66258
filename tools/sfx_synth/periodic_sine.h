#pragma once
// A sine that completes a whole number of cycles over a loop, so the loop's last sample flows
// into its first. It turns by complex rotation and re-anchors to the exact angle every few
// hundred samples: fast, and it cannot drift.

#include <cstdint>

namespace tilvana::sfx {

class PeriodicSine {
public:
    PeriodicSine(std::int64_t cycles, std::int64_t period, double phase);
    double next();

private:
    void anchor();

    std::int64_t _cycles;
    std::int64_t _period;
    std::int64_t _n = 0;
    double _phase;
    double _cos = 1.0, _sin = 0.0;
    double _step_cos, _step_sin;
};

}  // namespace tilvana::sfx
