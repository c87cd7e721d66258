#pragma once
// The boards in use of a PostgreSQL score database, held in memory by one server instance: every
// score of each board (for ranks), each device's best there, and the board's best named entries
// in order (for the top rows). A board is read from the database once, when first asked for, and
// then kept current from what the database tells on the channel tilvana_boards with every commit
// that changes a score or a name, on a connection of its own.
//
// A board is answered from memory only after a round trip on that connection that began after
// the request arrived: PostgreSQL delivers every notification of a commit made before a query
// ahead of that query's answer, so every write answered by any instance before the request (its
// commit done) is applied by then, and a rank is as exact as one counted by the database. One
// round trip serves every request that came while the previous one was under way. When the
// connection breaks, what was kept is dropped, since notifications may have been missed
// meanwhile; it is opened again (and the boards read again) on the next request. While it
// cannot be opened, board() answers nothing and the caller reads the database itself.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "server/score_store.h"

typedef struct pg_conn PGconn;

namespace tilvana {

class PgBoards {
public:
    // How many of a board's best named entries are kept: the longest board answered.
    static constexpr std::size_t TOP_KEPT = 100;
    // Boards kept at most: endless and the last few days.
    static constexpr std::size_t MAX_BOARDS = 4;

    // connect opens a new connection (nullptr or a failed one when the database cannot be reached).
    explicit PgBoards(std::function<PGconn*()> connect);
    ~PgBoards();
    PgBoards(const PgBoards&) = delete;
    PgBoards& operator=(const PgBoards&) = delete;

    using BoardAnswer = std::function<void(std::optional<Leaderboard>)>;
    // The board with every commit made before the call applied, answered once on the listening
    // thread after its round trip (at once when limit is above TOP_KEPT or the store closes);
    // nothing when that cannot be known now (the database unreachable on the listening
    // connection): the caller then reads the database itself. The strings are copied.
    void board_then(BoardKey board, int limit, std::string_view device_id, BoardAnswer answer);
    // The same, waited for.
    std::optional<Leaderboard> board(BoardKey board, int limit, std::string_view device_id);
    // The rank of a score on the board (1 + the scores above it), with every commit made before
    // the call applied; nothing when that cannot be known now.
    std::optional<std::int64_t> rank(BoardKey board, std::int64_t score);

    // Boards read in full from the database so far.
    std::uint64_t loads() const;
    // The database's process serving the listening connection; 0 while there is none.
    int listener_backend() const;

    struct Board;

private:
    using BoardId = std::pair<std::string, std::int64_t>;

    struct Waiting {
        BoardId id;
        int limit = 0;
        std::string device_id;
        BoardAnswer answer;
        std::optional<std::int64_t> score;  // a rank asked for: the board's you, with no rows
    };
    void _wait(Waiting w);
    // The listening thread: rounds for the requests waiting, and notifications in between.
    void _run();
    // A kept board, as it is now; nothing when it is not kept.
    std::optional<Leaderboard> _read(const Waiting& w);
    // One round: connects when needed, waits for the notifications of every commit made so far,
    // applies them and reads the boards asked for that are not kept; false when it failed.
    bool _round(const std::set<BoardId>& wanted);
    bool _connect();
    void _disconnect();
    // Reads what the connection has received and applies it; false when the connection failed.
    bool _apply_received();
    // Applies the notifications libpq holds, in order; false when the connection failed.
    bool _apply_held();
    // With the boards' unique lock held.
    void _apply(const std::string& message);
    // Takes the boards' lock itself; false when the connection failed.
    bool _apply_name(const std::string& device_id, const std::string& nickname);
    bool _load(const BoardId& id, const std::set<BoardId>& wanted);
    // Between rounds: waits for a request, applying notifications as they come.
    void _idle();

    std::function<PGconn*()> _connect_to;
    PGconn* _conn = nullptr;  // the listening thread's own
    std::chrono::steady_clock::time_point _last_failure{};  // of the last attempt to connect, when it failed
    std::atomic<int> _backend{0};
    std::atomic<std::uint64_t> _loads{0};
    std::uint64_t _versions = 0;  // the last version given to a board's top rows (listening thread)
    // The names told lately, with when: a best carries the name its transaction read, which a
    // rename told before the best may have replaced meanwhile (listening thread).
    std::map<std::string, std::pair<std::string, std::chrono::steady_clock::time_point>> _renamed;
    std::deque<std::pair<std::chrono::steady_clock::time_point, std::string>> _renamed_at;

    // The requests waiting for the next round.
    mutable std::mutex _mutex;
    std::vector<Waiting> _waiting;
    bool _closing = false;
    bool _polling = false;  // the listening thread waits in poll() for a request or a notification
    bool _woken = false;    // and has been woken
    int _wake_fd = -1;      // an eventfd, written to wake it

    // The boards: changed by the listening thread under a unique lock, read under a shared one.
    mutable std::shared_mutex _boards_mutex;
    std::map<BoardId, std::unique_ptr<Board>> _boards;
    std::atomic<std::uint64_t> _uses{0};

    std::thread _thread;
};

}  // namespace tilvana
