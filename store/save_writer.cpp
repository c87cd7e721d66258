/*
 * Runs file writes on a separate thread behind a queue of one slot. hand_over() fills the slot and
 * wakes run(), which empties it, writes with the lock released and keeps the outcome. _mutex
 * guards the slot, the flags and the outcomes. The process-wide table of busy paths has its own
 * mutex, which is taken while _mutex is held and not the other way round.
 */
#include "store/save_writer.h"

#include <map>

namespace tilvana {

namespace {

// How many writers have a write waiting or under way, per path, in this process.
struct BusyPaths {
    std::mutex mutex;
    std::condition_variable idle;
    std::map<QString, int> busy;

    void add(const QString& path) {
        const std::lock_guard lock(mutex);
        ++busy[path];
    }
    void remove(const QString& path) {
        {
            const std::lock_guard lock(mutex);
            // The erase matters: wait() looks for the key, not at the count.
            if (--busy[path] == 0) busy.erase(path);
        }
        idle.notify_all();
    }
    void wait(const QString& path) {
        std::unique_lock lock(mutex);
        idle.wait(lock, [&] { return !busy.contains(path); });
    }
};

BusyPaths& busy_paths() {
    static BusyPaths paths;
    return paths;
}

}  // namespace

SaveWriter::SaveWriter(QString path, WriteFile write_file, std::function<void()> on_outcome)
    : _path(std::move(path)), _write_file(std::move(write_file)), _on_outcome(std::move(on_outcome)),
      _thread([this] { run(); }) {}

SaveWriter::~SaveWriter() {
    {
        const std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _changed.notify_all();
    _thread.join();
}

quint64 SaveWriter::hand_over(QByteArray bytes) {
    quint64 ticket = 0;
    {
        const std::lock_guard lock(_mutex);
        // Counts the writer once per busy stretch, not per ticket, to match the single remove()
        // when run() finds the slot empty.
        if (!_writing && !_waiting) busy_paths().add(_path);
        ticket = ++_last_ticket;
        // If 2 and 3 arrive while 1 is being written, the outcomes are for 1 and 3.
        _waiting = Job{ticket, std::move(bytes)};
    }
    _changed.notify_all();
    return ticket;
}

void SaveWriter::wait_idle() {
    std::unique_lock lock(_mutex);
    _changed.wait(lock, [this] { return !_writing && !_waiting; });
}

std::vector<SaveWriter::Outcome> SaveWriter::take_outcomes() {
    const std::lock_guard lock(_mutex);
    return std::exchange(_outcomes, {});
}

void SaveWriter::wait_for_path(const QString& path) { busy_paths().wait(path); }

void SaveWriter::run() {
    std::unique_lock lock(_mutex);
    for (;;) {
        // Stopping still writes what waits: it was handed over as progress to keep.
        _changed.wait(lock, [this] { return _waiting || _stopping; });
        if (!_waiting) return;
        Job job = std::move(*_waiting);
        _waiting.reset();
        _writing = true;
        lock.unlock();
        const int error = _write_file(job.bytes);
        lock.lock();
        _writing = false;
        _outcomes.push_back({job.ticket, error});
        const bool idle = !_waiting;
        if (idle) busy_paths().remove(_path);
        lock.unlock();
        _changed.notify_all();
        // Called unlocked, so it may call take_outcomes(). It must not destroy the writer, whose
        // destructor joins this thread.
        if (_on_outcome) _on_outcome();
        lock.lock();
    }
}

}  // namespace tilvana
