// A write that fails leaves the changes unsaved and schedules its own retry, so later changes
// still reach the file without anyone calling flush(), and a lasting failure does not spin.
#include "store/store.h"

#include <gtest/gtest.h>

#include <chrono>

#include "store/store_fixture.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// The data directory can be turned into a regular file and back: every write fails meanwhile,
// even for root.
class StoreRetry : public StoreFixture {
protected:
    void SetUp() override {
        data_dir = dir.filePath(u"data"_s);
        ASSERT_TRUE(QDir().mkpath(data_dir));
        store = open_store();
    }

    void break_disk() {
        ASSERT_TRUE(QFile::rename(data_dir, dir.filePath(u"away"_s)));
        QFile file(data_dir);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    void mend_disk() {
        ASSERT_TRUE(QFile::remove(data_dir));
        ASSERT_TRUE(QFile::rename(dir.filePath(u"away"_s), data_dir));
    }
    qint64 saved_coins() { return Store(data_dir, i18n, clock).coins; }
    int failures() const { return int(log.warnings.count(u"could not write save file"_s)); }

    StoreLog log;
    StderrCapture err;  // the one line that says progress cannot be saved
    std::unique_ptr<Store> store;
};

TEST_F(StoreRetry, AFailedWriteIsRetriedByItselfAndTakesLaterChangesWithIt) {
    struct Case {
        const char* what;
        bool deferred;  // the failed write was save_soon()'s, else save()'s
        bool more_changes;  // a later change asks for a write soon while the retry waits
    };
    const Case cases[] = {
        {"deferred, later change", true, true},
        {"deferred, no later change", true, false},
        {"at once, later change", false, true},
        {"at once, no later change", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store->set_retry_backoff(0ms, 0ms);  // retried at the next frame, so no clock runs here
        writes = 0;
        log.warnings.clear();
        break_disk();
        store->coins = 1;
        if (c.deferred) {
            store->save_soon();
            next_frame();
        } else {
            EXPECT_FALSE(store->save());
        }
        EXPECT_EQ(failures(), 1);
        EXPECT_TRUE(store->unsaved());
        EXPECT_EQ(store->scheduled_write(), 0ms);

        mend_disk();
        if (c.more_changes) {
            store->coins = 2;
            store->save_soon();
        }
        next_frame();  // the retry, no flush
        EXPECT_EQ(writes, 1);
        EXPECT_FALSE(store->unsaved());
        EXPECT_EQ(store->scheduled_write(), std::nullopt);
        EXPECT_EQ(saved_coins(), c.more_changes ? 2 : 1);
        next_frame();
        EXPECT_EQ(writes, 1);  // nothing left to write
    }
}

TEST_F(StoreRetry, ALastingFailureWaitsLongerEachTimeInsteadOfSpinning) {
    store->set_retry_backoff(1h, 4h);  // longer than any test takes
    break_disk();
    store->coins = 1;
    store->save_soon();
    next_frame();
    EXPECT_EQ(failures(), 1);
    EXPECT_EQ(store->scheduled_write(), 1h);
    // Frames pass and changes ask for writes soon: they ride on the waiting retry.
    for (int frame = 0; frame < 20; ++frame) {
        store->coins += 1;
        store->save_soon();
        next_frame();
    }
    EXPECT_EQ(failures(), 1);
    EXPECT_EQ(store->scheduled_write(), 1h);
    // Writes asked for at once still try, and each failure doubles the wait, up to its cap.
    for (const auto expected : {2h, 4h, 4h}) {
        EXPECT_FALSE(store->save());
        EXPECT_EQ(store->scheduled_write(), expected);
    }
    EXPECT_EQ(failures(), 4);

    mend_disk();
    store->flush();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(saved_coins(), 21);
    EXPECT_EQ(store->scheduled_write(), std::nullopt);
    // A success starts the back-off again from its first step.
    break_disk();
    EXPECT_FALSE(store->save());
    EXPECT_EQ(store->scheduled_write(), 1h);
    mend_disk();
}

TEST_F(StoreRetry, TheGameBacksOffFromHalfASecondToHalfAMinute) {
    break_disk();
    for (const auto expected : {500ms, 1000ms, 2000ms, 4000ms, 8000ms, 16000ms, 30000ms, 30000ms}) {
        EXPECT_FALSE(store->save());
        EXPECT_EQ(store->scheduled_write(), expected);
    }
    mend_disk();
}

TEST_F(StoreRetry, WithoutAFailureWritesSoonStayOnePerFrame) {
    store->save_soon();
    EXPECT_EQ(store->scheduled_write(), 0ms);
    store->save_soon();
    next_frame();
    EXPECT_EQ(writes, 1);
    EXPECT_EQ(store->scheduled_write(), std::nullopt);
    EXPECT_FALSE(store->unsaved());
}

}  // namespace
}  // namespace tilvana
