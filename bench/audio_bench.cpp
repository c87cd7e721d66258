// Cost of sound on the paths the game takes: start-up (decoding every packaged sample once) and
// playing an effect during a drop, which must only hand a loaded sample to an idle player.
// Runs on an OpenAL Soft loopback device, so no sound card is needed and nothing is heard.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "platform/audio_device.h"
#include "platform/clock.h"
#include "platform/vibration.h"
#include "i18n/i18n.h"
#include "audio/music.h"
#include "audio/sfx.h"
#include "store/store.h"

namespace tilvana {
namespace {

struct Profile {
    Profile() {
        static int argc = 1;
        static char name[] = "audio_bench";
        static char* argv[] = {name, nullptr};
        static QCoreApplication app(argc, argv);
    }
    QTemporaryDir dir;
    FixedClock clock{2024, 12, 20};
    I18n i18n;
    Store store{dir.path(), i18n, clock};
    std::unique_ptr<AudioDevice> device = AudioDevice::open_loopback();
    SystemVibration vibration;
};

void BM_MusicStartUp(benchmark::State& state) {
    Profile p;
    for (auto _ : state) {
        Music music(p.store, *p.device);
        benchmark::DoNotOptimize(music.has_sound(Music::Layer::calm));
    }
}
BENCHMARK(BM_MusicStartUp)->Unit(benchmark::kMillisecond);

void BM_SfxStartUp(benchmark::State& state) {
    Profile p;
    for (auto _ : state) {
        Sfx sfx(p.store, *p.device, p.vibration);
        benchmark::DoNotOptimize(sfx.loaded(Sound::drop));
    }
}
BENCHMARK(BM_SfxStartUp)->Unit(benchmark::kMillisecond);

// One drop's sounds: a knock and a merge, the pool emptied between rounds so every play finds
// an idle player (a full pool is the cheaper path: the effect is dropped).
void BM_PlayDropAndMerge(benchmark::State& state) {
    Profile p;
    Sfx sfx(p.store, *p.device, p.vibration, QStringLiteral(":/assets/sfx"), 1);
    int played = 0;
    for (auto _ : state) {
        sfx.play_drop();
        sfx.play_merge(2, 64);
        played += 2;
        if (played >= Sfx::POOL_SIZE) {
            state.PauseTiming();
            p.device->render(44100 * 2);  // every effect has run out after two seconds
            played = 0;
            state.ResumeTiming();
        }
    }
}
BENCHMARK(BM_PlayDropAndMerge)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace tilvana
