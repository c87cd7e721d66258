#include "noise_burst.h"

#include <cmath>
#include <numbers>

#include "biquad.h"
#include "noise.h"

namespace tilvana::sfx {

void add_noise_burst(std::vector<double>& out, double sample_rate, std::size_t start, const NoiseBurst& b) {
    Noise noise(b.seed);
    Biquad band = Biquad::band_pass(sample_rate, b.centre_hz, b.q);
    const double decay_step = std::exp(-1.0 / (b.decay * sample_rate));
    const auto attack_len = static_cast<std::size_t>(b.attack * sample_rate);
    const auto life = static_cast<std::size_t>(9.2 * b.decay * sample_rate) + attack_len;

    double level = b.amp;
    for (std::size_t i = 0; i < life && start + i < out.size(); ++i) {
        double rise = 1.0;
        if (i < attack_len) rise = 0.5 - 0.5 * std::cos(std::numbers::pi * i / attack_len);
        // The filter runs on the raw noise and the envelope shapes its output, so the burst's
        // colour stays the same while it rises and dies.
        out[start + i] += level * rise * band.process(noise.next_bipolar());
        if (i >= attack_len) level *= decay_step;
    }
}

}  // namespace tilvana::sfx
