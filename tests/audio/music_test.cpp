// The two music layers as a player hears them: started together, streamed in step for as long
// as they play, left alone while they play, stopped by the switch, and the energy layer's fade.
#include <gtest/gtest.h>

#include <AL/al.h>

#include <QTest>

#include <algorithm>

#include "audio_fixture.h"
#include "audio/music.h"
#include "audio/sfx.h"
#include "support/fake_vibration.h"

#include <functional>

namespace tilvana {
namespace {

using Layer = Music::Layer;

double db(double gain) { return 20.0 * std::log10(gain); }


class MusicTest : public AudioFixture {
protected:
    // Both layers one second long at the device's rate, so their offsets can be compared.
    void add_layers(double calm_level = 0.25, double energy_level = 0.25) {
        add_asset(QStringLiteral("music_calm"), steady(calm_level, RATE));
        add_asset(QStringLiteral("music_energy"), steady(energy_level, RATE));
    }
    // The stream is stepped by hand, between renders, as the refill thread would.
    std::unique_ptr<Music> make_music() {
        return std::make_unique<Music>(*store, *device, asset_base(), Music::Refill::by_hand);
    }
    // Renders `frames` in pieces of `piece`, refilling after each, as a player hears them.
    std::vector<float> listen_streamed(Music& music, int frames, int piece) {
        std::vector<float> out;
        for (int at = 0; at < frames; at += piece) {
            const std::vector<float> part = listen(std::min(piece, frames - at));
            out.insert(out.end(), part.begin(), part.end());
            music.refill();
        }
        return out;
    }
};

// A different value in every frame, so a frame heard from the wrong place shows.
std::vector<std::int16_t> numbered(std::int64_t frames, int step) {
    std::vector<std::int16_t> out(static_cast<std::size_t>(frames));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = std::int16_t(int(i * step % 20011) - 10000);
    return out;
}

// The frame of a sound `played` frames after its first one, round the loop [start, end).
std::int64_t looped_frame(std::int64_t played, std::int64_t start, std::int64_t end) {
    return played < end ? played : start + (played - end) % (end - start);
}

constexpr int BUFFER_FRAMES = int(Music::BUFFER_SECONDS * RATE);

// Both layers, made of different numbered frames, are heard for many buffers' worth and many
// times round their loop: at every frame the output is the two layers' same frame, at their
// gains, with nothing missing, repeated or shifted between them.
TEST_F(MusicTest, StreamedLayersPlayOnFrameByFrameAndInStepPastBuffersAndLoops) {
    const struct {
        const char* label;
        std::optional<std::pair<int, int>> loop;
        int piece;
    } cases[] = {
        {"whole sound", std::nullopt, 2205},
        {"own loop", std::pair{5000, 17000}, 1500},
        {"refilled less often than a buffer lasts", std::pair{5000, 17000}, BUFFER_FRAMES * 3 / 2},
    };
    const std::int64_t frames = 20000;
    const std::vector<std::int16_t> calm = numbered(frames, 7919);
    const std::vector<std::int16_t> energy = numbered(frames, 104729);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const WavLayout layout{RATE, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, c.loop};
        add_asset(QStringLiteral("music_calm"), calm, layout);
        add_asset(QStringLiteral("music_energy"), energy, layout);
        const std::int64_t start = c.loop ? c.loop->first : 0;
        const std::int64_t end = c.loop ? c.loop->second : frames;
        auto music = make_music();
        music->set_intensity(1.0);
        music->advance_fade(Music::FADE_SECONDS);
        const double calm_gain = std::pow(10.0, Music::CALM_DB / 20.0);
        const double energy_gain = std::pow(10.0, Music::ENERGY_MAX_DB / 20.0);

        const int heard_frames = 12 * BUFFER_FRAMES;
        const std::vector<float> heard = listen_streamed(*music, heard_frames, c.piece);
        ASSERT_EQ(heard.size(), std::size_t(heard_frames));
        // From where the gains have settled on.
        double worst = 0;
        std::int64_t worst_at = -1;
        for (std::int64_t i = 4096; i < heard_frames; ++i) {
            const auto at = std::size_t(looped_frame(i, start, end));
            const double expected = (calm_gain * calm[at] + energy_gain * energy[at]) / 32768.0;
            if (std::fabs(heard[std::size_t(i)] - expected) > worst) {
                worst = std::fabs(heard[std::size_t(i)] - expected);
                worst_at = i;
            }
        }
        EXPECT_LT(worst, 1e-4) << "at frame " << worst_at;
        EXPECT_TRUE(music->playing(Layer::calm));
        EXPECT_EQ(music->offset(Layer::calm), looped_frame(heard_frames, start, end));
        EXPECT_EQ(music->offset(Layer::energy), music->offset(Layer::calm));
    }
}

// Should the refill fall behind for longer than the queue lasts, the layers stop; the next
// refill starts both again, together, from where their streams stood.
TEST_F(MusicTest, LayersThatRanDryStartAgainTogetherFromWhereTheStreamStood) {
    const std::vector<std::int16_t> calm = numbered(30000, 7919);
    add_asset(QStringLiteral("music_calm"), calm);
    add_asset(QStringLiteral("music_energy"), numbered(30000, 104729));
    auto music = make_music();
    const int queued = Music::BUFFERS * BUFFER_FRAMES;
    listen(queued + 1000);
    EXPECT_FALSE(music->playing(Layer::calm));
    EXPECT_FALSE(music->playing(Layer::energy));
    EXPECT_EQ(peak(listen(1024)), 0.f);

    music->refill();
    EXPECT_TRUE(music->playing(Layer::calm));
    EXPECT_TRUE(music->playing(Layer::energy));
    EXPECT_EQ(music->offset(Layer::calm), looped_frame(queued, 0, 30000));
    listen_streamed(*music, 3 * BUFFER_FRAMES, 4000);
    EXPECT_EQ(music->offset(Layer::calm), looped_frame(queued + 3 * BUFFER_FRAMES, 0, 30000));
    EXPECT_EQ(music->offset(Layer::energy), music->offset(Layer::calm));
    // And what is heard is the calm layer's next frames (the energy layer is all but silent).
    const std::vector<float> heard = listen(64);
    const double calm_gain = std::pow(10.0, Music::CALM_DB / 20.0);
    const auto at = std::size_t(looped_frame(queued + 3 * BUFFER_FRAMES, 0, 30000));
    EXPECT_NEAR(heard[10], calm_gain * calm[at + 10] / 32768.0, 2e-3);
}

TEST_F(MusicTest, NothingIsRefilledWhileTheMusicIsOff) {
    add_layers();
    store->music_on = false;
    auto music = make_music();
    music->refill();
    EXPECT_EQ(music->refills(), 0);
    EXPECT_FALSE(music->playing(Layer::calm));
    store->music_on = true;
    music->apply();
    music->refill();
    EXPECT_EQ(music->refills(), 1);
}

// On a device that mixes in real time (the silent null driver): the refill thread keeps the
// music going, sleeps without a timer while the music is off or the device paused, and wakes
// when it plays again.
TEST_F(MusicTest, TheRefillThreadSleepsWhileNothingPlaysAndGoesOnAfter) {
    add_layers();
    AudioDevice output;
    ASSERT_TRUE(output.available()) << "needs OpenAL Soft's null driver (ALSOFT_DRIVERS=null)";
    ASSERT_TRUE(output.can_pause());
    const struct {
        const char* label;
        std::function<void(Music&, bool)> hold;
    } cases[] = {
        {"paused", [&](Music& music, bool on) {
             output.set_paused(on);
             music.set_paused(on);
         }},
        {"music off", [&](Music& music, bool on) {
             store->music_on = !on;
             music.apply();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Music music(*store, output, asset_base());
        ASSERT_TRUE(music.playing(Layer::calm));
        EXPECT_TRUE(QTest::qWaitFor([&] { return music.refills() >= 2; }, 20000));
        EXPECT_FALSE(music.refill_asleep());

        c.hold(music, true);
        EXPECT_TRUE(QTest::qWaitFor([&] { return music.refill_asleep(); }, 20000));
        const int held = music.refills();
        EXPECT_TRUE(music.refill_asleep());
        EXPECT_EQ(music.refills(), held);

        c.hold(music, false);
        EXPECT_TRUE(QTest::qWaitFor([&] { return music.refills() > held; }, 20000));
        EXPECT_TRUE(music.playing(Layer::calm));
        EXPECT_TRUE(music.playing(Layer::energy));
    }
}

// Destroyed while it plays, with its thread mid-sleep or its buffers queued, the music leaves
// nothing sounding and no error behind.
TEST_F(MusicTest, DestroyedMidPlayTheMusicStopsCleanly) {
    add_layers();
    {
        AudioDevice output;
        ASSERT_TRUE(output.available()) << "needs OpenAL Soft's null driver (ALSOFT_DRIVERS=null)";
        auto music = std::make_unique<Music>(*store, output, asset_base());
        EXPECT_TRUE(QTest::qWaitFor([&] { return music->refills() >= 1; }, 20000));
        alGetError();
        music.reset();
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
    }
    alcMakeContextCurrent(nullptr);
    // The loopback device's context is current again only when made so: make a new one.
    device = AudioDevice::open_loopback(RATE);
    ASSERT_TRUE(device->available());
    for (auto refill : {Music::Refill::by_hand, Music::Refill::by_thread}) {
        auto music = std::make_unique<Music>(*store, *device, asset_base(), refill);
        listen(BUFFER_FRAMES + 500);
        music->refill();
        ASSERT_GT(peak(listen(256)), 0.1f);
        alGetError();
        music.reset();
        EXPECT_EQ(alGetError(), AL_NO_ERROR);
        EXPECT_EQ(peak(listen(4096)), 0.f);
    }
}

TEST_F(MusicTest, BothLayersStartTogetherAtStartUp) {
    add_layers();
    auto music = make_music();
    EXPECT_TRUE(music->playing(Layer::calm));
    EXPECT_TRUE(music->playing(Layer::energy));
    listen(1234);
    EXPECT_EQ(music->offset(Layer::calm), 1234);
    EXPECT_EQ(music->offset(Layer::energy), 1234);
}

TEST_F(MusicTest, ApplyWhilePlayingDoesNotRestart) {
    add_layers();
    auto music = make_music();
    listen(3000);
    music->apply();
    music->apply();
    listen(2000);
    EXPECT_EQ(music->offset(Layer::calm), 5000);
    EXPECT_EQ(music->offset(Layer::energy), 5000);
}

TEST_F(MusicTest, SwitchingOffStopsBothAndOnRestartsThemTogetherFromTheBeginning) {
    add_layers();
    auto music = make_music();
    listen(5000);
    store->music_on = false;
    music->apply();
    EXPECT_FALSE(music->playing(Layer::calm));
    EXPECT_FALSE(music->playing(Layer::energy));
    EXPECT_EQ(peak(listen(2048)), 0.f);

    store->music_on = true;
    music->apply();
    listen(700);
    EXPECT_EQ(music->offset(Layer::calm), 700);
    EXPECT_EQ(music->offset(Layer::energy), 700);
    EXPECT_GT(mean(listen(1024)), 0.1);
}

TEST_F(MusicTest, MusicSwitchedOffAtStartUpPlaysNothing) {
    add_layers();
    store->music_on = false;
    auto music = make_music();
    EXPECT_FALSE(music->playing(Layer::calm));
    EXPECT_FALSE(music->playing(Layer::energy));
    EXPECT_EQ(peak(listen(4096)), 0.f);
}

TEST_F(MusicTest, WithoutTheCalmSoundNothingPlaysEvenWhenTheEnergySoundExists) {
    add_asset(QStringLiteral("music_energy"), steady(0.25, RATE));
    auto music = make_music();
    EXPECT_FALSE(music->has_sound(Layer::calm));
    EXPECT_TRUE(music->has_sound(Layer::energy));
    music->set_intensity(1.0);
    music->advance_fade(Music::FADE_SECONDS);
    music->apply();
    EXPECT_FALSE(music->playing(Layer::energy));
    EXPECT_EQ(peak(listen(4096)), 0.f);
}

TEST_F(MusicTest, WithoutTheEnergySoundTheCalmLayerPlaysAlone) {
    add_asset(QStringLiteral("music_calm"), steady(0.25, RATE));
    auto music = make_music();
    EXPECT_TRUE(music->playing(Layer::calm));
    EXPECT_FALSE(music->playing(Layer::energy));
    EXPECT_GT(settled_level(), 0.1);
}

TEST_F(MusicTest, ALayerLoopsOverTheWholeSampleUnlessTheFileDeclaresItsOwnLoop) {
    const struct {
        const char* label;
        std::optional<std::pair<int, int>> loop;
        qint64 offset_after_5000;
    } cases[] = {
        {"whole sample", std::nullopt, 5000 - 3000},
        // 2000 frames to reach the loop's end, then 3000 more around [1000, 2000).
        {"own loop", std::pair{1000, 2000}, 1000 + (5000 - 2000) % 1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        add_asset(QStringLiteral("music_calm"), steady(0.25, 3000),
                  {RATE, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16, c.loop});
        auto music = make_music();
        listen(5000);
        EXPECT_TRUE(music->playing(Layer::calm));
        EXPECT_EQ(music->offset(Layer::calm), c.offset_after_5000);
    }
}

TEST_F(MusicTest, TheCalmLayerSoundsFourDecibelsBelowAnEffectOfTheSameSample) {
    add_asset(QStringLiteral("music_calm"), steady(0.25, RATE));
    add_asset(QStringLiteral("ui"), steady(0.25, RATE));
    auto music = make_music();
    const double calm = settled_level();
    store->music_on = false;
    music->apply();
    FakeVibration vibration;
    Sfx sfx(*store, *device, vibration, asset_base(), 1);
    sfx.play(Sound::ui);
    const double effect = settled_level();
    EXPECT_NEAR(db(calm / effect), Music::CALM_DB, 0.05);
}

TEST_F(MusicTest, TheEnergyLayerIsHeardAtItsCurrentVolume) {
    add_layers(0.0, 0.5);  // a silent calm layer, so only the energy layer is heard
    auto music = make_music();
    const double reference = 0.5;  // the energy sample at full gain
    EXPECT_NEAR(db(settled_level() / reference), Music::ENERGY_MIN_DB, 0.5);
    for (double x : {1.0, 0.15, 0.5}) {
        SCOPED_TRACE(x);
        music->set_intensity(x);
        music->advance_fade(Music::FADE_SECONDS);
        EXPECT_NEAR(db(settled_level() / reference), music->energy_db(), 0.05);
    }
}

TEST_F(MusicTest, IntensityIsClampedAndMapsToTheEnergyVolume) {
    const struct {
        const char* label;
        double x;
        double target_db;
    } cases[] = {
        {"above 1", 1.5, -3.0},
        {"below 0", -1.0, -60.0},
        {"the menu", 0.0, -60.0},
        {"a game's start", 0.15, -51.45},
        {"level 3", 2.0 / 6.0, -41.0},
        {"level 5", 4.0 / 6.0, -22.0},
        {"full", 1.0, -3.0},
    };
    add_layers();
    auto music = make_music();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        music->set_intensity(c.x);
        EXPECT_TRUE(music->fading());
        EXPECT_NEAR(music->energy_target_db(), c.target_db, 1e-9);
        music->advance_fade(Music::FADE_SECONDS);
        EXPECT_FALSE(music->fading());
        EXPECT_NEAR(music->energy_db(), c.target_db, 1e-9);
    }
}

TEST_F(MusicTest, TheFadeIsLinearInDecibelsOverItsWholeLength) {
    auto music = make_music();
    EXPECT_DOUBLE_EQ(music->energy_db(), Music::ENERGY_MIN_DB);
    music->set_intensity(1.0);
    for (int step = 1; step <= 8; ++step) {
        SCOPED_TRACE(step);
        music->advance_fade(0.1);
        const double expected = step < 8 ? -60.0 + 57.0 * step / 8.0 : -3.0;
        EXPECT_NEAR(music->energy_db(), expected, 1e-9);
        EXPECT_EQ(music->fading(), step < 8);
    }
    music->advance_fade(1.0);  // nothing left to fade
    EXPECT_DOUBLE_EQ(music->energy_db(), -3.0);
}

TEST_F(MusicTest, AFadeInterruptedByANewTargetStartsFromWhereItIsAndReachesTheLastTarget) {
    auto music = make_music();
    music->set_intensity(1.0);
    music->advance_fade(0.4);
    ASSERT_NEAR(music->energy_db(), -31.5, 1e-9);
    music->set_intensity(0.15);
    music->advance_fade(0.4);
    EXPECT_NEAR(music->energy_db(), (-31.5 + -51.45) / 2.0, 1e-9);
    music->set_intensity(0.0);  // and again, before that one ends
    music->advance_fade(0.79);
    EXPECT_TRUE(music->fading());
    music->advance_fade(0.01);
    EXPECT_FALSE(music->fading());
    EXPECT_NEAR(music->energy_db(), -60.0, 1e-9);
}

TEST_F(MusicTest, TheFadeRunsWhileTheMusicIsOffAndTheNewVolumeHoldsWhenItStarts) {
    add_layers(0.0, 0.5);
    store->music_on = false;
    auto music = make_music();
    music->set_intensity(1.0);
    music->advance_fade(Music::FADE_SECONDS);
    EXPECT_DOUBLE_EQ(music->energy_db(), -3.0);
    store->music_on = true;
    music->apply();
    EXPECT_NEAR(db(settled_level() / 0.5), -3.0, 0.05);
}

TEST_F(MusicTest, NotANumberLeavesTheVolumeAlone) {
    auto music = make_music();
    music->set_intensity(std::nan(""));
    EXPECT_FALSE(music->fading());
    EXPECT_DOUBLE_EQ(music->energy_db(), Music::ENERGY_MIN_DB);
}

TEST_F(MusicTest, TheTimerCarriesAFadeToItsTargetAndThenStops) {
    auto music = make_music();
    music->set_intensity(0.5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !music->fading(); }, 10000));
    EXPECT_NEAR(music->energy_db(), -31.5, 1e-9);
}

}  // namespace
}  // namespace tilvana
