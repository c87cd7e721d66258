#pragma once
// The scores and names of every device, kept in one SQLite file (WAL journal). A device keeps
// its best score per board: the endless board, or the daily board of one server day. Ranks count
// devices with a strictly higher score on the same board; ties are listed by who reached the
// score first. All access goes through one connection behind a mutex, so the HTTP worker threads
// may call any operation at any time.
//
// Counting higher scores in SQL walks the index entry by entry, which grows with the number of
// players, so the scores of the boards in use are also held in memory (ScoreMultiset). The copy is
// loaded from the file on first use and dropped whenever another connection has written to the
// file, so a second process or the sqlite3 shell cannot leave it stale.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/score_store.h"
#include "server/score_multiset.h"
#include "server/wal_checkpointer.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tilvana {

class ScoreDb final : public ScoreStore {
public:
    static constexpr int SCHEMA_VERSION = 2;
    // PRAGMA application_id of the file: "TlvS". A file with another id belongs to another
    // program and is left alone.
    static constexpr std::int32_t APPLICATION_ID = 0x546C7653;

    // Opens (creating and migrating as needed) the database at path; nullptr with a message in
    // error when that is impossible: not a database, another program's database (then the file
    // is not changed at all), a file of a newer schema, or one that fails SQLite's quick check.
    static std::unique_ptr<ScoreDb> open(const std::string& path, std::string& error);
    ~ScoreDb();
    ScoreDb(const ScoreDb&) = delete;
    ScoreDb& operator=(const ScoreDb&) = delete;

    // Gives the device this name, releasing the one it held; taken when another device holds a
    // name with the same key.
    ClaimResult claim_nickname(std::string_view device_id, const NicknameForms& name, std::int64_t now_ms) override;
    std::optional<std::int64_t> submit_score(std::string_view device_id, BoardKey board, std::int64_t score,
                                             std::int64_t now_ms) override;
    std::optional<Board> board(BoardKey board, int limit, std::string_view device_id) override;
    bool healthy() override;

    int schema_version();

private:
    class Statement;
    explicit ScoreDb(sqlite3* db);
    bool _prepare_all(std::string& error);
    // False on a database error; best is empty when the device has no score on that board.
    bool _best_score(std::string_view device_id, BoardKey board, std::optional<std::int64_t>& best);
    // The in-memory scores of a board, loaded when missing; nullptr on a database error.
    ScoreMultiset* _scores_of(BoardKey board);
    std::optional<Board> _board(BoardKey board, int limit, std::string_view device_id);
    void _forget_scores_if_changed_elsewhere();

    static constexpr std::size_t MAX_BOARDS_IN_MEMORY = 4;  // endless and the last few days
    struct BoardInMemory {
        ScoreMultiset scores;
        std::uint64_t last_use = 0;
    };

    std::mutex _mutex;
    sqlite3* _db = nullptr;
    std::int64_t _last_seq = 0;  // orders scores reached within the same millisecond
    std::map<std::pair<std::string, std::int64_t>, BoardInMemory> _boards;
    std::uint64_t _uses = 0;
    std::int64_t _data_version = -1;
    bool _read_failed = false;   // the last read failed
    bool _write_failed = false;  // the last write failed
    std::unique_ptr<Statement> _claim;
    std::unique_ptr<Statement> _upsert_score;
    std::unique_ptr<Statement> _best;
    std::unique_ptr<Statement> _board_scores;
    std::unique_ptr<Statement> _top;
    std::unique_ptr<Statement> _data_version_query;
    std::unique_ptr<WalCheckpointer> _checkpointer;
};

}  // namespace tilvana
