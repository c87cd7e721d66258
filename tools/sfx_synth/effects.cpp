#include "effects.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <utility>

#include "mastering.h"
#include "mode.h"
#include "noise.h"
#include "noise_burst.h"
#include "pluck.h"
#include "shur.h"

namespace tilvana::sfx {

namespace {

constexpr double SR = EFFECT_RATE;
// Loud enough for a phone speaker, with headroom for the players' pitch changes and mixing.
constexpr double PEAK_DBFS = -3.0;
// The tick of ordinary controls sits well below the game's own sounds.
constexpr double UI_PEAK_DBFS = -12.0;

std::size_t at(double seconds) { return static_cast<std::size_t>(std::lround(seconds * SR)); }
std::vector<double> silence(double seconds) { return std::vector<double>(at(seconds), 0.0); }

Sound finished(const char* name, std::vector<double> x, double fade_in, double fade_out,
               double peak_dbfs = PEAK_DBFS) {
    finish_effect(x, SR, fade_in, fade_out, peak_dbfs);
    return {name, EFFECT_RATE, std::move(x)};
}

// ---- A tile landing: a small wooden block knocked once.

struct Knock {
    const char* name;
    double pitch;    // lowest mode of the block
    double body_hz;  // the hollow thump under it
    double ring;     // scales every decay: a bigger block rings longer
    double length;
    std::uint32_t seed;
};

// Modes of a thick wooden block: stiffer than a string, so its overtones sit wide apart.
constexpr std::array<double, 4> WOOD_RATIOS = {1.0, 2.32, 4.25, 6.63};
constexpr std::array<double, 4> WOOD_AMPS = {1.0, 0.45, 0.22, 0.10};
constexpr std::array<double, 4> WOOD_DECAYS = {0.050, 0.026, 0.014, 0.008};

Sound knock(const Knock& k) {
    std::vector<double> x = silence(k.length);
    for (std::size_t i = 0; i < WOOD_RATIOS.size(); ++i)
        add_mode(x, SR, 0, {k.pitch * WOOD_RATIOS[i], WOOD_AMPS[i], WOOD_DECAYS[i] * k.ring, 0.0015});
    add_mode(x, SR, 0, {k.body_hz, 0.7, 0.022 * k.ring, 0.002, 1.3, 0.006});
    // The contact itself: a few milliseconds of bright noise.
    add_noise_burst(x, SR, 0, {2600.0, 0.8, 0.9, 0.0005, 0.0012, k.seed});
    return finished(k.name, std::move(x), 0.001, 0.025);
}

// ---- Merges: bells in the game's key that slide up into their note.

struct Bell {
    double pitch;
    double amp;
    double decay;            // of the lowest partial; the others die faster
    std::size_t partials;    // how many of BELL_RATIOS sound: more is brighter
    double upper;            // extra weight of the partials above the second
    double glide_semitones;  // the slide up into the note
    double glide_time;
    double attack;
};

constexpr std::array<double, 7> BELL_RATIOS = {1.0, 2.0, 2.76, 4.07, 5.40, 6.80, 8.93};
constexpr std::array<double, 7> BELL_AMPS = {1.0, 0.30, 0.55, 0.20, 0.28, 0.12, 0.10};
constexpr std::array<double, 7> BELL_DECAYS = {1.0, 0.75, 0.60, 0.42, 0.34, 0.26, 0.20};

void add_bell(std::vector<double>& x, std::size_t start, const Bell& b) {
    const double from = std::pow(2.0, -b.glide_semitones / 12.0);
    for (std::size_t i = 0; i < b.partials && i < BELL_RATIOS.size(); ++i) {
        const double freq = b.pitch * BELL_RATIOS[i];
        if (freq > 16000.0) continue;  // nothing up there survives a phone speaker
        const double amp = b.amp * BELL_AMPS[i] * (i >= 2 ? b.upper : 1.0);
        add_mode(x, SR, start, {freq, amp, b.decay * BELL_DECAYS[i], b.attack, from, b.glide_time});
    }
}

Sound merge(const char* name, int degree, std::size_t partials, double upper, double sparkle) {
    std::vector<double> x = silence(0.35);
    add_bell(x, 0, {shur::degree_hz(degree), 1.0, 0.10, partials, upper, 3.0, 0.03, 0.003});
    if (sparkle > 0.0) add_noise_burst(x, SR, 0, {8000.0, 3.0, sparkle, 0.01, 0.05, 503});
    return finished(name, std::move(x), 0.001, 0.06);
}

Sound bigmerge() {
    std::vector<double> x = silence(1.1);
    // D, F and A with the octave on top, struck one after another like a quick strum.
    constexpr std::array<int, 4> DEGREES = {7, 9, 11, 14};
    constexpr std::array<double, 4> AMPS = {0.8, 0.75, 0.7, 0.5};
    for (std::size_t i = 0; i < DEGREES.size(); ++i) {
        const double pitch = shur::degree_hz(DEGREES[i]);
        const std::size_t start = at(0.03 * static_cast<double>(i));
        add_bell(x, start, {pitch, AMPS[i], 0.32, 6, 1.2, 2.0, 0.025, 0.004});
        // Shimmer: two close partials a twelfth up beat slowly against each other and bloom
        // in after the strike.
        add_mode(x, SR, start, {3.0 * pitch - 3.0, 0.10, 0.45, 0.04});
        add_mode(x, SR, start, {3.0 * pitch + 3.0, 0.10, 0.45, 0.04});
    }
    add_noise_burst(x, SR, 0, {7000.0, 2.0, 0.25, 0.08, 0.25, 701});
    return finished("bigmerge", std::move(x), 0.001, 0.18);
}

// ---- Stones breaking.

Sound stone() {
    std::vector<double> x = silence(0.25);
    // The crack: bright noise with a rise of well under a millisecond, still a ramp, not a step.
    add_noise_burst(x, SR, 0, {1900.0, 0.7, 6.0, 0.0006, 0.018, 101});
    add_noise_burst(x, SR, 0, {3100.0, 1.0, 3.5, 0.0004, 0.010, 103});
    // Splinters: smaller cracks as the pieces fall apart.
    Noise scatter(107);
    constexpr std::array<double, 5> SPLINTER_AT = {0.017, 0.036, 0.058, 0.085, 0.12};
    constexpr std::array<double, 5> SPLINTER_AMPS = {3.0, 2.3, 1.6, 1.0, 0.6};
    for (std::size_t i = 0; i < SPLINTER_AT.size(); ++i) {
        const double centre = 2500.0 + 2500.0 * scatter.next_unit();
        add_noise_burst(x, SR, at(SPLINTER_AT[i]),
                        {centre, 1.5, SPLINTER_AMPS[i], 0.0004, 0.004, scatter.next_u32()});
    }
    // Grit settling after the break.
    add_noise_burst(x, SR, at(0.01), {1200.0, 0.6, 0.6, 0.01, 0.05, 109});
    // The block giving way, with overtones a phone speaker can play.
    add_mode(x, SR, 0, {100.0, 0.45, 0.07, 0.002, 1.5, 0.015});
    add_mode(x, SR, 0, {205.0, 0.35, 0.045, 0.002, 1.4, 0.012});
    add_mode(x, SR, 0, {330.0, 0.3, 0.02, 0.002, 1.3, 0.01});
    return finished("stone", std::move(x), 0.0005, 0.04);
}

// ---- Level up: a quick rising arpeggio of plucked bells, D F A D.

Sound levelup() {
    std::vector<double> x = silence(0.72);
    constexpr std::array<int, 4> DEGREES = {7, 9, 11, 14};
    constexpr std::array<double, 4> VELOCITY = {0.75, 0.82, 0.9, 1.0};
    constexpr std::array<double, 5> RATIOS = {1.0, 2.0, 3.0, 4.01, 5.03};
    constexpr std::array<double, 5> AMPS = {1.0, 0.42, 0.22, 0.12, 0.07};
    constexpr std::array<double, 5> DECAYS = {1.0, 0.62, 0.45, 0.30, 0.22};
    for (std::size_t n = 0; n < DEGREES.size(); ++n) {
        const bool last = n + 1 == DEGREES.size();
        const double decay = last ? 0.14 : 0.09;  // the top note is left to ring
        const double pitch = shur::degree_hz(DEGREES[n]);
        for (std::size_t i = 0; i < RATIOS.size(); ++i)
            add_mode(x, SR, at(0.11 * static_cast<double>(n)),
                     {pitch * RATIOS[i], VELOCITY[n] * AMPS[i], decay * DECAYS[i], 0.002});
    }
    return finished("levelup", std::move(x), 0.001, 0.1);
}

// ---- Coin: a bright two-note chime, a fourth up (A5 to D6).

Sound coin() {
    std::vector<double> x = silence(0.4);
    constexpr std::array<double, 4> RATIOS = {1.0, 2.0, 2.76, 5.40};
    constexpr std::array<double, 4> AMPS = {1.0, 0.30, 0.40, 0.20};
    constexpr std::array<double, 4> DECAYS = {1.0, 0.60, 0.50, 0.30};
    struct Note {
        int degree;
        double start, amp, decay;
    };
    constexpr std::array<Note, 2> NOTES = {{{11, 0.0, 0.8, 0.06}, {14, 0.075, 1.0, 0.085}}};
    for (const Note& note : NOTES)
        for (std::size_t i = 0; i < RATIOS.size(); ++i)
            add_mode(x, SR, at(note.start),
                     {shur::degree_hz(note.degree) * RATIOS[i], note.amp * AMPS[i], note.decay * DECAYS[i],
                      0.0015});
    return finished("coin", std::move(x), 0.001, 0.05);
}

// ---- UI: a gentle tick.

Sound ui() {
    std::vector<double> x = silence(0.05);
    add_mode(x, SR, 0, {1250.0, 1.0, 0.006, 0.001});
    add_mode(x, SR, 0, {2900.0, 0.35, 0.004, 0.001});
    add_noise_burst(x, SR, 0, {3800.0, 1.2, 0.8, 0.0005, 0.0015, 211});
    return finished("ui", std::move(x), 0.0005, 0.012, UI_PEAK_DBFS);
}

// ---- Game over: the setar walks down to the tonic, A F E-koron D.

Sound gameover() {
    std::vector<double> x = silence(1.5);
    constexpr std::array<int, 4> DEGREES = {4, 2, 1, 0};
    constexpr std::array<double, 4> AMPS = {0.9, 0.85, 0.8, 0.9};
    constexpr double STEP = 0.3;
    for (std::size_t n = 0; n < DEGREES.size(); ++n) {
        const bool last = n + 1 == DEGREES.size();
        Pluck p;
        p.freq = shur::degree_hz(DEGREES[n]);
        p.amp = AMPS[n];
        p.t60 = last ? 1.0 : 1.2;
        p.brightness = 0.15;
        p.position = 0.23;
        p.excitation_hz = 1400.0;
        p.attack = 0.008;
        p.release = last ? 0.3 : 0.2;
        p.seed = 301 + static_cast<std::uint32_t>(n);
        const std::size_t start = at(STEP * static_cast<double>(n));
        const std::size_t length = last ? x.size() - start : at(STEP + p.release);
        add_at(x, render_pluck(SR, p, length), start);
    }
    return finished("gameover", std::move(x), 0.001, 0.2);
}

}  // namespace

std::vector<Sound> render_effects() {
    std::vector<Sound> out;
    out.push_back(knock({"drop", 540.0, 190.0, 1.0, 0.16, 11}));
    out.push_back(knock({"drop2", 480.0, 170.0, 1.15, 0.18, 23}));
    out.push_back(knock({"drop3", 610.0, 215.0, 0.9, 0.14, 37}));
    out.push_back(merge("merge", 7, 5, 1.0, 0.0));
    out.push_back(merge("merge2", 9, 6, 1.3, 0.0));
    out.push_back(merge("merge3", 11, 7, 1.6, 0.12));
    out.push_back(bigmerge());
    out.push_back(stone());
    out.push_back(levelup());
    out.push_back(coin());
    out.push_back(ui());
    out.push_back(gameover());
    return out;
}

}  // namespace tilvana::sfx
