// Sound effects as a player hears them: that they sound, at what pitch, how the pool of ten
// players fills and refuses, the switches, the choice of merge sound and the vibration.
#include <gtest/gtest.h>

#include <QSet>

#include <algorithm>

#include "audio_fixture.h"
#include "audio/music.h"
#include "audio/sfx.h"
#include "support/fake_vibration.h"

namespace tilvana {
namespace {

// Plays effects through Sfx and judges them twice: by the samples listen returns and by what Sfx
// reports of each player, its pitch and the name it holds. The assets are small made-up waves, so
// the expected level or frequency is known beforehand. A lone effect lands on player 0, which is
// why many tests read that player and let it ring out before the next play. The switches are set
// straight on the store that Music and Sfx share.
constexpr std::uint64_t SEED = 20240101;
// Bounds of the random factor alone. A test that also asks for a pitch multiplies them by it, as
// in 1.15 * LOW to 1.15 * HIGH.
constexpr double LOW = 1.0 - Sfx::PITCH_SPREAD;
constexpr double HIGH = 1.0 + Sfx::PITCH_SPREAD;

class SfxTest : public AudioFixture {
protected:
    FakeVibration vibration;

    // The fixed default seed makes the random pitches and drop choices repeat from run to run.
    // Tests write their assets before calling this.
    std::unique_ptr<Sfx> make_sfx(std::uint64_t seed = SEED) {
        return std::make_unique<Sfx>(*store, *device, vibration, asset_base(), seed);
    }
    // Every effect name as a short blip, so players free up again after a few frames.
    void add_blips() {
        for (const QString& name : Sfx::NAMES) add_asset(name, steady(0.1, 16));
    }
    // Lets every effect that is sounding run out.
    void let_ring_out(const Sfx& sfx) {
        // At most 100 rounds of 4096 frames are heard, so an effect that never ends fails the
        // assertion instead of hanging the test. ASSERT leaves only this helper; the calling test
        // runs on.
        for (int i = 0; i < 100 && sfx.sounding_count() > 0; ++i) listen(4096);
        ASSERT_EQ(sfx.sounding_count(), 0);
    }
};

TEST_F(SfxTest, AnEffectIsHeardUntilItsSampleEnds) {
    add_asset(QStringLiteral("coin"), sine(600, 0.25));
    auto sfx = make_sfx();
    EXPECT_EQ(peak(listen(1024)), 0.f);
    sfx->play(Sound::coin);
    EXPECT_TRUE(sfx->sounding(0));
    EXPECT_GT(rms(listen(4096)), 0.2);
    let_ring_out(*sfx);
    EXPECT_EQ(peak(listen(1024)), 0.f);
}

TEST_F(SfxTest, TheRenderedToneIsRaisedByThePitchTimesTheRandomFactor) {
    constexpr double TONE_HZ = 441.0;
    add_asset(QStringLiteral("merge3"), sine(TONE_HZ, 2.0));
    add_asset(QStringLiteral("merge"), sine(TONE_HZ, 2.0));
    auto sfx = make_sfx();
    for (const double pitch : {1.15, 1.0}) {
        SCOPED_TRACE(pitch);
        sfx->play(pitch == 1.0 ? Sound::merge : Sound::merge3, pitch);
        ASSERT_TRUE(sfx->sounding(0));
        // Raised by at most 1.15 * HIGH, the two second tone still outlasts the half second taken
        // here, so no silence enters the measurement.
        const std::vector<float> heard = listen(RATE / 2);
        const double hz = measured_hz(heard);
        EXPECT_GE(hz, TONE_HZ * pitch * LOW);
        EXPECT_LE(hz, TONE_HZ * pitch * HIGH);
        // pitch_of covers the asked pitch and the random factor together. For merge3 the tone lies
        // around 441 * 1.15 = 507 Hz, and this allows about 1 Hz of error.
        EXPECT_NEAR(hz / (TONE_HZ * sfx->pitch_of(0)), 1.0, 0.002);
        let_ring_out(*sfx);
    }
}

TEST_F(SfxTest, TheRandomFactorStaysWithinFourPercentAndSpreadsOverTheBand) {
    add_blips();
    auto sfx = make_sfx();
    // Both start outside the band on the wrong side, so the first factor replaces each of them.
    double lowest = 2.0, highest = 0.0;
    for (int i = 0; i < 400; ++i) {
        sfx->play(Sound::ui);
        const double factor = sfx->pitch_of(0);
        ASSERT_GE(factor, LOW);
        ASSERT_LE(factor, HIGH);
        lowest = std::min(lowest, factor);
        highest = std::max(highest, factor);
        let_ring_out(*sfx);
    }
    // With four percent either way the band is 0.08 wide, and each end strip of 0.005 is a
    // sixteenth of it. Even draws would put about 25 of the 400 in each strip.
    EXPECT_LT(lowest, LOW + 0.005);
    EXPECT_GT(highest, HIGH - 0.005);
}

TEST_F(SfxTest, TheSameSeedGivesTheSamePitchesAndAnotherSeedOthers) {
    add_blips();
    const auto pitches = [&](std::uint64_t seed) {
        // Each call starts a new Sfx, so the sequence begins again from the seed.
        auto sfx = make_sfx(seed);
        std::vector<double> out;
        for (int i = 0; i < 5; ++i) {
            sfx->play(Sound::ui);
            out.push_back(sfx->pitch_of(0));
            let_ring_out(*sfx);
        }
        return out;
    };
    EXPECT_EQ(pitches(7), pitches(7));
    EXPECT_NE(pitches(7), pitches(8));
}

TEST_F(SfxTest, ElevenEffectsAtOnceTenSoundAndTheEleventhIsDropped) {
    // Each sample is constant, so the random pitch changes how long it lasts but not its level.
    // Ten drops add up to about 0.4, and the coin would raise that to 0.5.
    add_asset(QStringLiteral("drop"), steady(0.04, RATE));
    add_asset(QStringLiteral("coin"), steady(0.1, RATE));  // louder, so it would show
    auto sfx = make_sfx();
    sfx->play(Sound::drop);
    // The level of one drop is measured rather than taken as 0.04, so the sum below does not
    // depend on the gain an effect is played with.
    const double one = settled_level();
    let_ring_out(*sfx);

    for (int i = 0; i < Sfx::POOL_SIZE; ++i) sfx->play(Sound::drop);
    listen(1000);
    sfx->play(Sound::coin);  // the eleventh
    EXPECT_EQ(sfx->sounding_count(), Sfx::POOL_SIZE);
    for (int i = 0; i < Sfx::POOL_SIZE; ++i) EXPECT_EQ(sfx->held_by(i), QStringLiteral("drop")) << i;
    EXPECT_NEAR(settled_level(), Sfx::POOL_SIZE * one, 1e-3);

    // Nothing was queued: once the ten end, silence.
    let_ring_out(*sfx);
    EXPECT_EQ(peak(listen(4096)), 0.f);
}

TEST_F(SfxTest, AnEffectGoesToTheFirstIdlePlayerInPoolOrder) {
    add_asset(QStringLiteral("ui"), steady(0.1, 100));
    add_asset(QStringLiteral("coin"), steady(0.1, RATE));
    auto sfx = make_sfx();
    sfx->play(Sound::ui);    // player 0, soon over
    sfx->play(Sound::coin);  // player 1, still sounding
    sfx->play(Sound::ui);    // player 2, soon over
    // 2048 frames are far more than the 100 of each ui blip, even slowed to LOW, and far fewer
    // than the coin lasts. That leaves players 0 and 2 idle around a busy player 1.
    listen(2048);
    ASSERT_FALSE(sfx->sounding(0));
    ASSERT_TRUE(sfx->sounding(1));
    sfx->play(Sound::coin);
    EXPECT_EQ(sfx->held_by(0), QStringLiteral("coin"));
    EXPECT_TRUE(sfx->sounding(0));
    EXPECT_FALSE(sfx->sounding(2));
    // Players 0 and 1 are both busy now, so the search passes them and ends at 2.
    sfx->play(Sound::coin);
    EXPECT_EQ(sfx->held_by(2), QStringLiteral("coin"));
}

TEST_F(SfxTest, SoundSwitchedOffSilencesEffectsButNotTheMusic) {
    add_asset(QStringLiteral("music_calm"), steady(0.1, RATE));
    add_asset(QStringLiteral("coin"), steady(0.3, RATE));
    auto music = std::make_unique<Music>(*store, *device, asset_base());
    auto sfx = make_sfx();
    const double music_only = settled_level();
    // Nothing tells Sfx of the change; the next play has to heed the store by itself.
    store->sound_on = false;
    sfx->play(Sound::coin);
    EXPECT_EQ(sfx->sounding_count(), 0);
    EXPECT_TRUE(music->playing(Music::Layer::calm));
    EXPECT_NEAR(settled_level(), music_only, 1e-4);
    // Without this the comparison above would also hold if the music had been silent all along.
    EXPECT_GT(music_only, 0.05);
}

TEST_F(SfxTest, MusicSwitchedOffStopsBothLayersButEffectsStillPlay) {
    add_asset(QStringLiteral("music_calm"), steady(0.1, RATE));
    add_asset(QStringLiteral("music_energy"), steady(0.1, RATE));
    add_asset(QStringLiteral("coin"), steady(0.3, RATE));
    auto music = std::make_unique<Music>(*store, *device, asset_base());
    auto sfx = make_sfx();
    store->music_on = false;
    // Music already sounds by now, so the switch is put into effect through apply.
    music->apply();
    EXPECT_FALSE(music->playing(Music::Layer::calm));
    EXPECT_FALSE(music->playing(Music::Layer::energy));
    EXPECT_EQ(peak(listen(4096)), 0.f);
    sfx->play(Sound::coin);
    EXPECT_TRUE(sfx->sounding(0));
    // The coin alone gives 0.3. A calm layer still running would add more than 0.05, as the test
    // before shows, and break the tolerance.
    EXPECT_NEAR(settled_level(), 0.3, 0.01);
}

TEST_F(SfxTest, PlayMergeChoosesTheSoundByChainAndValue) {
    // The rows stand on both sides of the limits: 256 is big even at chain 1 while 128 is not, and
    // chain 4 is big even at value 8 while chain 3 is not.
    const struct {
        int chain;
        qint64 value;
        const char* name;
        double pitch;  // before the random factor
    } cases[] = {
        {1, 256, "bigmerge", 1.0}, {4, 8, "bigmerge", 1.0}, {2, 512, "bigmerge", 1.0},
        {3, 128, "merge3", 1.15},  {2, 16, "merge2", 1.0},  {1, 4, "merge", 1.0},
        {1, 128, "merge", 1.0},
    };
    add_blips();
    auto sfx = make_sfx();
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "chain " << c.chain << ", value " << c.value);
        sfx->play_merge(c.chain, c.value);
        EXPECT_EQ(sfx->held_by(0), QString::fromLatin1(c.name));
        EXPECT_GE(sfx->pitch_of(0), c.pitch * LOW);
        EXPECT_LE(sfx->pitch_of(0), c.pitch * HIGH);
        let_ring_out(*sfx);
    }
}

