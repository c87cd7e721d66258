#pragma once
// One decaying sine partial: the building block of knocks, bells, chimes and drum skins. Struck
// objects ring as a handful of these (modal synthesis); their frequency ratios give the material.

#include <cstddef>
#include <vector>

namespace tilvana::sfx {

struct Mode {
    double freq = 440.0;  // Hz, once any glide has settled
    double amp = 1.0;
    double decay = 0.1;       // seconds for the amplitude to fall by 1/e
    double attack = 0.002;    // seconds of raised-cosine rise: no partial starts with a step
    double glide_from = 1.0;  // starting frequency as a ratio of freq
    double glide_time = 0.0;  // seconds (time constant) of the approach to freq
};

// Adds the partial to out from sample `start` until it has died away (-100 dB) or out ends.
void add_mode(std::vector<double>& out, double sample_rate, std::size_t start, const Mode& m);

}  // namespace tilvana::sfx
