// Cost of the daily services on the paths the game takes often: reading the packaged poem
// catalogue at start-up, the day's fal pick (the fal screen asks it on every showing) and a
// mission report (several per drop).
#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include "platform/clock.h"
#include "services/economy.h"
#include "services/fal.h"
#include "i18n/i18n.h"
#include "services/missions.h"
#include "store/store.h"

namespace tilvana {
namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "daily_services_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

struct Services {
    QTemporaryDir dir;
    FixedClock clock{2024, 12, 20};
    I18n i18n;
    Store store{dir.path(), i18n, clock};
    Fal fal{store, clock};
    Economy economy{store, fal};
    Missions missions{store, i18n, clock, economy};
};

void BM_FalCatalogueLoad(benchmark::State& state) {
    app();
    Services s;
    for (auto _ : state) {
        Fal fal(s.store, s.clock);
        benchmark::DoNotOptimize(fal.poems.size());
    }
    state.counters["poems"] = double(s.fal.poems.size());
}
BENCHMARK(BM_FalCatalogueLoad)->Unit(benchmark::kMicrosecond);

void BM_DailyId(benchmark::State& state) {
    app();
    Services s;
    const QString key = QStringLiteral("20241220");
    for (auto _ : state) benchmark::DoNotOptimize(s.fal.daily_id(key));
    state.counters["hafez"] = double(s.fal.hafez_ids().size());
}
BENCHMARK(BM_DailyId)->Unit(benchmark::kMicrosecond);

// The write it asks for is deferred to the end of the frame, which never comes here: this is
// the bookkeeping alone.
void BM_MissionReport(benchmark::State& state) {
    app();
    Services s;
    s.missions.begin_run();
    for (auto _ : state) s.missions.report(MissionEvent::merge, 0);
}
BENCHMARK(BM_MissionReport)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace tilvana
