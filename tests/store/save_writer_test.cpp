// The writer thread: files land in the order they were handed over, bytes that wait are replaced
// by newer ones, nothing handed over is dropped when the writer goes, and failures come back as
// outcomes. A gate holds a write in the middle, so every case is arranged without timing.
#include "store/save_writer.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <atomic>
#include <cerrno>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

namespace tilvana {
namespace {

// A file writer that records what it wrote and can be held inside a write: the writer tells
// `entered` that it is writing, then waits for `go`.
class FakeDisk {
public:
    std::binary_semaphore entered{0};
    std::counting_semaphore<16> go{0};
    bool hold = false;          // each write waits for one release of `go`
    QByteArray failing_bytes;   // writes of these bytes fail with EIO

    SaveWriter::WriteFile writer() {
        return [this](const QByteArray& bytes) {
            entered.release();
            if (hold) go.acquire();
            const std::lock_guard lock(_mutex);
            if (bytes == failing_bytes) return EIO;
            _written.push_back(bytes);
            return 0;
        };
    }
    std::vector<QByteArray> written() {
        const std::lock_guard lock(_mutex);
        return _written;
    }

private:
    std::mutex _mutex;
    std::vector<QByteArray> _written;
};

std::vector<quint64> tickets(const std::vector<SaveWriter::Outcome>& outcomes) {
    std::vector<quint64> t;
    for (const SaveWriter::Outcome& o : outcomes) t.push_back(o.ticket);
    return t;
}

TEST(SaveWriter, WhileAWriteIsUnderWayOnlyTheLatestWaitingBytesAreWrittenAfterIt) {
    FakeDisk disk;
    disk.hold = true;
    SaveWriter writer(QStringLiteral("/nowhere/save.cfg"), disk.writer(), nullptr);
    EXPECT_EQ(writer.hand_over("1"), 1u);
    disk.entered.acquire();  // "1" is being written
    EXPECT_EQ(writer.hand_over("2"), 2u);
    EXPECT_EQ(writer.hand_over("3"), 3u);
    EXPECT_EQ(writer.hand_over("4"), 4u);
    disk.go.release(2);
    writer.wait_idle();
    EXPECT_EQ(disk.written(), (std::vector<QByteArray>{"1", "4"}));
    const std::vector<SaveWriter::Outcome> outcomes = writer.take_outcomes();
    EXPECT_EQ(tickets(outcomes), (std::vector<quint64>{1, 4}));
    for (const SaveWriter::Outcome& o : outcomes) EXPECT_TRUE(o.ok());
    EXPECT_TRUE(writer.take_outcomes().empty()) << "each outcome is taken once";
}

TEST(SaveWriter, BytesHandedOverOneAtATimeAreAllWrittenInOrder) {
    FakeDisk disk;
    SaveWriter writer(QStringLiteral("/nowhere/save.cfg"), disk.writer(), nullptr);
    for (const char* bytes : {"a", "b", "c"}) {
        writer.hand_over(bytes);
        writer.wait_idle();
    }
    EXPECT_EQ(disk.written(), (std::vector<QByteArray>{"a", "b", "c"}));
}

TEST(SaveWriter, GoingAwayWritesWhatIsStillWaiting) {
    FakeDisk disk;
    disk.hold = true;
    auto writer = std::make_unique<SaveWriter>(QStringLiteral("/nowhere/save.cfg"), disk.writer(), nullptr);
    writer->hand_over("first");
    disk.entered.acquire();
    writer->hand_over("last");
    disk.go.release(2);
    writer.reset();
    EXPECT_EQ(disk.written(), (std::vector<QByteArray>{"first", "last"}));
}

TEST(SaveWriter, AFailedWriteComesBackWithItsErrorAndTheOwnerIsWoken) {
    FakeDisk disk;
    disk.failing_bytes = "bad";
    std::atomic<int> wakes = 0;
    std::vector<SaveWriter::Outcome> outcomes;
    {
        SaveWriter writer(QStringLiteral("/nowhere/save.cfg"), disk.writer(), [&] { ++wakes; });
        writer.hand_over("bad");
        writer.wait_idle();
        writer.hand_over("good");
        writer.wait_idle();
        outcomes = writer.take_outcomes();
    }  // the owner is woken after the writer is idle: counted once its thread has ended
    ASSERT_EQ(outcomes.size(), 2u);
    EXPECT_EQ(outcomes[0].ticket, 1u);
    EXPECT_EQ(outcomes[0].error, EIO);
    EXPECT_EQ(outcomes[1].ticket, 2u);
    EXPECT_TRUE(outcomes[1].ok());
    EXPECT_EQ(disk.written(), (std::vector<QByteArray>{"good"}));
    EXPECT_EQ(wakes, 2);
}

// A reader of the same path waits for the write under way; another path's reader does not.
TEST(SaveWriter, AReaderOfThePathWaitsForTheWriteInFlight) {
    FakeDisk disk;
    disk.hold = true;
    const QString path = QStringLiteral("/nowhere/waited/save.cfg");
    SaveWriter writer(path, disk.writer(), nullptr);
    writer.hand_over("x");
    disk.entered.acquire();
    SaveWriter::wait_for_path(QStringLiteral("/nowhere/other/save.cfg"));  // returns at once

    std::atomic<bool> reader_saw_the_file = false;
    std::binary_semaphore reader_started{0};
    std::thread reader([&] {
        reader_started.release();
        SaveWriter::wait_for_path(path);
        reader_saw_the_file = !disk.written().empty();
    });
    reader_started.acquire();
    disk.go.release();
    reader.join();
    EXPECT_TRUE(reader_saw_the_file);
}

}  // namespace
}  // namespace tilvana
