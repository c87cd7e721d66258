#include "pluck.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "biquad.h"
#include "noise.h"

namespace tilvana::sfx {

namespace {

// Weight of the previous sample in the two-tap loop filter: 0.5 is the classic (dullest)
// average, smaller keeps more of the upper harmonics.
double loop_filter_tap(const Pluck& p) { return 0.5 - 0.45 * std::clamp(p.brightness, 0.0, 1.0); }

double filter_phase_delay(double tap, double w) {
    return std::atan2(tap * std::sin(w), (1.0 - tap) + tap * std::cos(w)) / w;
}

double filter_gain(double tap, double w) {
    return std::sqrt((1.0 - tap) * (1.0 - tap) + tap * tap + 2.0 * tap * (1.0 - tap) * std::cos(w));
}

// Phase delay of (a + z^-1) / (1 + a z^-1) at w.
double allpass_phase_delay(double a, double w) {
    const double num = std::atan2(-std::sin(w), a + std::cos(w));
    const double den = std::atan2(-a * std::sin(w), 1.0 + a * std::cos(w));
    return -(num - den) / w;
}

// Coefficient whose phase delay at w is `delay` (0.5..1.5 samples). The delay falls as the
// coefficient rises, so bisection finds it.
double solve_allpass(double delay, double w) {
    double lo = -0.6;
    double hi = 0.6;
    for (int i = 0; i < 60; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (allpass_phase_delay(mid, w) > delay)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

struct Tuning {
    std::size_t line = 2;  // whole samples of the delay line
    double tap = 0.5;
    double allpass = 0.0;
    double loss = 1.0;  // per-period gain that gives the asked t60
};

Tuning tune(double sample_rate, const Pluck& p) {
    const double w = 2.0 * std::numbers::pi * p.freq / sample_rate;
    const double period = sample_rate / p.freq;
    Tuning t;
    t.tap = loop_filter_tap(p);
    const double rest = period - filter_phase_delay(t.tap, w);
    t.line = static_cast<std::size_t>(std::max(2.0, std::floor(rest - 0.5)));
    t.allpass = solve_allpass(rest - static_cast<double>(t.line), w);
    const double per_period = std::pow(10.0, -3.0 / (p.freq * p.t60));
    t.loss = std::min(0.99999, per_period / filter_gain(t.tap, w));
    return t;
}

// One period of noise, low-passed (the plectrum's softness), with a comb for the plucking point,
// tapered ends and no DC: a string loop keeps DC almost for ever.
std::vector<double> excitation(double sample_rate, const Pluck& p, std::size_t line) {
    Noise noise(p.seed);
    Biquad soften = Biquad::low_pass(sample_rate, std::min(p.excitation_hz, 0.45 * sample_rate), 0.707);
    std::vector<double> e(line);
    for (double& x : e) x = soften.process(noise.next_bipolar());
    const auto offset = static_cast<std::size_t>(std::lround(std::clamp(p.position, 0.0, 0.5) * line));
    std::vector<double> combed(line);
    for (std::size_t i = 0; i < line; ++i)
        combed[i] = e[i] - (i >= offset && offset > 0 ? e[i - offset] : 0.0);
    // Taper both ends: the line holds one period, and a jump from its last sample to its first
    // would ring on as a buzz of high harmonics.
    const std::size_t taper = std::max<std::size_t>(1, line / 6);
    for (std::size_t i = 0; i < taper; ++i) {
        const double s =
            std::sin(0.5 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(taper));
        combed[i] *= s * s;
        combed[line - 1 - i] *= s * s;
    }
    double mean = 0.0;
    for (double x : combed) mean += x;
    mean /= static_cast<double>(line);
    double peak = 0.0;
    for (double& x : combed) {
        x -= mean;
        peak = std::max(peak, std::abs(x));
    }
    if (peak > 0.0)
        for (double& x : combed) x *= p.amp / peak;
    return combed;
}

void shape_ends(std::vector<double>& out, double sample_rate, const Pluck& p) {
    const std::size_t n = out.size();
    const auto attack = std::min(n, static_cast<std::size_t>(p.attack * sample_rate));
    for (std::size_t i = 0; i < attack; ++i) {
        const double s = std::sin(0.5 * std::numbers::pi * i / attack);
        out[i] *= s * s;
    }
    const auto release = std::min(n, static_cast<std::size_t>(p.release * sample_rate));
    for (std::size_t i = 0; i < release; ++i) {
        const double c = std::cos(0.5 * std::numbers::pi * (i + 1) / release);
        out[n - release + i] *= c * c;
    }
}

}  // namespace

std::vector<double> render_pluck(double sample_rate, const Pluck& p, std::size_t length) {
    const Tuning t = tune(sample_rate, p);
    const std::vector<double> exc = excitation(sample_rate, p, t.line);
    std::vector<double> line(t.line, 0.0);
    std::vector<double> out(length);
    std::size_t head = 0;
    double prev = 0.0, filtered_prev = 0.0, allpassed_prev = 0.0;
    for (std::size_t n = 0; n < length; ++n) {
        const double v = line[head];
        const double filtered = (1.0 - t.tap) * v + t.tap * prev;
        prev = v;
        const double allpassed = t.allpass * filtered + filtered_prev - t.allpass * allpassed_prev;
        filtered_prev = filtered;
        allpassed_prev = allpassed;
        const double w = t.loss * allpassed + (n < exc.size() ? exc[n] : 0.0);
        line[head] = w;
        head = head + 1 == t.line ? 0 : head + 1;
        out[n] = w;
    }
    shape_ends(out, sample_rate, p);
    return out;
}

}  // namespace tilvana::sfx
