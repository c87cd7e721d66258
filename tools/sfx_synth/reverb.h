#pragma once
// A small room for the music: two diffusing all-passes into an eight-line feedback delay network
// mixed by a Hadamard matrix, with a low-pass in every line so the highs die first.

#include <array>
#include <cstddef>
#include <vector>

namespace tilvana::sfx {

class Reverb {
public:
    Reverb(double sample_rate, double t60, double damping);
    double process(double x);  // the wet signal only

private:
    struct Line {
        std::vector<double> buffer;
        std::size_t head = 0;
        double gain = 0.0;
        double lowpass = 0.0;
    };
    struct Allpass {
        std::vector<double> buffer;
        std::size_t head = 0;
        double process(double x);
    };

    std::array<Line, 8> _lines;
    std::array<Allpass, 2> _diffusers;
    double _damping;
};

// A loop with the room added as though it had always been playing: the reverb runs over the
// loop twice and keeps the second pass, so the tail of the loop's end sounds over its start and
// the last sample flows into the first.
std::vector<double> with_looped_reverb(const std::vector<double>& dry, double sample_rate, double t60,
                                       double damping, double wet);

}  // namespace tilvana::sfx
