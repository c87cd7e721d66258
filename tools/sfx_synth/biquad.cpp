/*
 * Turns a frequency and a q into five normalised coefficients, then filters one sample per call.
 * The factories share the angle terms, and the constructor divides by a0 so that process never has
 * to. Two state values carry over between calls, so samples must arrive in order and separate
 * signals need separate objects.
 */
#include "biquad.h"

#include <cmath>
#include <numbers>

namespace tilvana::sfx {

namespace {

struct Angle {
    double cos_w;
    double alpha;
};

Angle angle_of(double sample_rate, double hz, double q) {
    const double w = 2.0 * std::numbers::pi * hz / sample_rate;
    return {std::cos(w), std::sin(w) / (2.0 * q)};
}

}  // namespace

Biquad::Biquad(double b0, double b1, double b2, double a0, double a1, double a2)
    : _b0(b0 / a0), _b1(b1 / a0), _b2(b2 / a0), _a1(a1 / a0), _a2(a2 / a0) {}

Biquad Biquad::low_pass(double sample_rate, double hz, double q) {
    const Angle a = angle_of(sample_rate, hz, q);
    const double b = (1.0 - a.cos_w) / 2.0;
    return {b, 2.0 * b, b, 1.0 + a.alpha, -2.0 * a.cos_w, 1.0 - a.alpha};
}

Biquad Biquad::high_pass(double sample_rate, double hz, double q) {
    const Angle a = angle_of(sample_rate, hz, q);
    const double b = (1.0 + a.cos_w) / 2.0;
    return {b, -2.0 * b, b, 1.0 + a.alpha, -2.0 * a.cos_w, 1.0 - a.alpha};
}

Biquad Biquad::band_pass(double sample_rate, double hz, double q) {
    const Angle a = angle_of(sample_rate, hz, q);
    return {a.alpha, 0.0, -a.alpha, 1.0 + a.alpha, -2.0 * a.cos_w, 1.0 - a.alpha};
}

double Biquad::process(double x) {
    const double y = _b0 * x + _z1;
    // Needs _z2 from the previous sample, so it must run before _z2 is overwritten.
    _z1 = _b1 * x - _a1 * y + _z2;
    _z2 = _b2 * x - _a2 * y;
    return y;
}

}  // namespace tilvana::sfx
