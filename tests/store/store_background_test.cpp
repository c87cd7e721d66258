// Writes the store hands to its writer thread: the last state handed over is the one on the disk,
// states that pile up behind a slow write are written once, a store that goes away first puts
// what it was given on the disk, and a failure is told on the main thread.
#include "store/store.h"

#include <gtest/gtest.h>

#include <QThread>

#include <chrono>
#include <semaphore>

#include "store/store_fixture.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

class StoreBackground : public StoreFixture {
protected:
    // The coins save.cfg holds, read from the bytes themselves (a store opened here would wait
    // for the writes in flight first).
    qint64 coins_on_disk() const {
        const SaveText text = read_save_text(read(u"save.cfg"_s));
        const SaveValue* coins = find(text.fields, u"coins");
        return coins && coins->integer() ? *coins->integer() : -1;
    }
};

TEST_F(StoreBackground, StatesHandedOverDuringASlowWriteLandAsTheLatestOneWrittenOnce) {
    auto store = open_store();
    std::binary_semaphore entered{0}, go{0};
    bool first = true;
    store->set_write_step_hook([&](WriteStep s) {
        if (s != WriteStep::temp_written || !first) return;
        first = false;
        entered.release();
        go.acquire();
    });
    store->coins = 1;
    store->save_in_background();
    entered.acquire();  // the first state is half written
    for (qint64 coins = 2; coins <= 5; ++coins) {
        store->coins = coins;
        store->save_in_background();
    }
    EXPECT_TRUE(store->unsaved());
    go.release();
    store->wait_for_writes();
    EXPECT_EQ(writes, 2);
    EXPECT_EQ(coins_on_disk(), 5);
    EXPECT_FALSE(store->unsaved());
}

// A write at once after writes in the background comes after them, and what it returns is its
// own outcome.
TEST_F(StoreBackground, AWriteAtOnceLandsAfterTheBackgroundOnes) {
    auto store = open_store();
    for (qint64 coins = 1; coins <= 3; ++coins) {
        store->coins = coins;
        store->save_in_background();
    }
    store->coins = 4;
    EXPECT_TRUE(store->save());
    EXPECT_EQ(coins_on_disk(), 4);
    EXPECT_FALSE(store->unsaved());
}

TEST_F(StoreBackground, AStoreThatGoesAwayFirstWritesWhatItWasGivenAndWhatWasPending) {
    struct Case {
        const char* what;
        bool deferred;  // save_soon() and no frame, else save_in_background()
    };
    for (const Case c : {Case{"handed over", false}, Case{"asked for at the end of the frame", true}}) {
        SCOPED_TRACE(c.what);
        QFile::remove(path(u"save.cfg"_s));
        auto store = open_store();
        store->coins = 321;
        if (c.deferred) {
            store->save_soon();
        } else {
            store->save_in_background();
        }
        store.reset();
        EXPECT_EQ(coins_on_disk(), 321);
        EXPECT_TRUE(exists(u"save.cfg"_s));
    }
}

// Held by a screen whose frames must not wait: the end of the frame hands the write over and
// goes on while the writer is still inside it.
TEST_F(StoreBackground, WhileHeldADeferredWriteDoesNotHoldUpTheFrame) {
    auto store = open_store();
    const Store::DeferredInBackground held(*store);
    std::binary_semaphore go{0};
    bool went_on = false;  // the frame ended while the write waited for it
    store->set_write_step_hook([&](WriteStep s) {
        if (s == WriteStep::temp_written) went_on = go.try_acquire_for(std::chrono::seconds(30));
    });
    store->coins = 55;
    store->save_soon();
    QCoreApplication::processEvents();
    go.release();
    store->wait_for_writes();
    EXPECT_TRUE(went_on);
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(coins_on_disk(), 55);
}

TEST_F(StoreBackground, AStoreOpenedOnTheDirectoryReadsWhatAnotherHandedOver) {
    auto store = open_store();
    store->best_score = 9000;
    store->save_in_background();
    EXPECT_EQ(open_store()->best_score, 9000);
}

// The failure of a write in the background is told on the main thread once the event loop runs:
// the notice, the warning, the changes still unsaved and a retry waiting.
TEST_F(StoreBackground, AFailedBackgroundWriteIsToldOnTheMainThreadWithARetry) {
    data_dir = dir.filePath(u"data"_s);
    ASSERT_TRUE(QDir().mkpath(data_dir));
    auto store = open_store();
    ASSERT_TRUE(QDir().rmdir(data_dir));
    QFile squatter(data_dir);
    ASSERT_TRUE(squatter.open(QIODevice::WriteOnly));

    StoreLog log;
    StderrCapture err;
    QThread* told_on = nullptr;
    QObject::connect(store.get(), &Store::cannot_save, [&] { told_on = QThread::currentThread(); });
    store->coins = 7;
    store->save_in_background();
    while (!told_on) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    EXPECT_EQ(told_on, QCoreApplication::instance()->thread());
    EXPECT_EQ(store->cannot_save_where(), QDir::toNativeSeparators(data_dir));
    EXPECT_EQ(log.warnings.count(u"could not write save file"_s), 1);
    EXPECT_TRUE(err.text().contains(u"progress cannot be saved"_s));
    EXPECT_TRUE(store->unsaved());
    EXPECT_EQ(store->scheduled_write(), Store::RETRY_FIRST);
    EXPECT_EQ(writes, 0);

    ASSERT_TRUE(QFile::remove(data_dir));
    ASSERT_TRUE(QDir().mkpath(data_dir));
    store->flush();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(coins_on_disk(), 7);
}

}  // namespace
}  // namespace tilvana
