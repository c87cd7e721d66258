#pragma once
// The shared seeded generator behind every date-seeded choice of the game (the daily board,
// the day's missions, the daily fal) and the board's own rolls.
//
// Algorithm: PCG32, the "XSH RR" 64/32 variant of M. E. O'Neill's PCG family
// (pcg_setseq_64_xsh_rr_32), seeded the way pcg32_srandom_r does with the seed as `initstate`
// and the fixed stream selector TILVANA_STREAM as `initseq`. It is pure 64-bit integer
// arithmetic, so it gives the same sequence with every compiler, optimisation level and
// processor.
//
// Derived draws, each taking exactly one 32-bit output:
// - next_u32: the output itself.
// - next_real: output / 2^32, a real in [0, 1) that is exact in a double.
// - weighted_index: the weights (32-bit floats, as the game's rules state them) are converted
//   exactly to fixed-point integers (every float of the range used is an integer multiple of
//   2^-WEIGHT_FRACTION_BITS), summed as integers; the pick is floor(output * total / 2^32),
//   and the index is the first whose running sum exceeds the pick. No floating-point arithmetic
//   takes part, so the result cannot depend on fused multiply-add or excess precision.
//
// These choices are a promise to players: the daily board of a date must never change. Golden
// vectors in tests/core/random_test.cpp pin them; never change this file's arithmetic.

#include <cstdint>
#include <span>

namespace tilvana {

class Rng {
public:
    static constexpr std::uint64_t TILVANA_STREAM = 0x7469'6c76'616eULL;  // "tilvan"
    static constexpr int WEIGHT_FRACTION_BITS = 40;

    Rng();                                   // seeded from entropy
    explicit Rng(std::uint64_t seed);
    Rng(std::uint64_t seed, std::uint64_t stream);  // any PCG32 stream; the game uses TILVANA_STREAM

    void seed(std::uint64_t seed, std::uint64_t stream = TILVANA_STREAM);
    void seed_from_entropy();

    std::uint32_t next_u32();
    double next_real();                      // in [0, 1)
    // Index i with chance weights[i] / sum(weights). Weights must be finite and >= 0, at least
    // one of them above 0; an empty or all-zero list gives index 0.
    std::size_t weighted_index(std::span<const float> weights);

private:
    std::uint64_t _state = 0;
    std::uint64_t _inc = 0;
};

// Fixed-point value of a weight, exact for every float in [2^-40, 2^23].
std::uint64_t weight_to_fixed(float w);

}  // namespace tilvana
