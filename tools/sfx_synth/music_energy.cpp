#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <string_view>
#include <vector>

#include "mastering.h"
#include "mode.h"
#include "music.h"
#include "music_grid.h"
#include "noise.h"
#include "noise_burst.h"
#include "pluck.h"
#include "reverb.h"
#include "shur.h"

namespace tilvana::sfx {

namespace {

constexpr double SR = MUSIC_RATE;
constexpr std::size_t SIXTEENTH = EIGHTH / 2;

// ---- The daf: a large frame drum with rings inside the frame.

// The rings: each stroke shakes them into a short rattle of metallic ticks.
void add_rings(std::vector<double>& x, double velocity, Noise& noise) {
    const int ticks = 3 + static_cast<int>(noise.next_u32() % 3);
    double when = 0.0;
    double amp = 0.5 * velocity;
    for (int i = 0; i < ticks; ++i) {
        const double centre = 5200.0 + 3300.0 * noise.next_unit();
        add_noise_burst(x, SR, seconds(when),
                        {centre, 6.0, amp, 0.0005, 0.006 + 0.006 * noise.next_unit(), noise.next_u32()});
        when += 0.008 + 0.012 * noise.next_unit();
        amp *= 0.62;
    }
}

// Ratios of an ideal circular membrane's first modes.
constexpr std::array<double, 6> SKIN_RATIOS = {1.0, 1.594, 2.136, 2.296, 2.653, 2.918};

// Struck near the centre: the skin booms, dropping slightly in pitch as the strike relaxes.
std::vector<double> dum(double velocity, Noise& noise) {
    constexpr std::array<double, 6> AMPS = {0.3, 0.32, 0.3, 0.25, 0.2, 0.15};
    constexpr std::array<double, 6> DECAYS = {0.14, 0.10, 0.08, 0.07, 0.055, 0.045};
    std::vector<double> x(seconds(0.7), 0.0);
    for (std::size_t i = 0; i < SKIN_RATIOS.size(); ++i)
        add_mode(x, SR, 0, {92.0 * SKIN_RATIOS[i], velocity * AMPS[i], DECAYS[i], 0.003, 1.12, 0.02});
    // The palm on the skin: the part of the boom a phone speaker actually plays.
    add_noise_burst(x, SR, 0, {520.0, 0.9, 3.0 * velocity, 0.001, 0.014, noise.next_u32()});
    add_mode(x, SR, 0, {255.0, 0.35 * velocity, 0.05, 0.002});  // the wooden frame
    add_rings(x, 0.6 * velocity, noise);
    return x;
}

// Struck at the rim with the fingers: a dry crack and the skin's high modes, rings rattling.
std::vector<double> tek(double velocity, Noise& noise) {
    std::vector<double> x(seconds(0.3), 0.0);
    add_noise_burst(x, SR, 0, {2300.0, 1.1, 2.2 * velocity, 0.0007, 0.016, noise.next_u32()});
    constexpr std::array<double, 3> RIM_HZ = {640.0, 1010.0, 1380.0};
    constexpr std::array<double, 3> RIM_AMPS = {0.3, 0.22, 0.15};
    constexpr std::array<double, 3> RIM_DECAYS = {0.03, 0.022, 0.015};
    for (std::size_t i = 0; i < RIM_HZ.size(); ++i)
        add_mode(x, SR, 0, {RIM_HZ[i], velocity * RIM_AMPS[i], RIM_DECAYS[i], 0.0008});
    add_rings(x, velocity, noise);
    return x;
}

// One bar of 6/8 in sixteenths: D the boom, T the rim, t a light rim ghost.
constexpr std::string_view GROOVE = "D..tT.D.T.Tt";
constexpr std::string_view ANSWER = "D.t.T.D.TtT.";  // the fourth bar of a phrase
constexpr std::string_view FILL = "D.TtTtD.TtTT";    // the end of eight bars
constexpr std::string_view TURN = "D.T.TtTtTTTT";    // the last bar, rolling back into the first

std::string_view bar_pattern(std::size_t bar) {
    if (bar + 1 == BARS) return TURN;
    if (bar % 8 == 7) return FILL;
    if (bar % 4 == 3) return ANSWER;
    return GROOVE;
}

double accent(std::size_t step, std::size_t bar) {
    if (step == 0) return 1.1;
    if (step == 6) return 1.0;
    // The closing roll grows towards the loop's start.
    if (bar + 1 == BARS) return 0.7 + 0.3 * static_cast<double>(step) / 11.0;
    return 0.88;
}

std::vector<double> drums(Noise& noise) {
    std::vector<double> loop(LOOP_LENGTH, 0.0);
    for (std::size_t bar = 0; bar < BARS; ++bar) {
        const std::string_view pattern = bar_pattern(bar);
        for (std::size_t step = 0; step < pattern.size(); ++step) {
            const char stroke = pattern[step];
            if (stroke == '.') continue;
            const double base = stroke == 'D' ? 1.0 : stroke == 'T' ? 0.85 : 0.35;
            const double velocity = base * accent(step, bar) * (1.0 + 0.05 * noise.next_bipolar());
            const auto shift = static_cast<long>(std::lround(0.002 * SR * noise.next_bipolar()));
            const auto onset = static_cast<long>((bar * EIGHTHS_PER_BAR * 2 + step) * SIXTEENTH) + shift;
            const std::size_t at = static_cast<std::size_t>((onset + static_cast<long>(LOOP_LENGTH)) %
                                                            static_cast<long>(LOOP_LENGTH));
            add_wrapped(loop, stroke == 'D' ? dum(velocity, noise) : tek(velocity, noise), at);
        }
    }
    return loop;
}

// ---- The bass pulse: a plucked low string on D2 and its fifth, rich in the harmonics a phone
// speaker can play, so the pitch is heard even where the fundamental is not.

std::vector<double> bass() {
    const double tonic = shur::TONIC_HZ / 4.0;  // D2
    const double fifth = tonic * 1.5;
    std::vector<double> loop(LOOP_LENGTH, 0.0);
    auto pluck = [&](double freq, double velocity, std::size_t at, std::uint32_t seed) {
        Pluck p;
        p.freq = freq;
        p.amp = velocity;
        p.t60 = 1.0;
        p.brightness = 0.45;
        p.position = 0.2;
        p.excitation_hz = 2000.0;
        p.attack = 0.006;
        p.release = 0.06;
        p.seed = seed;
        add_wrapped(loop, render_pluck(SR, p, eighths(2.5) + seconds(p.release)), at);
    };
    for (std::size_t bar = 0; bar < BARS; ++bar) {
        // While the melody climbs around G and B-flat the pulse leans on the fifth.
        const bool lean = bar >= 8 && bar < 16;
        const std::size_t start = bar * EIGHTHS_PER_BAR * EIGHTH;
        const auto seed = static_cast<std::uint32_t>(1000 + 2 * bar);
        pluck(lean ? fifth : tonic, 1.0, start, seed);
        pluck(lean ? tonic : fifth, 0.8, start + eighths(3), seed + 1);
    }
    // Thin out the fundamentals: a small speaker only blurs them, and the harmonics carry the pitch.
    return filtered_loop(loop, Biquad::high_pass(SR, 130.0, 0.7));
}

}  // namespace

Sound render_music_energy() {
    constexpr double BASS_GAIN = 0.8;
    Noise noise(0xdaf);
    std::vector<double> loop = filtered_loop(drums(noise), Biquad::high_pass(SR, 70.0, 0.7));
    const std::vector<double> pulse = bass();
    for (std::size_t i = 0; i < loop.size(); ++i) loop[i] += BASS_GAIN * pulse[i];
    loop = with_looped_reverb(loop, SR, 1.2, 0.45, 0.15);
    saturate(loop, 1.6);
    finish_loop(loop, -3.0);
    return {"music_energy", MUSIC_RATE, std::move(loop)};
}

}  // namespace tilvana::sfx
