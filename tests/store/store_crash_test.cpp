// A writer process killed in the middle of a save must always leave a whole state behind:
// save.cfg, or the backup it is recovered from, readable and holding the state before or after
// that write, never the defaults once a save has happened.
#include "store/store.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QThread>

#include "core/random.h"
#include "store/store_fixture.h"
#include "tools/store_writer_state.h"
#include "support/child_process.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

class StoreCrash : public StoreFixture {
protected:
    // The whole state n in save.cfg, with the state n - 1 as its backup.
    void seed(qint64 n) {
        auto store = open_store();
        crash_state::fill(*store, n - 1);
        ASSERT_TRUE(store->save());
        crash_state::fill(*store, n);
        ASSERT_TRUE(store->save());
    }

    // Runs the writer once; it kills itself after `crash_step`. Returns whether it crashed.
    bool write_and_crash(WriteStep crash_step) {
        QProcess writer;
        start_program(writer, QStringLiteral(STORE_WRITER_PATH),
                     {dir.path(), QString::number(int(crash_step))});
        EXPECT_TRUE(writer.waitForStarted(10'000));
        EXPECT_TRUE(writer.waitForFinished(30'000));
        return writer.exitStatus() == QProcess::CrashExit;
    }

    // The state the next start loads, as a best_score; -1 when it is not a whole one.
    qint64 loaded_state() {
        StoreLog quiet;  // recovering from the backup is expected after some of the crashes
        const Store store(dir.path(), i18n, clock);
        return crash_state::whole(store) ? store.best_score : -1;
    }

    QStringList temporaries() const {
        return QDir(dir.path()).entryList({u"*.tmp.*"_s}, QDir::AllEntries | QDir::Hidden);
    }
};

constexpr WriteStep ALL_STEPS[] = {WriteStep::temp_written,   WriteStep::temp_synced,
                                   WriteStep::damaged_kept,   WriteStep::backup_written,
                                   WriteStep::backup_renamed, WriteStep::save_renamed,
                                   WriteStep::directory_synced};

// Killed after each step of a write, from a good save.cfg (state 5, backup 4) and from a
// damaged save.cfg whose backup holds state 5: the next start has state 5 or 6, and the write
// after that goes through as usual.
TEST_F(StoreCrash, KilledAfterAnyStepTheNextStartHasTheStateBeforeOrAfterTheWrite) {
    const QByteArray damaged = "[game]\nbest_score=5\ncoins=[1, 2\n";
    for (const bool recovered : {false, true}) {
        for (const WriteStep step : ALL_STEPS) {
            SCOPED_TRACE(testing::Message() << (recovered ? "recovered" : "good") << " step "
                                            << int(step));
            for (const QString& name : files()) QFile::remove(path(name));
            seed(5);
            if (recovered) {
                QFile::remove(path(u"save.cfg.bak"_s));
                ASSERT_TRUE(QFile::rename(path(u"save.cfg"_s), path(u"save.cfg.bak"_s)));
                put(u"save.cfg"_s, damaged);
            }
            // A good save has nothing to keep aside; a recovered one has no backup to write,
            // since the backup already holds the state before the write.
            const bool reached = recovered ? step != WriteStep::backup_written &&
                                                 step != WriteStep::backup_renamed
                                           : step != WriteStep::damaged_kept;
            EXPECT_EQ(write_and_crash(step), reached);

            const qint64 after_crash = loaded_state();
            const bool renamed = !reached || step >= WriteStep::save_renamed;
            EXPECT_EQ(after_crash, renamed ? 6 : 5);
            if (recovered && step >= WriteStep::damaged_kept) {
                EXPECT_EQ(read(u"save.cfg.damaged"_s), damaged);
            }
            EXPECT_TRUE(temporaries().isEmpty()) << temporaries().join(u' ').toStdString();

            // And the game goes on from there: one more write lands whole, with a whole backup.
            auto store = open_store();
            crash_state::fill(*store, store->best_score + 1);
            ASSERT_TRUE(store->save());
            EXPECT_EQ(loaded_state(), after_crash + 1);
            QTemporaryDir other;
            ASSERT_TRUE(QFile::copy(path(u"save.cfg.bak"_s), other.filePath(u"save.cfg"_s)));
            I18n other_i18n;
            const Store backup(other.path(), other_i18n, clock);
            EXPECT_TRUE(crash_state::whole(backup));
            EXPECT_EQ(backup.best_score, after_crash);
        }
    }
}

// Kills at random moments of a writer that saves state after state. Wherever a kill lands,
// save.cfg loads without a recovery, whole, and never older than before; so does the backup.
TEST_F(StoreCrash, KilledAtRandomMomentsTheWriterAlwaysLeavesAWholeState) {
    seed(2);
    Rng rng(0x5a7e);
    qint64 last_seen = 2;
    for (int kill = 0; kill < 20; ++kill) {
        SCOPED_TRACE(kill);
        QProcess writer;
        start_program(writer, QStringLiteral(STORE_WRITER_PATH), {dir.path()});
        ASSERT_TRUE(writer.waitForStarted(10'000));
        QThread::msleep(rng.next_u32() % 60);
        writer.kill();  // SIGKILL: no handler, no flush, nothing runs after it
        ASSERT_TRUE(writer.waitForFinished(10'000));
        ASSERT_EQ(writer.exitStatus(), QProcess::CrashExit) << "the writer stopped by itself";

        StoreLog log;
        const Store store(dir.path(), i18n, clock);
        EXPECT_TRUE(log.warnings.isEmpty()) << log.warnings.join(u'\n').toStdString();
        EXPECT_GE(store.best_score, last_seen);
        EXPECT_TRUE(crash_state::whole(store)) << "state " << store.best_score;
        last_seen = store.best_score;

        QTemporaryDir other;
        ASSERT_TRUE(QFile::copy(path(u"save.cfg.bak"_s), other.filePath(u"save.cfg"_s)));
        I18n other_i18n;
        const Store backup(other.path(), other_i18n, clock);
        EXPECT_GE(backup.best_score, 1);
        EXPECT_TRUE(crash_state::whole(backup)) << "backup " << backup.best_score;
    }
}

}  // namespace
}  // namespace tilvana
