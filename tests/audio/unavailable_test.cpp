// Without a usable sound device, or with no sounds packaged, the game stays silent and nothing
// else changes: every call is harmless.
#include <gtest/gtest.h>

#include <AL/alc.h>
#include <AL/efx.h>

#include "audio_fixture.h"
#include "audio/music.h"
#include "audio/sfx.h"
#include "support/fake_vibration.h"

namespace tilvana {
namespace {

// Puts Music and Sfx through the same session of calls on a device that does not open, on the null
// driver and with no sound files, then checks an idle loopback device by itself. Each test builds
// its device first and the two services on top of it. Both services read from the temporary
// folder, which stays empty unless a test calls add_every_sound. What they report afterwards shows
// which part of the chain was absent.
class NoSound : public StoreFixture {
protected:
    QTemporaryDir assets;
    std::unique_ptr<Store> store = open_store();
    FakeVibration vibration;

    void add_every_sound() {
        QStringList names = Sfx::NAMES;
        names << QStringLiteral("music_calm") << QStringLiteral("music_energy");
        for (const QString& name : names)
            ASSERT_TRUE(write_sound(assets.filePath(name + QStringLiteral(".wav")), sine(440, 0.5)));
    }
    // Everything a game session asks of the two services.
    static void exercise(Music& music, Sfx& sfx) {
        // The order leads through a whole fade: the new intensity sets a target, and a step of
        // FADE_SECONDS completes the way to it. The device test relies on that when it expects the
        // final volume.
        music.apply();
        music.set_intensity(0.15);
        music.advance_fade(Music::FADE_SECONDS);
        // Twelve drops are more than the pool holds, so with half second sounds the refusal of an
        // effect is exercised too.
        for (int i = 0; i < 12; ++i) sfx.play_drop();
        sfx.play_merge(3, 64);
        sfx.play(Sound::coin, 1.2);
        sfx.vibrate(45);
    }
};

TEST_F(NoSound, ADeviceThatDoesNotOpenMakesEveryCallANoOp) {
    add_every_sound();
    AudioDevice device("tilvana: no such output device");
    ASSERT_FALSE(device.available());
    EXPECT_TRUE(device.render(1024).empty());
    Music music(*store, device, assets.path());
    Sfx sfx(*store, device, vibration, assets.path(), 1);
    exercise(music, sfx);
    EXPECT_FALSE(music.has_sound(Music::Layer::calm));
    EXPECT_FALSE(music.playing(Music::Layer::calm));
    EXPECT_EQ(music.offset(Music::Layer::calm), 0);
    // The files are all there in this test, so it is the device alone that keeps them from
    // loading.
    EXPECT_FALSE(sfx.loaded(Sound::drop));
    EXPECT_EQ(sfx.sounding_count(), 0);
    EXPECT_EQ(sfx.held_by(0), QString());
    // The volume still follows the game, ready for nothing; vibration needs no sound device.
    EXPECT_NEAR(music.energy_db(), -51.45, 1e-9);
    EXPECT_EQ(vibration.lengths, QList<int>{45});
}

TEST_F(NoSound, TheSilentNullDriverIsAWorkingDevice) {
    // ALSOFT_DRIVERS tells OpenAL Soft which output to use; without it the default device could be
    // a real sound card.
    if (qgetenv("ALSOFT_DRIVERS") != "null") GTEST_SKIP() << "needs ALSOFT_DRIVERS=null";
    add_every_sound();
    AudioDevice device;
    ASSERT_TRUE(device.available());
    EXPECT_FALSE(device.is_loopback());
    EXPECT_TRUE(device.render(1024).empty());
    // No auxiliary sends: nothing of the game goes through an effect.
    ALCint sends = -1;
    // sends starts at -1, so a query that writes nothing cannot pass for the expected 0.
    alcGetIntegerv(alcGetContextsDevice(alcGetCurrentContext()), ALC_MAX_AUXILIARY_SENDS, 1, &sends);
    EXPECT_EQ(sends, 0);
    Music music(*store, device, assets.path());
    Sfx sfx(*store, device, vibration, assets.path(), 1);
    // Both layers run as soon as Music is built, before exercise calls apply.
    EXPECT_TRUE(music.playing(Music::Layer::calm));
    EXPECT_TRUE(music.playing(Music::Layer::energy));
    exercise(music, sfx);
    EXPECT_TRUE(sfx.loaded(Sound::gameover));
    // This device mixes in real time, so how many effects still sound depends on how quickly the
    // test ran; only an exact count would be fragile.
    EXPECT_GT(sfx.sounding_count(), 0);
}

TEST_F(NoSound, MissingAssetsLeaveEverythingSilent) {
    auto device = AudioDevice::open_loopback(RATE);
    ASSERT_TRUE(device->available());
    Music music(*store, *device, assets.path());
    Sfx sfx(*store, *device, vibration, assets.path(), 1);
    exercise(music, sfx);
    // Sound values number the entries of NAMES, so the cast walks through every effect.
    for (int i = 0; i < Sfx::NAME_COUNT; ++i) EXPECT_FALSE(sfx.loaded(Sound(i))) << Sfx::NAMES[i].toStdString();
    EXPECT_FALSE(music.playing(Music::Layer::calm));
    EXPECT_EQ(sfx.sounding_count(), 0);
    EXPECT_EQ(peak(device->render(4096)), 0.f);
}

TEST_F(NoSound, ALoopbackDeviceWithNothingPlayingRendersSilence) {
    auto device = AudioDevice::open_loopback(RATE);
    ASSERT_TRUE(device->is_loopback());
    const std::vector<float> out = device->render(3000);
    EXPECT_EQ(out.size(), 3000u);
    EXPECT_EQ(peak(out), 0.f);
    // A count of zero or below gives an empty result, not an error.
    EXPECT_TRUE(device->render(0).empty());
    EXPECT_TRUE(device->render(-5).empty());
}

}  // namespace
}  // namespace tilvana
