#include "server/wal_checkpointer.h"

#include <sqlite3.h>

namespace tilvana {

std::unique_ptr<WalCheckpointer> WalCheckpointer::start(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, 1000);
    // A connection finds out that the file is in WAL mode, and opens the WAL, only once it reads;
    // until then a checkpoint on it does nothing.
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return nullptr;
    }
    return std::unique_ptr<WalCheckpointer>(new WalCheckpointer(db));
}

WalCheckpointer::WalCheckpointer(sqlite3* db) : _db(db), _thread([this] { _run(); }) {}

WalCheckpointer::~WalCheckpointer() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_one();
    _thread.join();
    sqlite3_close(_db);
}

void WalCheckpointer::_run() {
    std::unique_lock lock(_mutex);
    while (!_wake.wait_for(lock, INTERVAL, [this] { return _stopping; })) {
        lock.unlock();
        _checkpoint();
        lock.lock();
    }
}

void WalCheckpointer::_checkpoint() {
    std::lock_guard round(_round);
    // PASSIVE never waits for readers or the writer, and never blocks them.
    sqlite3_wal_checkpoint_v2(_db, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

}  // namespace tilvana
