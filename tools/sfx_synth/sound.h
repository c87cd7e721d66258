#pragma once
// A finished mono sound, samples in -1..1, ready to be written as 16-bit PCM.

#include <string>
#include <vector>

namespace tilvana::sfx {

// Effects keep their sparkle at 44.1 kHz; the long music loops use 22.05 kHz to stay small.
constexpr int EFFECT_RATE = 44100;
constexpr int MUSIC_RATE = 22050;

struct Sound {
    std::string name;
    int sample_rate = 0;
    std::vector<double> samples;
};

}  // namespace tilvana::sfx
