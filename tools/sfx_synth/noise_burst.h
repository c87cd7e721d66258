#pragma once
// A short burst of band-passed noise: the contact of a tile, the grit of a crack, a drum's slap
// and the rings of a daf.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tilvana::sfx {

struct NoiseBurst {
    double centre_hz = 2000.0;
    double q = 1.0;
    double amp = 1.0;
    double attack = 0.001;  // seconds of raised-cosine rise
    double decay = 0.01;    // seconds for the envelope to fall by 1/e
    std::uint32_t seed = 1;
};

// Adds the burst to out from sample `start` until it has died away (-80 dB) or out ends.
void add_noise_burst(std::vector<double>& out, double sample_rate, std::size_t start, const NoiseBurst& b);

}  // namespace tilvana::sfx
