#pragma once
// The noise source of every burst, pluck and humanised timing: Marsaglia's xorshift32
// (shifts 13, 17, 5). Integer arithmetic only, so a seed gives the same sounds with every
// compiler and standard library.

#include <cstdint>

namespace tilvana::sfx {

class Noise {
public:
    explicit Noise(std::uint32_t seed) : _state(seed != 0 ? seed : 0x9e3779b9u) {}

    std::uint32_t next_u32() {
        _state ^= _state << 13;
        _state ^= _state >> 17;
        _state ^= _state << 5;
        return _state;
    }
    // The top 24 bits, exact in a double.
    double next_unit() { return static_cast<double>(next_u32() >> 8) / 16777216.0; }  // [0, 1)
    double next_bipolar() { return 2.0 * next_unit() - 1.0; }                         // [-1, 1)

private:
    std::uint32_t _state;
};

}  // namespace tilvana::sfx