TEST_F(SfxTest, PlayDropPicksEachOfTheThreeDropsAboutAsOften) {
    add_blips();
    auto sfx = make_sfx();
    QMap<QString, int> counts;
    for (int i = 0; i < 600; ++i) {
        sfx->play_drop();
        ++counts[sfx->held_by(0)];
        let_ring_out(*sfx);
    }
    // QMap keeps its keys sorted, so one comparison shows that all three drops came up and no
    // other sound did.
    EXPECT_EQ(counts.keys(), (QStringList{"drop", "drop2", "drop3"}));
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        // An even choice gives 200 each, with a spread of about 11.5, so the limits lie more than
        // four spreads away.
        EXPECT_GT(it.value(), 150) << it.key().toStdString();
        EXPECT_LT(it.value(), 250) << it.key().toStdString();
    }
}

TEST_F(SfxTest, MissingOrBrokenAssetsPlayNothing) {
    add_asset(QStringLiteral("drop"), steady(0.1, 100));
    QFile broken(assets.filePath(QStringLiteral("coin.wav")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write("RIFF\x10\0\0\0WAVEfmt garbage that is not a sound");
    broken.close();
    auto sfx = make_sfx();
    EXPECT_TRUE(sfx->loaded(Sound::drop));
    EXPECT_FALSE(sfx->loaded(Sound::coin));
    EXPECT_FALSE(sfx->loaded(Sound::ui));
    for (const Sound sound : {Sound::coin, Sound::ui}) {
        sfx->play(sound);
        EXPECT_EQ(sfx->sounding_count(), 0);
    }
    EXPECT_EQ(peak(listen(2048)), 0.f);
    sfx->play(Sound::drop);
    EXPECT_EQ(sfx->sounding_count(), 1);
}

TEST_F(SfxTest, BadPitchesAreIgnored) {
    add_blips();
    auto sfx = make_sfx();
    // Such a pitch drops the effect altogether rather than playing it at some nearest valid pitch,
    // hence the count of 0.
    for (double pitch : {0.0, -1.0, std::nan(""), HUGE_VAL}) {
        sfx->play(Sound::ui, pitch);
        EXPECT_EQ(sfx->sounding_count(), 0) << pitch;
    }
}

TEST_F(SfxTest, VibrationFollowsItsSwitch) {
    auto sfx = make_sfx();
    sfx->vibrate();
    sfx->vibrate(120);
    store->vibrate_on = false;
    sfx->vibrate();
    sfx->vibrate(40);
    // 25 is the length used when none is given. The two calls made after the switch went off leave
    // no entry.
    EXPECT_EQ(vibration.lengths, (QList<int>{25, 120}));
}

}  // namespace
}  // namespace tilvana
