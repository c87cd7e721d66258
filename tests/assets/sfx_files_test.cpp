// The committed sounds, as a phone will play them: the right format, headroom without silence,
// no clicks at the ends, no DC, seamless music loops, and small enough to package.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>

#include <gtest/gtest.h>

#include "sfx_catalogue.h"
#include "wav_reader.h"

namespace tilvana::test {
namespace {

namespace fs = std::filesystem;

const fs::path ASSETS = SFX_ASSET_DIR;
constexpr double FULL_SCALE = 32767.0;

// The committed file of `s`, read once; null (and a failure) when it is missing or malformed.
const Wav* committed(const ExpectedSound& s) {
    struct Loaded {
        Wav wav;
        std::string error;
    };
    static std::map<std::string, Loaded> cache;
    auto it = cache.find(s.name);
    if (it == cache.end()) {
        Loaded l;
        l.wav = read_wav(ASSETS / file_name(s), l.error);
        if (l.error.empty() && l.wav.samples.empty()) l.error = "no 16-bit mono samples";
        it = cache.emplace(s.name, std::move(l)).first;
    }
    if (!it->second.error.empty()) {
        ADD_FAILURE() << s.name << ": " << it->second.error;
        return nullptr;
    }
    return &it->second.wav;
}

const Wav* committed(std::string_view name) { return committed(expected(name)); }

double sample(const Wav& w, long i) {  // wraps around, as a looping player does
    const auto n = static_cast<long>(w.samples.size());
    return w.samples[static_cast<std::size_t>(((i % n) + n) % n)];
}

double peak(const Wav& w) {
    double p = 0.0;
    for (std::int16_t s : w.samples) p = std::max(p, std::abs(static_cast<double>(s)));
    return p;
}

double dbfs(double level) { return 20.0 * std::log10(level / FULL_SCALE); }

double seconds(const Wav& w) { return static_cast<double>(w.samples.size()) / w.sample_rate; }

// The frequency of a sine with the same ratio of slope to level: it rises with the pitch and
// with the weight of the upper partials.
double brightness_hz(const Wav& w) {
    double level = 0.0, slope = 0.0;
    for (std::size_t i = 1; i < w.samples.size(); ++i) {
        const double d = sample(w, static_cast<long>(i)) - sample(w, static_cast<long>(i) - 1);
        level += sample(w, static_cast<long>(i)) * sample(w, static_cast<long>(i));
        slope += d * d;
    }
    return std::sqrt(slope / level) * w.sample_rate / (2.0 * std::numbers::pi);
}

TEST(SfxFiles, EveryOneIsMono16BitPcmAtAGameRate) {
    for (const ExpectedSound& s : SFX) {
        SCOPED_TRACE(s.name);
        const Wav* w = committed(s);
        if (!w) continue;
        EXPECT_EQ(w->format, 1);
        EXPECT_EQ(w->channels, 1);
        EXPECT_EQ(w->bits, 16);
        EXPECT_TRUE(w->sample_rate == 22050 || w->sample_rate == 44100) << w->sample_rate;
    }
}

TEST(SfxFiles, DurationsFitTheirUse) {
    for (const ExpectedSound& s : SFX) {
        const Wav* w = committed(s);
        if (!w) continue;
        EXPECT_GE(seconds(*w), s.min_seconds) << s.name;
        EXPECT_LE(seconds(*w), s.max_seconds) << s.name;
    }
}

TEST(SfxFiles, PeaksLeaveHeadroomAndAreAudible) {
    for (const ExpectedSound& s : SFX) {
        const Wav* w = committed(s);
        if (!w) continue;
        EXPECT_LT(dbfs(peak(*w)), -1.0) << s.name;
        EXPECT_GT(dbfs(peak(*w)), -20.0) << s.name;
    }
}

TEST(SfxFiles, UiTickIsQuieterThanTheGameSounds) {
    const Wav* ui = committed("ui");
    const Wav* drop = committed("drop");
    ASSERT_TRUE(ui && drop);
    EXPECT_LT(dbfs(peak(*ui)), dbfs(peak(*drop)) - 6.0);
}

// A sound that starts or stops away from zero clicks; so does one that jumps to full level.
TEST(SfxFiles, EffectsRiseFromSilenceAndFallBackToIt) {
    for (const ExpectedSound& s : SFX) {
        if (s.loop) continue;
        SCOPED_TRACE(s.name);
        const Wav* w = committed(s);
        if (!w) continue;
        EXPECT_LE(std::abs(w->samples.front()), 33);
        EXPECT_LE(std::abs(w->samples.back()), 33);
        const auto edge = static_cast<long>(0.00025 * w->sample_rate);
        double start = 0.0, end = 0.0;
        for (long i = 0; i < edge; ++i) {
            start = std::max(start, std::abs(sample(*w, i)));
            end = std::max(end, std::abs(sample(*w, -1 - i)));
        }
        EXPECT_LE(start, 0.2 * peak(*w)) << "the first quarter millisecond";
        EXPECT_LE(end, 0.2 * peak(*w)) << "the last quarter millisecond";
    }
}

TEST(SfxFiles, NoDcOffset) {
    for (const ExpectedSound& s : SFX) {
        const Wav* w = committed(s);
        if (!w) continue;
        double sum = 0.0;
        for (std::int16_t v : w->samples) sum += v;
        EXPECT_LT(std::abs(sum / static_cast<double>(w->samples.size())), 0.001 * FULL_SCALE) << s.name;
    }
}

TEST(SfxFiles, MusicLayersShareRateAndLength) {
    const Wav* calm = committed("music_calm");
    const Wav* energy = committed("music_energy");
    ASSERT_TRUE(calm && energy);
    EXPECT_EQ(calm->sample_rate, energy->sample_rate);
    EXPECT_EQ(calm->samples.size(), energy->samples.size());
}

// Looping, the last sample is followed by the first. The step there must be no bigger than the
// music's ordinary steps, and the join no rougher (second difference) than the samples on either
// side of it: a tail that was cut instead of wrapped round shows up as a kink.
TEST(SfxFiles, MusicLoopsJoinSmoothly) {
    for (const ExpectedSound& s : SFX) {
        if (!s.loop) continue;
        SCOPED_TRACE(s.name);
        const Wav* w = committed(s);
        if (!w) continue;
        const auto n = static_cast<long>(w->samples.size());
        double squares = 0.0;
        for (long i = 1; i < n; ++i) squares += std::pow(sample(*w, i) - sample(*w, i - 1), 2.0);
        const double rms_step = std::sqrt(squares / static_cast<double>(n - 1));
        EXPECT_LE(std::abs(sample(*w, 0) - sample(*w, -1)), 4.0 * rms_step);

        auto bend = [&](long i) {
            return std::abs(sample(*w, i + 1) - 2.0 * sample(*w, i) + sample(*w, i - 1));
        };
        const double seam = std::max(bend(-1), bend(0));
        double around = 0.0;
        for (long i = 1; i <= 16; ++i) around = std::max({around, bend(i), bend(-1 - i)});
        EXPECT_LE(seam, around);
    }
}

TEST(SfxFiles, AllTogetherStayUnder6MB) {
    std::uintmax_t total = 0;
    for (const fs::directory_entry& e : fs::directory_iterator(ASSETS))
        if (e.is_regular_file()) total += e.file_size();
    EXPECT_LT(total, 6'000'000u);
}

TEST(SfxFiles, HigherMergesAreBrighter) {
    const Wav* merge = committed("merge");
    const Wav* merge2 = committed("merge2");
    const Wav* merge3 = committed("merge3");
    ASSERT_TRUE(merge && merge2 && merge3);
    EXPECT_LT(brightness_hz(*merge), brightness_hz(*merge2));
    EXPECT_LT(brightness_hz(*merge2), brightness_hz(*merge3));
}

}  // namespace
}  // namespace tilvana::test
