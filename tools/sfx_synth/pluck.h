#pragma once
// A plucked string (Karplus-Strong), the voice of the setar-like melody and the game-over phrase.
//
// The loop is a delay line, a two-tap low-pass (how fast the upper harmonics die) and a
// first-order all-pass that supplies the fraction of a sample the pitch needs. The all-pass is
// solved for the exact phase delay at the fundamental, so a note sounds at the frequency asked
// for, to a fraction of a cent: the mode's koron degree must not drift towards a tempered one.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tilvana::sfx {

struct Pluck {
    double freq = 440.0;
    double amp = 1.0;
    double t60 = 2.0;             // seconds for the fundamental to fall by 60 dB
    double brightness = 0.5;      // 0 mellow .. 1 bright: how long the upper harmonics ring
    double position = 0.2;        // plucking point along the string, 0..0.5
    double excitation_hz = 4000;  // low-pass on the plectrum's noise: lower is softer
    double attack = 0.003;        // seconds of raised-cosine rise
    double release = 0.1;         // seconds of fade at the end of the rendered length
    std::uint32_t seed = 1;
};

// `length` samples of the string; the last `release` seconds fade to zero (a finger damping it).
std::vector<double> render_pluck(double sample_rate, const Pluck& p, std::size_t length);

}  // namespace tilvana::sfx
