#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "mastering.h"
#include "music.h"
#include "music_grid.h"
#include "noise.h"
#include "periodic_sine.h"
#include "pluck.h"
#include "reverb.h"
#include "shur.h"

namespace tilvana::sfx {

namespace {

constexpr double SR = MUSIC_RATE;
constexpr int REST = 100;

// One written note. Degrees count from D4 (0) in the mode: 1 is E-koron, 7 is D5, -1 is C4.
struct Note {
    int degree;
    int length;          // in eighths
    bool riz = false;    // sustained by the setar's fast tremolo
    bool grace = false;  // a quick upper neighbour just before it (tekiyeh)
};

// Four-bar phrases: the first two stay around the tonic and the koron second, the next two climb
// to the fourth and the sixth, the fifth touches the upper octave, and the last comes home with
// the C-to-D cadence, its final C leading back into the first bar.
// clang-format off: one bar a line
constexpr std::array MELODY = {
    Note{0, 3}, Note{1, 1}, Note{2, 2},
    Note{3, 2}, Note{2, 1}, Note{1, 3},
    Note{2, 1}, Note{1, 1}, Note{0, 1}, Note{-1, 1}, Note{0, 2},
    Note{0, 4, true}, Note{REST, 2},

    Note{0, 1}, Note{1, 1}, Note{2, 1}, Note{3, 3, false, true},
    Note{4, 2}, Note{3, 1}, Note{2, 3},
    Note{3, 1}, Note{2, 1}, Note{1, 1}, Note{2, 1}, Note{1, 1}, Note{0, 1},
    Note{-1, 2}, Note{0, 4},

    Note{3, 3}, Note{4, 1}, Note{5, 2},
    Note{6, 2}, Note{5, 1}, Note{4, 3},
    Note{5, 1}, Note{4, 1}, Note{3, 1}, Note{4, 1}, Note{3, 1}, Note{2, 1},
    Note{3, 4, true}, Note{REST, 2},

    Note{4, 1}, Note{5, 1}, Note{6, 1}, Note{7, 3, false, true},
    Note{6, 1}, Note{5, 1}, Note{4, 1}, Note{3, 3},
    Note{2, 1}, Note{3, 1}, Note{4, 1}, Note{3, 1}, Note{2, 1}, Note{1, 1},
    Note{2, 3}, Note{REST, 3},

    Note{7, 2}, Note{8, 1}, Note{7, 3},
    Note{6, 1}, Note{5, 1}, Note{4, 1}, Note{5, 3},
    Note{4, 1}, Note{3, 1}, Note{2, 1}, Note{3, 3},
    Note{2, 2}, Note{1, 1}, Note{0, 3, false, true},

    Note{0, 1}, Note{1, 1}, Note{2, 1}, Note{1, 2}, Note{0, 1},
    Note{-1, 3}, Note{0, 3},
    Note{1, 2}, Note{2, 1}, Note{1, 1}, Note{0, 2},
    Note{0, 4, true}, Note{REST, 1}, Note{-1, 1},
};
// clang-format on

constexpr int melody_eighths() {
    int total = 0;
    for (const Note& n : MELODY) total += n.length;
    return total;
}
static_assert(melody_eighths() == static_cast<int>(BARS * EIGHTHS_PER_BAR), "the melody must fill the loop");

// One stroke of the plectrum.
struct Stroke {
    std::size_t onset;  // samples into the loop
    double freq;
    double velocity;
};

double written_velocity(std::size_t eighth_in_bar, int length) {
    double v = 0.74;
    if (eighth_in_bar == 0)
        v += 0.12;  // the bar's first beat
    else if (eighth_in_bar == 3)
        v += 0.06;  // its second
    if (length >= 3) v += 0.05;
    return v;
}

void add_riz(std::vector<Stroke>& strokes, std::size_t onset, const Note& n, double velocity) {
    const std::size_t step = EIGHTH / 3;  // about 13 strokes a second
    const std::size_t span = eighths(n.length - 1);
    const std::size_t count = span / step;
    for (std::size_t k = 1; k <= count; ++k) {
        const double swell =
            std::sin(std::numbers::pi * static_cast<double>(k) / static_cast<double>(count + 1));
        const double down_up = k % 2 == 0 ? 1.0 : 0.82;
        strokes.push_back(
            {onset + k * step, shur::degree_hz(n.degree), velocity * (0.36 + 0.14 * swell) * down_up});
    }
}

std::vector<Stroke> score(Noise& human) {
    std::vector<Stroke> strokes;
    std::size_t position = 0;  // in eighths
    for (const Note& n : MELODY) {
        if (n.degree != REST) {
            const double velocity =
                written_velocity(position % EIGHTHS_PER_BAR, n.length) + 0.05 * human.next_bipolar();
            const std::size_t onset = eighths(static_cast<double>(position));
            if (n.grace)
                strokes.push_back({(onset + LOOP_LENGTH - seconds(0.06)) % LOOP_LENGTH,
                                   shur::degree_hz(n.degree + 1), 0.5 * velocity});
            strokes.push_back({onset, shur::degree_hz(n.degree), velocity});
            if (n.riz) add_riz(strokes, onset, n, velocity);
        }
        position += static_cast<std::size_t>(n.length);
    }
    // A player's hands: a few milliseconds either way.
    for (Stroke& s : strokes) {
        const auto shift = static_cast<long>(std::lround(0.003 * SR * human.next_bipolar()));
        s.onset =
            static_cast<std::size_t>((static_cast<long>(s.onset) + shift + static_cast<long>(LOOP_LENGTH)) %
                                     static_cast<long>(LOOP_LENGTH));
    }
    std::sort(strokes.begin(), strokes.end(),
              [](const Stroke& a, const Stroke& b) { return a.onset < b.onset; });
    return strokes;
}

// Each stroke rings until the next one damps it, and at most a couple of seconds.
std::vector<double> melody(Noise& human) {
    const std::vector<Stroke> strokes = score(human);
    std::vector<double> loop(LOOP_LENGTH, 0.0);
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        const Stroke& s = strokes[i];
        const std::size_t next =
            i + 1 < strokes.size() ? strokes[i + 1].onset : strokes[0].onset + LOOP_LENGTH;
        Pluck p;
        p.freq = s.freq;
        p.amp = s.velocity;
        p.t60 = 2.4;
        p.brightness = 0.5;
        p.position = 0.17;
        p.excitation_hz = 2000.0;
        p.attack = 0.003;
        p.release = 0.12;
        p.seed = human.next_u32();
        const std::size_t length = std::min(next - s.onset + seconds(p.release), seconds(2.6));
        add_wrapped(loop, render_pluck(SR, p, length), s.onset);
    }
    return loop;
}

// The drone: D3 with its fifth and a faint octave, each as two slightly detuned copies whose
// harmonics swell and ebb slowly on their own, so it breathes instead of droning like an organ.
// Every frequency is a whole number of cycles per loop, a hair from the written pitch at most.
std::vector<double> drone(Noise& drift) {
    struct Voice {
        double ratio;  // of D3
        double gain;
    };
    constexpr std::array<Voice, 3> VOICES = {{{1.0, 1.0}, {1.5, 0.6}, {2.0, 0.3}}};
    constexpr int HARMONICS = 8;
    const auto period = static_cast<std::int64_t>(LOOP_LENGTH);
    const double loop_seconds = static_cast<double>(LOOP_LENGTH) / SR;
    std::vector<double> loop(LOOP_LENGTH, 0.0);
    for (std::size_t v = 0; v < VOICES.size(); ++v) {
        const auto base =
            static_cast<std::int64_t>(std::lround(shur::TONIC_HZ / 2.0 * VOICES[v].ratio * loop_seconds));
        for (int copy = -1; copy <= 1; copy += 2) {
            for (int h = 1; h <= HARMONICS; ++h) {
                const double amp = VOICES[v].gain / std::pow(h, 1.6);
                PeriodicSine tone(h * base + copy, period, 2.0 * std::numbers::pi * drift.next_unit());
                PeriodicSine swell(1 + (h + static_cast<int>(v)) % 4, period,
                                   2.0 * std::numbers::pi * drift.next_unit());
                for (double& x : loop) x += amp * (1.0 + 0.35 * swell.next()) * tone.next();
            }
        }
    }
    return loop;
}

}  // namespace

Sound render_music_calm() {
    constexpr double DRONE_GAIN = 0.045;
    Noise human(0x5e7a);
    std::vector<double> loop = melody(human);
    Noise drift(0xd20e);
    const std::vector<double> pad = drone(drift);
    for (std::size_t i = 0; i < loop.size(); ++i) loop[i] += DRONE_GAIN * pad[i];
    loop = with_looped_reverb(loop, SR, 2.6, 0.35, 0.3);
    finish_loop(loop, -3.0);
    return {"music_calm", MUSIC_RATE, std::move(loop)};
}

}  // namespace tilvana::sfx
