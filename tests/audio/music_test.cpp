// The two music layers as a player hears them: started together, left alone while they play,
// stopped by the switch, and the energy layer's fade.
#include <gtest/gtest.h>

#include <QTest>

#include "audio_fixture.h"
#include "audio/music.h"
#include "audio/sfx.h"
#include "support/fake_vibration.h"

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
    std::unique_ptr<Music> make_music() {
        return std::make_unique<Music>(*store, *device, asset_base());
    }
};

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
    sfx.play(u"ui");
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
