#pragma once
// Copies the WAL journal back into the database file from a thread of its own. SQLite would
// otherwise do it inside whichever commit crosses the WAL's size threshold, and that commit,
// and every request queued behind it, would wait for the copy and its fsync.
//
// Each round copies what it can while the writers go on, then holds the writers' mutex for a
// second, short pass over what they wrote meanwhile: a checkpoint that catches up with the last
// commit lets the next writer start the WAL from its beginning again, so it stays small under
// a steady stream of writes.

#include <condition_variable>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct sqlite3;

namespace tilvana {

class WalCheckpointer {
public:
    static constexpr std::chrono::milliseconds INTERVAL{250};

    // Opens its own connection to path; nullptr when it cannot, and then the writers'
    // automatic checkpoints stay on.
    static std::unique_ptr<WalCheckpointer> start(const std::string& path, std::mutex& writers);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

private:
    WalCheckpointer(sqlite3* db, std::mutex& writers);
    void _run();
    void _checkpoint();

    sqlite3* _db;
    std::mutex& _writers;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping = false;
    std::thread _thread;
};

}  // namespace tilvana
