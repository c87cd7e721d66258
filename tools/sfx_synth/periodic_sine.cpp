/*
 * Turns a cosine and sine pair by a fixed step per sample, and resets the pair from the integer
 * sample index so that rounding errors cannot build up.
 */
#include "periodic_sine.h"

#include <cmath>
#include <numbers>

namespace tilvana::sfx {

namespace {
constexpr std::int64_t ANCHOR_EVERY = 256;
}

PeriodicSine::PeriodicSine(std::int64_t cycles, std::int64_t period, double phase)
    : _cycles(cycles), _period(period), _phase(phase) {
    const double step =
        2.0 * std::numbers::pi * static_cast<double>(cycles % period) / static_cast<double>(period);
    _step_cos = std::cos(step);
    _step_sin = std::sin(step);
    anchor();
}

void PeriodicSine::anchor() {
    // The whole turns are dropped in integer arithmetic, which is exact: 3 cycles over 8 samples
    // at _n = 5 gives 15 % 8 = 7, so 7/8 of a turn.
    const double turn = static_cast<double>((_cycles * _n) % _period) / static_cast<double>(_period);
    const double angle = 2.0 * std::numbers::pi * turn + _phase;
    _cos = std::cos(angle);
    _sin = std::sin(angle);
}

double PeriodicSine::next() {
    const double value = _sin;
    const double c = _cos * _step_cos - _sin * _step_sin;
    _sin = _sin * _step_cos + _cos * _step_sin;
    _cos = c;
    // Index 0 is a multiple of ANCHOR_EVERY, so each pass of the loop starts from the exact phase.
    _n = _n + 1 == _period ? 0 : _n + 1;
    if (_n % ANCHOR_EVERY == 0) anchor();
    return value;
}

}  // namespace tilvana::sfx
