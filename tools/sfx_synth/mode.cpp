/*
 * Adds one gliding, decaying sine to what the buffer already holds. Phase is accumulated rather
 * than computed from elapsed time, so the wave stays continuous while its frequency glides.
 */
#include "mode.h"

#include <cmath>
#include <numbers>

namespace tilvana::sfx {

void add_mode(std::vector<double>& out, double sample_rate, std::size_t start, const Mode& m) {
    constexpr double TWO_PI = 2.0 * std::numbers::pi;
    const double dt = 1.0 / sample_rate;
    const double decay_step = std::exp(-dt / m.decay);
    const double glide_step = m.glide_time > 0.0 ? std::exp(-dt / m.glide_time) : 0.0;
    const auto attack_len = static_cast<std::size_t>(m.attack * sample_rate);
    // After 11.5 time constants the level is exp(-11.5), about 0.00001 of amp, so the cut leaves
    // almost no step.
    const auto life = static_cast<std::size_t>(11.5 * m.decay * sample_rate) + attack_len;

    double phase = 0.0;
    double level = m.amp;
    double glide = m.glide_from - 1.0;  // remaining frequency offset, as a ratio
    for (std::size_t i = 0; i < life && start + i < out.size(); ++i) {
        double rise = 1.0;
        if (i < attack_len) rise = 0.5 - 0.5 * std::cos(std::numbers::pi * i / attack_len);
        out[start + i] += level * rise * std::sin(phase);
        phase += TWO_PI * m.freq * (1.0 + glide) * dt;
        // One subtraction is enough while the frequency stays below the sample rate.
        if (phase >= TWO_PI) phase -= TWO_PI;
        level *= decay_step;
        glide *= glide_step;
    }
}

}  // namespace tilvana::sfx
