#pragma once
// The bar grid both music layers share, so the energy layer can fade in over the calm one at
// any moment and stay in step: 6/8 with the dotted quarter at 90 BPM, 24 bars, 32 s.

#include <cmath>
#include <cstddef>

#include "sound.h"

namespace tilvana::sfx {

constexpr std::size_t EIGHTH = 4900;  // samples at MUSIC_RATE: a third of 2/3 s
constexpr std::size_t EIGHTHS_PER_BAR = 6;
constexpr std::size_t BARS = 24;
constexpr std::size_t LOOP_LENGTH = EIGHTH * EIGHTHS_PER_BAR * BARS;
static_assert(LOOP_LENGTH == 32 * MUSIC_RATE);

inline std::size_t eighths(double count) { return static_cast<std::size_t>(std::lround(count * EIGHTH)); }

inline std::size_t seconds(double s) { return static_cast<std::size_t>(std::lround(s * MUSIC_RATE)); }

}  // namespace tilvana::sfx
