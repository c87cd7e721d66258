#pragma once
// The scores and names of every device in a PostgreSQL database, shared by any number of server
// instances. Every rank is counted by the database when it is asked for (from per-range and
// per-part counts and each board's first entries, all kept in the same transactions as the
// scores, and the board's index within one part), so an instance answers exactly what another
// instance has just written. The top rows of a board are kept in the process only under the
// board's version, which the database compares in the same read as the rank. Each operation is
// one statement on a connection from a small pool, with bound parameters only. Uploads that the
// server hands over with an answer are written on threads of the store's own, so a server thread
// serves its other connections while an upload's commit waits for the log's flush.
//
// When the database goes away (restarted, unreachable) operations fail and the request is
// answered 503; a broken connection is opened again on its next use, at most a few times a
// second, so the server recovers by itself once the database is back.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <deque>
#include <functional>
#include <thread>
#include <tuple>
#include <vector>

#include "server/pg_boards.h"
#include "server/score_store.h"

typedef struct pg_conn PGconn;

namespace tilvana {

class PgStore final : public ScoreStore {
public:
    static constexpr int SCHEMA_VERSION = 8;
    // The mark of a Tilvana score database in its tilvana_schema table; a database with our
    // table names but without the mark belongs to another program and is left alone.
    static constexpr const char* APPLICATION = "tilvana-scores";

    // Whether --db names a PostgreSQL database rather than a SQLite file.
    static bool is_uri(const std::string& db);

    // Connects (pool connections), creates or migrates the schema; nullptr with a message when
    // that is impossible: the database cannot be reached, a password is in the URI (it belongs
    // in PGPASSWORD or ~/.pgpass), the schema is newer, or the tables belong to another program.
    static std::unique_ptr<PgStore> open(const std::string& uri, std::string& error, int pool = 4);
    ~PgStore();
    PgStore(const PgStore&) = delete;
    PgStore& operator=(const PgStore&) = delete;

    ClaimResult claim_nickname(std::string_view device_id, const NicknameForms& name, std::int64_t now_ms) override;
    std::optional<std::int64_t> submit_score(std::string_view device_id, BoardKey board, std::int64_t score,
                                             std::int64_t now_ms) override;
    // Runs on one of the store's upload threads (as many as pool connections): the caller's
    // thread serves its other connections while the commit waits for the log's flush.
    void submit_score_then(std::string_view device_id, BoardKey board, std::int64_t score, std::int64_t now_ms,
                           RankAnswer answer) override;
    std::optional<Leaderboard> board(BoardKey board, int limit, std::string_view device_id) override;
    GameOwner claim_game(std::string_view mode, std::string_view game, std::string_view device_id) override;
    bool forget_daily_games_before(std::int64_t day) override;
    // From memory after a round trip on the listening connection, during which the caller's
    // thread is free; read from the database on an upload thread when memory cannot answer.
    void board_then(BoardKey board, int limit, std::string_view device_id, BoardAnswer answer) override;
    bool boards_answer_later() const override { return true; }
    bool healthy() override;

    int schema_version();

    // Boards read in full into this instance's memory so far, and the database's process that
    // tells it of every change (0 while it has none); for tests.
    std::uint64_t board_loads() const;
    int listener_backend() const;

    struct Connection;

private:
    explicit PgStore(std::string uri);
    // A pool connection that is connected and has its statements prepared, or nullptr when the
    // database cannot be reached now (the connection goes back to the pool either way).
    class Lease;
    friend class Lease;
    Lease _lease();
    void _give_back(std::unique_ptr<Connection> c);
    // The board as the database answers it, with the kept top rows.
    std::optional<Leaderboard> _read_board(BoardKey board, int limit, std::string_view device_id);

    std::string _uri;
    class ReconnectGate;
    std::unique_ptr<ReconnectGate> _gate;
    std::mutex _mutex;
    std::condition_variable _free;
    std::vector<std::unique_ptr<Connection>> _pool;
    // The top rows last read of each board and limit, with the board's version they are of: the
    // database answers a board asked for with that version by the version alone while its top
    // rows are unchanged, and with new rows otherwise.
    struct KeptTop {
        std::int64_t version = 0;
        std::vector<BoardRow> rows;
    };
    std::mutex _tops_mutex;
    std::map<std::tuple<std::string, std::int64_t, int>, KeptTop> _tops;

    // Uploads waiting for an upload thread; every one queued is answered, also at destruction.
    void _upload_loop();
    std::mutex _uploads_mutex;
    std::condition_variable _uploads_ready;
    std::deque<std::function<void()>> _uploads;
    bool _uploads_closed = false;
    std::vector<std::thread> _uploaders;

    // The boards in use, in memory and kept current by the database's notifications; a board is
    // read from the database below only while they cannot be followed.
    std::unique_ptr<PgBoards> _boards;

    std::atomic<bool> _write_failed{false};
    std::atomic<bool> _down{false};  // the last attempt could not reach the database
};

}  // namespace tilvana
