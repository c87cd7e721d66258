#pragma once
// The scores and names of every device, kept in one SQLite file (WAL journal). One connection
// writes, behind a mutex; a pool of reader connections answers boards at the same time, each on
// its own snapshot, so reads never wait for writes (WAL lets readers and one writer run
// together). The WAL is copied back by a thread of its own that never holds the writer.
//
// Counting higher scores in SQL walks the index entry by entry, which grows with the number of
// players, so the scores of the boards in use are also held in memory (ScoreMultiset), with each
// device's best (DeviceBests), loaded by the writer on first use (the endless board when the file
// is opened) and changed by it with every new best. A board's rank for the asking device, and
// the previous best of an upload, come from there without reading the file; an upload that does
// not beat that best writes nothing. The best named entries of each such board, as many as the
// longest board asked for, are kept in order beside them, so the file needs no index by rank: a
// new best changes one row of the table (clustered by board) and nothing else. The copy is dropped whenever another program has written to the file (the
// sqlite3 shell), so it cannot go stale.
//
// Scores are written by a thread of the store's own: each waits in a queue, and the thread writes
// everything that has queued up meanwhile in one transaction (group commit); a second thread then
// answers each score with its rank, so the next transaction does not wait for the answers. A score
// is answered only once its transaction has committed.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <vector>

#include "server/device_bests.h"
#include "server/score_multiset.h"
#include "server/score_store.h"
#include "server/wal_checkpointer.h"
#include "server/writer_first_mutex.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tilvana {

class ScoreDb final : public ScoreStore {
public:
    static constexpr int SCHEMA_VERSION = 5;
    // PRAGMA application_id of the file: "TlvS". A file with another id belongs to another
    // program and is left alone.
    static constexpr std::int32_t APPLICATION_ID = 0x546C7653;

    // Opens (creating and migrating as needed) the database at path; nullptr with a message in
    // error when that is impossible: not a database, another program's database (then the file
    // is not changed at all), a file of a newer schema, or one that fails SQLite's quick check.
    // readers: how many reads may run at once (more wait for a free connection).
    // wal_limit_bytes: past this size of the WAL, the writer copies it all back and starts it
    // over before its next transaction, however busy it is.
    static constexpr std::int64_t WAL_LIMIT_BYTES = 64 << 20;
    static std::unique_ptr<ScoreDb> open(const std::string& path, std::string& error, int readers = 4,
                                         std::int64_t wal_limit_bytes = WAL_LIMIT_BYTES);
    ~ScoreDb();
    ScoreDb(const ScoreDb&) = delete;
    ScoreDb& operator=(const ScoreDb&) = delete;

    // Gives the device this name, releasing the one it held; taken when another device holds a
    // name with the same key.
    ClaimResult claim_nickname(std::string_view device_id, const NicknameForms& name, std::int64_t now_ms) override;
    std::optional<std::int64_t> submit_score(std::string_view device_id, BoardKey board, std::int64_t score,
                                             std::int64_t now_ms) override;
    void submit_score_then(std::string_view device_id, BoardKey board, std::int64_t score, std::int64_t now_ms,
                           RankAnswer answer) override;
    std::optional<Leaderboard> board(BoardKey board, int limit, std::string_view device_id) override;
    GameOwner claim_game(std::string_view mode, std::string_view game, std::string_view device_id) override;
    bool forget_daily_games_before(std::int64_t day) override;
    // How many games one transaction of forget_daily_games_before removes; the writer is let go
    // between them, so the scores of the day's first minutes do not wait for a whole day's games.
    static constexpr int GAMES_FORGOTTEN_AT_ONCE = 2000;
    bool healthy() override;

    int schema_version();

public:
    class Statement;  // a prepared statement kept for the life of its connection

private:
    struct Reader;
    explicit ScoreDb(sqlite3* db);
    bool _prepare_all(std::string& error);
    bool _open_readers(const std::string& path, int count, std::string& error);
    std::unique_ptr<Reader> _take_reader();
    void _give_back(std::unique_ptr<Reader> reader);
    // False on a database error; best is empty when the device has no score on that board.
    static bool _best_score(Statement& query, sqlite3* db, std::string_view device_id, BoardKey board,
                            std::optional<std::int64_t>& best);
    struct BoardInMemory;
    struct TopEntry;
    // With the writer's mutex held: whether the device has a name (false on a database error,
    // which is logged).
    std::optional<bool> _is_named(std::string_view device_id);
    // With the writer's mutex held: puts a device that was just named into the kept top rows of
    // the boards in memory where its best belongs there; false on a database error.
    bool _list_named_device(std::string_view device_id);
    using BoardId = std::pair<std::string, std::int64_t>;
    // The in-memory scores of a board, loaded when missing; nullptr on a database error. Called
    // with the writer's mutex held. Loading one may drop the least recently used other board,
    // never one of `held` (the boards a write batch works on).
    BoardInMemory* _in_memory(BoardKey board, const std::vector<BoardId>& held = {});
    // With the writer's mutex held: drops the in-memory scores when another program wrote.
    void _forget_scores_if_changed_elsewhere();
    class ReaderLease;  // a reader taken from the pool on first use only
    std::optional<Leaderboard> _board(ReaderLease& reader, BoardKey board, int limit, std::string_view device_id);
    struct PendingScore;
    // With the writer's mutex held: writes the scores in one transaction and gives each its
    // rank; on a failure none is written and none gets a rank. Scores it leaves for the next
    // transaction go back to the front of the queue.
    void _write_batch(std::vector<PendingScore*>& batch);
    // The rank of a score that does not beat the device's best in memory, answered without the
    // writer; nothing when the score is to be written (or the best is not in memory).
    std::optional<std::int64_t> _rank_of_no_better(std::string_view device_id, BoardKey board, std::int64_t score);
    // The score writer's thread: batches from the queue until the store closes and the queue is empty.
    void _write_scores();
    // The thread that answers written scores, in the order written, until the writer is done.
    void _answer_scores();
    // Runs one of the transaction statements on the writer; false (logged) on an error.
    bool _run(Statement& statement, const char* what);
    // With the writer's mutex held, after a commit: when the WAL has grown past its limit, copies
    // it back whole and has the next transaction start it over.
    void _bound_wal();

