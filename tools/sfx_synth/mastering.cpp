/*
 * Mixes voices into buffers and finishes them as effects or loops, working in place except for
 * filtered_loop, which returns a new buffer. Effects are faded, freed of DC and then normalised;
 * loops get no fades, which would break the seam. Setting the level comes last in both, because
 * removing the offset moves the peak.
 */
#include "mastering.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tilvana::sfx {

namespace {

void normalise(std::vector<double>& x, double peak_dbfs) {
    double peak = 0.0;
    for (double v : x) peak = std::max(peak, std::abs(v));
    if (peak == 0.0) return;
    // A target of -6 dBFS is about 0.501, so a peak of 2.0 gets a gain of about 0.25.
    const double gain = std::pow(10.0, peak_dbfs / 20.0) / peak;
    for (double& v : x) v *= gain;
}

// 0 at both ends, 1 between the fades.
std::vector<double> fade_envelope(std::size_t n, std::size_t fade_in, std::size_t fade_out) {
    std::vector<double> env(n, 1.0);
    // Clamped so that n - 1 - i cannot wrap below zero; in a short sound the two fades may
    // overlap, and then they multiply.
    fade_in = std::min(fade_in, n);
    fade_out = std::min(fade_out, n);
    for (std::size_t i = 0; i < fade_in; ++i) {
        const double s = std::sin(0.5 * std::numbers::pi * i / fade_in);
        env[i] *= s * s;
    }
    for (std::size_t i = 0; i < fade_out; ++i) {
        const double s = std::sin(0.5 * std::numbers::pi * i / fade_out);
        env[n - 1 - i] *= s * s;
    }
    return env;
}

}  // namespace

void add_at(std::vector<double>& out, const std::vector<double>& voice, std::size_t start, double gain) {
    for (std::size_t i = 0; i < voice.size() && start + i < out.size(); ++i)
        out[start + i] += gain * voice[i];
}

void add_wrapped(std::vector<double>& loop, const std::vector<double>& voice, std::size_t start,
                 double gain) {
    if (loop.empty()) return;
    // A voice longer than the loop goes round more than once and sums onto itself.
    std::size_t at = start % loop.size();
    for (double v : voice) {
        loop[at] += gain * v;
        at = at + 1 == loop.size() ? 0 : at + 1;
    }
}

std::vector<double> filtered_loop(const std::vector<double>& loop, Biquad filter) {
    // This pass only settles the filter state and its output is dropped; filter is a copy, so the
    // caller's state is untouched.
    for (double x : loop) filter.process(x);
    std::vector<double> out(loop.size());
    for (std::size_t i = 0; i < loop.size(); ++i) out[i] = filter.process(loop[i]);
    return out;
}

void saturate(std::vector<double>& x, double drive) {
    double peak = 0.0;
    for (double v : x) peak = std::max(peak, std::abs(v));
    if (peak == 0.0) return;
    // Dividing by the peak makes the result independent of input level: with drive 2 the peak
    // comes out at tanh(2), about 0.96.
    for (double& v : x) v = std::tanh(drive * v / peak);
}

void finish_effect(std::vector<double>& x, double sample_rate, double fade_in, double fade_out,
                   double peak_dbfs) {
    const std::vector<double> env = fade_envelope(x.size(), static_cast<std::size_t>(fade_in * sample_rate),
                                                  static_cast<std::size_t>(fade_out * sample_rate));
    double sum = 0.0;
    double weight = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        x[i] *= env[i];
        sum += x[i];
        weight += env[i];
    }
    // The offset is taken out in the shape of the envelope, so the ends stay exactly at zero.
    const double offset = weight > 0.0 ? sum / weight : 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) x[i] -= offset * env[i];
    normalise(x, peak_dbfs);
}

void finish_loop(std::vector<double>& x, double peak_dbfs) {
    if (x.empty()) return;
    double mean = 0.0;
    for (double v : x) mean += v;
    mean /= static_cast<double>(x.size());
    for (double& v : x) v -= mean;
    normalise(x, peak_dbfs);
}

}  // namespace tilvana::sfx
