#pragma once
// The last steps before a sound is written: mixing voices in, fades, DC and peak level.

#include <cstddef>
#include <vector>

#include "biquad.h"

namespace tilvana::sfx {

// Adds voice × gain to out from `start`; what falls past the end is dropped.
void add_at(std::vector<double>& out, const std::vector<double>& voice, std::size_t start, double gain = 1.0);

// Adds voice × gain to a loop from `start`, wrapping what runs past the end back to the start.
void add_wrapped(std::vector<double>& loop, const std::vector<double>& voice, std::size_t start,
                 double gain = 1.0);

// The loop through a filter as though it had always been playing: the filter runs over the loop
// twice and the second pass is kept, so its state at the end carries into the start.
std::vector<double> filtered_loop(const std::vector<double>& loop, Biquad filter);

// Rounds off the highest peaks (tanh with `drive` times the peak level): percussion keeps its
// punch but stands louder beside sustained music at the same peak. Memoryless, so a loop stays
// seamless.
void saturate(std::vector<double>& x, double drive);

// An effect: raised-cosine fades that reach exactly zero at both ends, no DC, peak at peak_dbfs.
void finish_effect(std::vector<double>& x, double sample_rate, double fade_in, double fade_out,
                   double peak_dbfs);

// A loop: no DC, peak at peak_dbfs. Both are plain offsets and gains, so the loop stays seamless.
void finish_loop(std::vector<double>& x, double peak_dbfs);

}  // namespace tilvana::sfx
