// Saves the store again and again, each time with the next whole state, until it is killed.
// The crash test kills it at random moments. Usage: store_writer DATA_DIR
#include <QCoreApplication>
#include <QElapsedTimer>

#include "platform/clock.h"
#include "i18n/i18n.h"
#include "store/store.h"
#include "tools/store_writer_state.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) return 2;
    tilvana::FixedClock clock(2024, 12, 20);
    tilvana::I18n i18n;
    tilvana::Store store(QString::fromLocal8Bit(argv[1]), i18n, clock);
    // A bound, so a writer whose test has gone away does not run on.
    QElapsedTimer running;
    running.start();
    for (qint64 n = store.best_score + 1; running.elapsed() < 20'000; ++n) {
        tilvana::crash_state::fill(store, n);
        if (!store.save()) return 1;
    }
    return 0;
}
