#include "core/random.h"

#include <cmath>
#include <random>

namespace tilvana {

namespace {
constexpr std::uint64_t PCG_MULT = 6364136223846793005ULL;
// GCC and Clang both provide a 128-bit integer; the product draw * total needs 76 bits.
__extension__ typedef unsigned __int128 u128;
}  // namespace

Rng::Rng() { seed_from_entropy(); }

Rng::Rng(std::uint64_t s) { seed(s); }

Rng::Rng(std::uint64_t s, std::uint64_t stream) { seed(s, stream); }

void Rng::seed(std::uint64_t s, std::uint64_t stream) {
    // pcg32_srandom_r(initstate = s, initseq = stream)
    _state = 0;
    _inc = (stream << 1u) | 1u;
    next_u32();
    _state += s;
    next_u32();
}

void Rng::seed_from_entropy() {
    std::random_device rd;
    const std::uint64_t hi = rd();
    const std::uint64_t lo = rd();
    seed((hi << 32) | lo);
}

std::uint32_t Rng::next_u32() {
    const std::uint64_t old = _state;
    _state = old * PCG_MULT + _inc;
    const auto xorshifted = static_cast<std::uint32_t>(((old >> 18u) ^ old) >> 27u);
    const auto rot = static_cast<std::uint32_t>(old >> 59u);
    return (xorshifted >> rot) | (xorshifted << ((32u - rot) & 31u));
}

double Rng::next_real() { return static_cast<double>(next_u32()) * 0x1p-32; }

std::uint64_t weight_to_fixed(float w) {
    if (!(w > 0.0f) || !std::isfinite(w)) return 0;
    // ldexp on a double holding the float is exact: the float has 24 significant bits.
    const double scaled = std::ldexp(static_cast<double>(w), Rng::WEIGHT_FRACTION_BITS);
    if (scaled >= 0x1p63) return std::uint64_t{1} << 63;
    return static_cast<std::uint64_t>(scaled);
}

std::size_t Rng::weighted_index(std::span<const float> weights) {
    const std::uint32_t draw = next_u32();
    u128 total = 0;
    for (float w : weights) total += weight_to_fixed(w);
    if (total == 0) return 0;
    const u128 pick = (static_cast<u128>(draw) * total) >> 32;
    u128 running = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        running += weight_to_fixed(weights[i]);
        if (pick < running) return i;
    }
    return weights.size() - 1;  // unreachable: pick < total
}

}  // namespace tilvana
