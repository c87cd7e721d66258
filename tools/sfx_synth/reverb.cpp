/*
 * Computes the room sound one sample at a time and lays it over a loop. Input goes through the
 * all-passes in series, then enters every delay line together with that line's share of the mixed
 * feedback. The damped line outputs serve twice: summed as the wet signal, and mixed as the next
 * feedback. All delay and filter state stays in the Reverb between calls, which is what lets a
 * second pass start in a full room.
 */
#include "reverb.h"

#include <cmath>

namespace tilvana::sfx {

namespace {

// Line lengths at 22.05 kHz (30..70 ms), mutually prime so their echoes never line up.
constexpr std::array<std::size_t, 8> LINE_LENGTHS = {677, 797, 911, 1039, 1163, 1297, 1409, 1543};
constexpr std::array<std::size_t, 2> DIFFUSER_LENGTHS = {113, 337};
constexpr double DIFFUSER_GAIN = 0.6;

std::size_t scaled(std::size_t length, double sample_rate) {
    return static_cast<std::size_t>(std::lround(length * sample_rate / 22050.0));
}

// In-place Hadamard transform of eight values, scaled to stay energy-preserving.
void hadamard(std::array<double, 8>& v) {
    for (std::size_t span = 1; span < 8; span *= 2)
        for (std::size_t i = 0; i < 8; i += 2 * span)
            for (std::size_t j = i; j < i + span; ++j) {
                const double a = v[j];
                const double b = v[j + span];
                v[j] = a + b;
                v[j + span] = a - b;
            }
    for (double& x : v) x *= 1.0 / std::sqrt(8.0);
}

}  // namespace

double Reverb::Allpass::process(double x) {
    const double delayed = buffer[head];
    const double v = x + DIFFUSER_GAIN * delayed;
    buffer[head] = v;
    head = head + 1 == buffer.size() ? 0 : head + 1;
    // The feed-forward gain mirrors the feedback gain with the opposite sign, so the echoes spread
    // in time while the level of each frequency stays the same.
    return delayed - DIFFUSER_GAIN * v;
}

Reverb::Reverb(double sample_rate, double t60, double damping) : _damping(damping) {
    for (std::size_t i = 0; i < _lines.size(); ++i) {
        const std::size_t len = scaled(LINE_LENGTHS[i], sample_rate);
        _lines[i].buffer.assign(len, 0.0);
        // Longer lines lose more per trip, so all of them decay at one rate, 60 dB in t60. For 677
        // samples at 22050 Hz and a t60 of 1.2 s the gain is about 0.84.
        _lines[i].gain = std::pow(10.0, -3.0 * static_cast<double>(len) / (t60 * sample_rate));
    }
    for (std::size_t i = 0; i < _diffusers.size(); ++i)
        _diffusers[i].buffer.assign(scaled(DIFFUSER_LENGTHS[i], sample_rate), 0.0);
}

double Reverb::process(double x) {
    double in = x;
    for (Allpass& d : _diffusers) in = d.process(in);

    std::array<double, 8> outs{};
    double wet = 0.0;
    // Every line is read before one is written, because each line's feedback depends on all eight
    // outputs.
    for (std::size_t i = 0; i < _lines.size(); ++i) {
        Line& l = _lines[i];
        l.lowpass = (1.0 - _damping) * l.buffer[l.head] + _damping * l.lowpass;
        outs[i] = l.lowpass;
        wet += (i % 2 == 0 ? 1.0 : -1.0) * l.lowpass;
    }
    hadamard(outs);
    for (std::size_t i = 0; i < _lines.size(); ++i) {
        Line& l = _lines[i];
        l.buffer[l.head] = in + l.gain * outs[i];
        l.head = l.head + 1 == l.buffer.size() ? 0 : l.head + 1;
    }
    return wet / std::sqrt(8.0);
}

std::vector<double> with_looped_reverb(const std::vector<double>& dry, double sample_rate, double t60,
                                       double damping, double wet) {
    Reverb room(sample_rate, t60, damping);
    for (double x : dry) room.process(x);  // the first pass only fills the room
    std::vector<double> out(dry.size());
    for (std::size_t i = 0; i < dry.size(); ++i) out[i] = dry[i] + wet * room.process(dry[i]);
    return out;
}

}  // namespace tilvana::sfx
