// Pausing the sound output while the game sleeps: OpenAL Soft's mixer stops (its silent null
// driver mixes in real time like a sound card) and playback goes on from where it stood.
#include <gtest/gtest.h>

#include <AL/al.h>

#include <QElapsedTimer>
#include <QTest>

#include <vector>

#include "platform/audio_device.h"

namespace tilvana {
namespace {

ALint offset_of(ALuint source) {
    ALint offset = 0;
    alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
    return offset;
}

// Waits, up to a generous deadline, until the source has moved on from `from`.
bool advances_from(ALuint source, ALint from) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000) {
        if (offset_of(source) != from) return true;
        QTest::qWait(10);
    }
    return false;
}

TEST(AudioPause, APausedDeviceStopsMixingAndResumesWhereItStood) {
    AudioDevice device;
    ASSERT_TRUE(device.available()) << "needs OpenAL Soft's null driver (ALSOFT_DRIVERS=null)";
    ASSERT_TRUE(device.can_pause());

    const std::vector<short> second(44100, 1000);
    ALuint buffer = 0, source = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, second.data(), ALsizei(second.size() * sizeof(short)), 44100);
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, ALint(buffer));
    alSourcei(source, AL_LOOPING, AL_TRUE);
    alSourcePlay(source);
    ASSERT_TRUE(advances_from(source, 0));

    device.set_paused(true);
    EXPECT_TRUE(device.paused());
    const ALint held = offset_of(source);
    QTest::qWait(300);  // several mixer periods: a running mixer would have moved on
    EXPECT_EQ(offset_of(source), held);
    ALint state = 0;
    alGetSourcei(source, AL_SOURCE_STATE, &state);
    EXPECT_EQ(state, AL_PLAYING);  // the source itself is not stopped

    device.set_paused(false);
    EXPECT_FALSE(device.paused());
    EXPECT_TRUE(advances_from(source, held));

    alDeleteSources(1, &source);
    alDeleteBuffers(1, &buffer);
}

TEST(AudioPause, PausingADeviceThatCannotPauseOnlyRemembersIt) {
    for (auto& device : {std::make_unique<AudioDevice>("tilvana: no such output device"),
                         AudioDevice::open_loopback()}) {
        EXPECT_FALSE(device->can_pause());
        device->set_paused(true);
        EXPECT_TRUE(device->paused());
        device->set_paused(false);
        EXPECT_FALSE(device->paused());
    }
    // A loopback device renders on demand, paused or not.
    auto loopback = AudioDevice::open_loopback();
    if (!loopback->available()) GTEST_SKIP() << "no loopback in this OpenAL";
    loopback->set_paused(true);
    EXPECT_EQ(loopback->render(64).size(), 64u);
}

}  // namespace
}  // namespace tilvana
