// The plucked string must sound at the frequency asked for: the mode's koron second is a pitch of
// its own, and a string that rounded to whole samples of delay, or drifted by the loop filter's
// delay, would pull it a good part of a quarter-tone off.
#include <cmath>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "tools/sfx_synth/pluck.h"
#include "tools/sfx_synth/shur.h"

namespace tilvana::sfx {
namespace {

double cents(double ratio) { return 1200.0 * std::log2(ratio); }

// Power of the Hann-windowed segment at `hz`.
double power_at(const std::vector<double>& x, double rate, double hz) {
    double re = 0.0, im = 0.0;
    const double step = 2.0 * std::numbers::pi * hz / rate;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                                   static_cast<double>(x.size() - 1));
        re += window * x[i] * std::cos(step * static_cast<double>(i));
        im -= window * x[i] * std::sin(step * static_cast<double>(i));
    }
    return re * re + im * im;
}

// The fundamental's frequency, searched within 40 cents of `guess` once the pluck's noise
// has died away.
double measured_hz(double rate, const Pluck& p) {
    const std::vector<double> sound = render_pluck(rate, p, static_cast<std::size_t>(1.0 * rate));
    const std::vector<double> steady(sound.begin() + static_cast<long>(0.25 * rate),
                                     sound.begin() + static_cast<long>(0.85 * rate));
    double best = -40.0;
    for (double c = -40.0; c <= 40.0; c += 1.0)
        if (power_at(steady, rate, p.freq * std::exp2(c / 1200.0)) >
            power_at(steady, rate, p.freq * std::exp2(best / 1200.0)))
            best = c;
    double lo = best - 1.0, hi = best + 1.0;  // golden-section search on the peak
    const double g = (std::sqrt(5.0) - 1.0) / 2.0;
    for (int i = 0; i < 40; ++i) {
        const double a = hi - g * (hi - lo), b = lo + g * (hi - lo);
        if (power_at(steady, rate, p.freq * std::exp2(a / 1200.0)) >
            power_at(steady, rate, p.freq * std::exp2(b / 1200.0)))
            hi = b;
        else
            lo = a;
    }
    return p.freq * std::exp2((lo + hi) / 2400.0);
}

Pluck string_at(double hz, double brightness) {
    Pluck p;
    p.freq = hz;
    p.t60 = 3.0;
    p.brightness = brightness;
    return p;
}

TEST(PluckTuning, SoundsAtTheAskedFrequency) {
    struct Case {
        double rate;
        double hz;
        double brightness;
    };
    const Case cases[] = {
        {22050.0, shur::TONIC_HZ / 4.0, 0.45},  // the bass pulse's D2
        {22050.0, shur::degree_hz(0), 0.5},     // the melody's D4
        {22050.0, shur::degree_hz(1), 0.5},     // E-koron
        {22050.0, shur::degree_hz(11), 0.5},    // A5, where a sample is a large part of the period
        {44100.0, shur::degree_hz(4), 0.15},    // a mellow A4 at the effects' rate
        {44100.0, shur::degree_hz(1), 0.0},     // the dullest loop filter, the most delay to allow for
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        EXPECT_NEAR(cents(measured_hz(c.rate, string_at(c.hz, c.brightness)) / c.hz), 0.0, 1.0);
    }
}

TEST(PluckTuning, KoronSecondSitsAQuarterToneBelowTheWholeTone) {
    const double tonic = measured_hz(22050.0, string_at(shur::degree_hz(0), 0.5));
    const double koron = measured_hz(22050.0, string_at(shur::degree_hz(1), 0.5));
    EXPECT_NEAR(cents(koron / tonic), 150.0, 1.0);
}

TEST(ShurMode, DegreesRepeatByOctaves) {
    EXPECT_DOUBLE_EQ(shur::degree_hz(0), shur::TONIC_HZ);
    EXPECT_NEAR(shur::degree_hz(7) / shur::degree_hz(0), 2.0, 1e-12);
    EXPECT_NEAR(shur::degree_hz(8) / shur::degree_hz(1), 2.0, 1e-12);
    EXPECT_NEAR(cents(shur::degree_hz(0) / shur::degree_hz(-1)), 1200.0 - 996.09, 0.01);  // C below D
    EXPECT_NEAR(cents(shur::degree_hz(4) / shur::degree_hz(0)), 701.955, 0.01);           // a pure fifth
}

}  // namespace
}  // namespace tilvana::sfx
