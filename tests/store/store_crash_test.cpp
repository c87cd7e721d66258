// A writer process killed at random moments while it saves must always leave a whole state
// behind: save.cfg readable and consistent (never the defaults once a save has happened), and
// the backup, when there is one, whole as well.
#include "store/store.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include "core/random.h"
#include "store/store_fixture.h"
#include "tools/store_writer_state.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

using StoreCrash = StoreFixture;

bool wait_for_file(const QString& path, int ms) {
    QElapsedTimer t;
    t.start();
    while (!QFileInfo::exists(path)) {
        if (t.elapsed() > ms) return false;
        QThread::msleep(1);
    }
    return true;
}

TEST_F(StoreCrash, KilledWriterAlwaysLeavesAWholeState) {
    Rng rng(0x5a7e);
    qint64 last_seen = 0;
    for (int kill = 0; kill < 20; ++kill) {
        SCOPED_TRACE(kill);
        QProcess writer;
        writer.start(QStringLiteral(STORE_WRITER_PATH), {dir.path()});
        ASSERT_TRUE(writer.waitForStarted(5000));
        if (kill == 0) {
            ASSERT_TRUE(wait_for_file(path(u"save.cfg"_s), 5000));
        }
        QThread::msleep(rng.next_u32() % 60);
        writer.kill();  // SIGKILL: no handler, no flush, nothing runs after it
        ASSERT_TRUE(writer.waitForFinished(5000));
        ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit) << "the writer stopped by itself";

        StoreLog log;
        const Store store(dir.path(), i18n, clock);
        EXPECT_TRUE(log.warnings.isEmpty()) << log.warnings.join(u'\n').toStdString();
        EXPECT_GE(store.best_score, std::max<qint64>(1, last_seen));
        EXPECT_TRUE(crash_state::whole(store)) << "state " << store.best_score;
        last_seen = store.best_score;

        if (exists(u"save.cfg.bak"_s)) {
            QTemporaryDir other;
            ASSERT_TRUE(QFile::copy(path(u"save.cfg.bak"_s), other.filePath(u"save.cfg"_s)));
            I18n other_i18n;
            const Store backup(other.path(), other_i18n, clock);
            EXPECT_GE(backup.best_score, 1);
            EXPECT_TRUE(crash_state::whole(backup)) << "backup " << backup.best_score;
        }
    }
}

}  // namespace
}  // namespace tilvana
