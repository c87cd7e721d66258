#pragma once
// Copies the WAL journal back into the database file from a thread of its own. SQLite would
// otherwise do it inside whichever commit crosses the WAL's size threshold, and that commit,
// and every request queued behind it, would wait for the copy and its fsync.
//
// Each round is a passive checkpoint: it copies what was committed when it began while the
// writer goes on, and never takes the writer's lock or waits for it. A round that catches up
// with the last commit (the writer is rarely busy for long) lets the next commit start the WAL
// from its beginning again, so it stays small under a steady stream of writes.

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

    // Opens its own connection to path; nullptr when it cannot, and then the writer's automatic
    // checkpoints stay on.
    static std::unique_ptr<WalCheckpointer> start(const std::string& path);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // Holds off the rounds while it is kept, once the round under way has ended: SQLite runs one
    // checkpoint at a time and refuses a second at once, so a checkpoint of the writer's own
    // waits here instead.
    std::unique_lock<std::mutex> pause() { return std::unique_lock(_round); }

private:
    explicit WalCheckpointer(sqlite3* db);
    void _run();
    void _checkpoint();

    sqlite3* _db;
    std::mutex _mutex;
    std::mutex _round;  // held through each round
    std::condition_variable _wake;
    bool _stopping = false;
    std::thread _thread;
};

}  // namespace tilvana
