// A sound output left closed at start-up (the game opens it after its first frame): nothing is
// lost by the wait. An effect played before it opened opens it and is heard; the music starts
// as it opens, at the energy asked for meanwhile; a pause asked for meanwhile holds.
#include <gtest/gtest.h>

#include "audio_fixture.h"
#include "audio/music.h"
#include "audio/sfx.h"
#include "support/fake_vibration.h"

namespace tilvana {
namespace {

class LaterOpen : public StoreFixture {
protected:
    // Closed last, after every player built on it.
    std::unique_ptr<AudioDevice> device =
        AudioDevice::open_loopback(RATE, AudioDevice::Opening::when_asked);
    QTemporaryDir assets;
    std::unique_ptr<Store> store = open_store();
    FakeVibration vibration;

    void SetUp() override { ASSERT_TRUE(assets.isValid()); }
    void add_asset(const QString& name, const std::vector<std::int16_t>& samples) {
        ASSERT_TRUE(write_sound(assets.filePath(name + QStringLiteral(".wav")), samples));
    }
};

TEST_F(LaterOpen, TheDeviceWaitsAndThenRunsWhatWasAskedOnceInOrder) {
    EXPECT_FALSE(device->opened());
    EXPECT_FALSE(device->available());
    EXPECT_TRUE(device->render(256).empty());
    QStringList ran;
    device->when_opened([&] { ran << QStringLiteral("first"); });
    const int dropped = device->when_opened([&] { ran << QStringLiteral("dropped"); });
    device->when_opened([&] {
        ran << QStringLiteral("second");
        // Already open: an action given now runs at once.
        device->when_opened([&] { ran << QStringLiteral("nested"); });
    });
    device->forget_opened(dropped);
    EXPECT_TRUE(ran.isEmpty());
    device->open();
    ASSERT_TRUE(device->available()) << "OpenAL Soft's loopback device did not open";
    EXPECT_EQ(ran, QStringList({QStringLiteral("first"), QStringLiteral("second"),
                                QStringLiteral("nested")}));
    device->open();
    EXPECT_EQ(ran.size(), 3);
    device->when_opened([&] { ran << QStringLiteral("after"); });
    EXPECT_EQ(ran.last(), QStringLiteral("after"));
}

TEST_F(LaterOpen, AnEffectPlayedBeforeTheDeviceOpenedIsHeard) {
    store->music_on = false;
    add_asset(QStringLiteral("ui"), sine(600, 0.25));
    Sfx sfx(*store, *device, vibration, assets.path(), 1);
    EXPECT_FALSE(device->opened());
    EXPECT_FALSE(sfx.loaded(Sound::ui));
    sfx.play(Sound::ui);
    EXPECT_TRUE(device->opened());
    EXPECT_TRUE(sfx.loaded(Sound::ui));
    EXPECT_TRUE(sfx.sounding(0));
    EXPECT_GT(rms(device->render(4096)), 0.2);
}

TEST_F(LaterOpen, SoundOffOpensNothing) {
    store->sound_on = false;
    add_asset(QStringLiteral("ui"), sine(600, 0.25));
    Sfx sfx(*store, *device, vibration, assets.path(), 1);
    sfx.play(Sound::ui);
    EXPECT_FALSE(device->opened());
}

TEST_F(LaterOpen, TheMusicStartsAsTheDeviceOpensAtTheEnergyAskedForMeanwhile) {
    store->music_on = true;
    add_asset(QStringLiteral("music_calm"), steady(0.25, RATE * 2));
    add_asset(QStringLiteral("music_energy"), steady(0.25, RATE * 2));
    Music music(*store, *device, assets.path(), Music::Refill::by_hand);
    music.apply();
    music.set_intensity(1.0);
    music.advance_fade(Music::FADE_SECONDS);
    EXPECT_FALSE(music.playing(Music::Layer::calm));
    EXPECT_NEAR(music.energy_db(), Music::ENERGY_MAX_DB, 1e-9);
    device->open();
    EXPECT_TRUE(music.playing(Music::Layer::calm));
    EXPECT_TRUE(music.playing(Music::Layer::energy));
    // Both layers, the energy one at its full level: louder than the calm one alone could be.
    const std::vector<float> heard = device->render(8192);
    const double calm_alone = 0.25 * std::pow(10.0, Music::CALM_DB / 20);
    EXPECT_GT(mean(heard, 4096), calm_alone * 1.5);
}

TEST_F(LaterOpen, AMusicOrEffectsGoneBeforeTheDeviceOpenedAreNotCalled) {
    add_asset(QStringLiteral("ui"), sine(600, 0.25));
    {
        Music music(*store, *device, assets.path(), Music::Refill::by_hand);
        Sfx sfx(*store, *device, vibration, assets.path(), 1);
    }
    device->open();
    EXPECT_TRUE(device->available());
}

}  // namespace
}  // namespace tilvana
