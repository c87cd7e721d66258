// Saves the store again and again, each time with the next whole state, until it is killed: the
// crash test kills it at random moments. Usage: store_writer DATA_DIR
//
// With a step (the number of a WriteStep), it saves the next state once and kills itself with
// SIGKILL right after that step, as a crash there would: store_writer DATA_DIR STEP. It exits
// with 0 when the write never came to that step.
#include <QCoreApplication>
#include <QElapsedTimer>

#include <csignal>

#include "platform/clock.h"
#include "i18n/i18n.h"
#include "store/store.h"
#include "tools/store_writer_state.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2 && argc != 3) return 2;
    tilvana::FixedClock clock(2024, 12, 20);
    tilvana::I18n i18n;
    tilvana::Store store(QString::fromLocal8Bit(argv[1]), i18n, clock);
    if (argc == 3) {
        const int crash_step = QByteArray(argv[2]).toInt();
        store.set_write_step_hook([crash_step](tilvana::WriteStep s) {
            if (int(s) == crash_step) std::raise(SIGKILL);
        });
        tilvana::crash_state::fill(store, store.best_score + 1);
        return store.save() ? 0 : 1;
    }
    // A bound, so a writer whose test has gone away does not run on.
    QElapsedTimer running;
    running.start();
    for (qint64 n = store.best_score + 1; running.elapsed() < 20'000; ++n) {
        tilvana::crash_state::fill(store, n);
        if (!store.save()) return 1;
    }
    return 0;
}
