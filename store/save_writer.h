#pragma once
// A thread of its own that puts whole save files on the disk, so that the fsyncs and renames of a
// write never hold up a frame. The owner serialises the state (cheap) and hands the bytes over;
// the writer writes them one file at a time, in the order they were handed over. Bytes handed
// over while a write is under way wait for it; newer bytes replace waiting ones, since only the
// latest state matters and it holds everything the older one did. So the last bytes handed over
// are always the last ones written.
//
// The outcome of each write is kept for the owner to take on its own thread (take_outcomes());
// `on_outcome` runs on the writer's thread right after one is kept, to wake the owner.
//
// Every writer of a path counts towards that path's writes in flight, process-wide, so that a
// reader opening the same file first waits for them (wait_for_path()).

#include <QByteArray>
#include <QString>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace tilvana {

class SaveWriter {
public:
    // One write's result: the ticket hand_over() gave its bytes, and 0 or the errno it failed with.
    struct Outcome {
        quint64 ticket = 0;
        int error = 0;
        bool ok() const { return error == 0; }
    };
    // Writes the bytes durably under the owner's name; 0 on success, else an errno. Runs on the
    // writer's thread.
    using WriteFile = std::function<int(const QByteArray& bytes)>;

    SaveWriter(QString path, WriteFile write_file, std::function<void()> on_outcome);
    // Writes whatever was handed over and is not on the disk yet, then ends the thread.
    ~SaveWriter();
    SaveWriter(const SaveWriter&) = delete;
    SaveWriter& operator=(const SaveWriter&) = delete;

    // Queues the bytes and returns at once with their ticket (1, 2, ...). Bytes still waiting
    // from an earlier call are dropped: these replace them.
    quint64 hand_over(QByteArray bytes);
    // Blocks until nothing waits and nothing is being written.
    void wait_idle();
    // The outcomes kept since the last call, oldest first. A ticket whose bytes were replaced
    // while waiting has no outcome of its own: the later ticket's stands for it.
    std::vector<Outcome> take_outcomes();

    // Blocks until no writer in this process has a write waiting or under way for `path`.
    static void wait_for_path(const QString& path);

private:
    struct Job {
        quint64 ticket;
        QByteArray bytes;
    };

    void run();

    const QString _path;
    const WriteFile _write_file;
    const std::function<void()> _on_outcome;
    std::mutex _mutex;
    std::condition_variable _changed;
    std::optional<Job> _waiting;
    bool _writing = false;
    bool _stopping = false;
    quint64 _last_ticket = 0;
    std::vector<Outcome> _outcomes;
    std::thread _thread;  // last: it starts once everything above is ready
};

}  // namespace tilvana