    // How long a connection waits for another's lock on the file.
    static constexpr int BUSY_TIMEOUT_MS = 5000;
    // Most scores one transaction writes; more wait for the next one.
    static constexpr std::size_t MAX_BATCH = 512;

    static constexpr std::size_t MAX_BOARDS_IN_MEMORY = 4;  // endless and the last few days
    // How many of a board's best named entries are kept: the longest board answered.
    static constexpr std::size_t TOP_KEPT = 100;
    struct TopEntry {
        std::int64_t score = 0;
        std::int64_t reached_at = 0;
        std::int64_t seq = 0;
        std::string device_id;
        // The board's order: higher scores first, then who reached theirs first.
        bool before(const TopEntry& other) const {
            return std::tie(other.score, reached_at, seq, device_id) <
                   std::tie(score, other.reached_at, other.seq, other.device_id);
        }
        static bool worse(const TopEntry& a, const TopEntry& b) { return a.before(b); }
    };
    static void _keep_best(std::vector<TopEntry>& heap, std::size_t most, TopEntry entry, std::string_view device_id);
    struct BoardInMemory {
        ScoreMultiset scores;
        DeviceBests bests;
        // The best entries of named devices in the board's order, at most TOP_KEPT. A best only
        // rises, so an entry once pushed out never comes back but by a new best or a new name.
        std::vector<TopEntry> top;
        // Whether an entry would be among the kept ones.
        bool would_list(const TopEntry& entry) const { return top.size() < TOP_KEPT || entry.before(top.back()); }
        // Lists the device's new best in its place, replacing its earlier entry.
        void list(TopEntry entry);
        // Every device of the board is in bests (none had an id that does not pack): a device
        // missing there has no score.
        bool bests_complete = true;
        std::atomic<std::uint64_t> last_use{0};
    };

    std::mutex _mutex;  // the writer connection and its statements
    sqlite3* _db = nullptr;
    std::int64_t _last_seq = 0;  // orders scores reached within the same millisecond
    std::int64_t _data_version = -1;
    std::unique_ptr<Statement> _claim;
    std::unique_ptr<Statement> _claim_game;
    std::unique_ptr<Statement> _game_owner;
    std::unique_ptr<Statement> _forget_games;
    std::unique_ptr<Statement> _upsert_score;
    std::unique_ptr<Statement> _best;
    std::unique_ptr<Statement> _board_scores;
    std::unique_ptr<Statement> _named;
    std::unique_ptr<Statement> _named_entries;
    std::unique_ptr<Statement> _entry;
    std::unique_ptr<Statement> _data_version_query;
    std::unique_ptr<Statement> _begin;
    std::unique_ptr<Statement> _commit;
    std::unique_ptr<Statement> _rollback;

    // The boards in memory: changed by the writer (holding _mutex too) under a unique lock, read
    // under a shared one.
    WriterFirstMutex _boards_mutex;
    std::map<BoardId, std::unique_ptr<BoardInMemory>> _boards;
    std::atomic<std::uint64_t> _uses{0};

    // The top rows last made for a board and limit, with the version of the data they show;
    // every write makes a new version.
    static constexpr std::size_t MAX_CACHED_TOPS = 256;
    using TopId = std::tuple<std::string, std::int64_t, int>;
    struct CachedTop {
        std::uint64_t version = 0;
        std::shared_ptr<const std::vector<BoardRow>> rows;  // copied outside the lock
    };
    std::atomic<std::uint64_t> _version{0};
    std::mutex _top_mutex;
    std::map<TopId, CachedTop> _tops;

    std::mutex _queue_mutex;  // scores waiting for the writer
    std::condition_variable _queued;
    std::vector<PendingScore*> _queue;
    bool _closing = false;
    std::thread _score_writer;

    std::mutex _answers_mutex;  // written scores waiting to be answered
    std::condition_variable _answers_ready;
    std::vector<PendingScore*> _answers;
    bool _answers_closing = false;
    std::thread _score_answerer;

    std::mutex _readers_mutex;
    std::condition_variable _reader_free;
    std::vector<std::unique_ptr<Reader>> _readers;

    std::atomic<bool> _read_failed{false};   // the last read failed
    std::atomic<bool> _write_failed{false};  // the last write failed
    std::unique_ptr<WalCheckpointer> _checkpointer;
    std::int64_t _wal_limit_frames = 0;  // 0: SQLite's own checkpoints bound the WAL
    std::atomic<std::int64_t> _wal_frames{0};  // frames in the WAL after the last commit
};

}  // namespace tilvana
