#include "server/score_db.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <future>

namespace tilvana {

namespace {

// Each entry brings the schema from version i to i + 1; PRAGMA user_version records how far a
// file has come. Append new steps, never edit old ones.
constexpr const char* MIGRATIONS[] = {
    R"sql(
    CREATE TABLE devices (
        device_id TEXT PRIMARY KEY,
        nickname  TEXT NOT NULL,
        name_key  TEXT NOT NULL UNIQUE,
        named_at  INTEGER NOT NULL
    );
    CREATE TABLE scores (
        device_id  TEXT NOT NULL,
        mode       TEXT NOT NULL,
        day        INTEGER NOT NULL,
        score      INTEGER NOT NULL,
        reached_at INTEGER NOT NULL,
        seq        INTEGER NOT NULL,
        PRIMARY KEY (device_id, mode, day)
    );
    CREATE INDEX scores_by_rank ON scores (mode, day, score DESC, reached_at, seq);
    )sql",
    // Names compared by how they look: a second key, and both keys computed afresh (rekey_names);
    // the health probe's table; covering indexes for the boards.
    R"sql(
    ALTER TABLE devices ADD COLUMN look_key TEXT;
    CREATE UNIQUE INDEX devices_by_look ON devices (look_key);
    CREATE TABLE health_probe (id INTEGER PRIMARY KEY, at INTEGER NOT NULL);
    -- A board's top rows come from the index alone, and a name from one lookup.
    DROP INDEX scores_by_rank;
    CREATE INDEX scores_by_rank ON scores (mode, day, score DESC, reached_at, seq, device_id);
    CREATE INDEX devices_names ON devices (device_id, nickname);
    )sql",
    // The boards' top rows are kept in memory: no index by rank. The table itself is clustered
    // by board, so a board loads from one range and a new best writes one row.
    R"sql(
    CREATE TABLE scores_by_board (
        device_id  TEXT NOT NULL,
        mode       TEXT NOT NULL,
        day        INTEGER NOT NULL,
        score      INTEGER NOT NULL,
        reached_at INTEGER NOT NULL,
        seq        INTEGER NOT NULL,
        PRIMARY KEY (mode, day, device_id)
    ) WITHOUT ROWID;
    INSERT INTO scores_by_board (device_id, mode, day, score, reached_at, seq)
        SELECT device_id, mode, day, score, reached_at, seq FROM scores;
    DROP TABLE scores;
    ALTER TABLE scores_by_board RENAME TO scores;
    )sql",
    // Names compared without their vowel marks and with more look-alikes folded: the keys are
    // computed afresh (rekey_names), nothing else changes.
    R"sql(
    SELECT 1;
    )sql",
    // Each game that came with a proof, and the device it is ranked for.
    R"sql(
    CREATE TABLE games (
        mode      TEXT NOT NULL,
        game      TEXT NOT NULL,
        device_id TEXT NOT NULL,
        PRIMARY KEY (mode, game)
    ) WITHOUT ROWID;
    )sql",
};
// The migrations whose step also recomputes every stored name's keys.
constexpr int REKEY_AT_VERSIONS[] = {2, 4};
constexpr int MIGRATION_COUNT = sizeof MIGRATIONS / sizeof MIGRATIONS[0];
static_assert(MIGRATION_COUNT == ScoreDb::SCHEMA_VERSION);

constexpr const char* CLAIM_SQL = R"sql(
    INSERT INTO devices (device_id, nickname, name_key, look_key, named_at) VALUES (?1, ?2, ?3, ?4, ?5)
    ON CONFLICT (device_id) DO UPDATE
        SET nickname = excluded.nickname, name_key = excluded.name_key, look_key = excluded.look_key,
            named_at = excluded.named_at
)sql";

constexpr const char* CLAIM_GAME_SQL = R"sql(
    INSERT INTO games (mode, game, device_id) VALUES (?1, ?2, ?3) ON CONFLICT (mode, game) DO NOTHING
)sql";

constexpr const char* GAME_OWNER_SQL = R"sql(
    SELECT device_id FROM games WHERE mode = ?1 AND game = ?2
)sql";

// A daily game's key begins with its day (YYYYMMDD), so the days before one are a range of the
// key; ?2 games at most, the first of that range.
constexpr const char* FORGET_GAMES_SQL = R"sql(
    DELETE FROM games WHERE mode = 'daily' AND game IN
        (SELECT game FROM games WHERE mode = 'daily' AND game < ?1 ORDER BY game LIMIT ?2)
)sql";

constexpr const char* UPSERT_SCORE_SQL = R"sql(
    INSERT INTO scores (device_id, mode, day, score, reached_at, seq) VALUES (?1, ?2, ?3, ?4, ?5, ?6)
    ON CONFLICT (device_id, mode, day) DO UPDATE
        SET score = excluded.score, reached_at = excluded.reached_at, seq = excluded.seq
        WHERE excluded.score > scores.score
)sql";

constexpr const char* BEST_SQL = R"sql(
    SELECT score FROM scores WHERE device_id = ?1 AND mode = ?2 AND day = ?3
)sql";

constexpr const char* BOARD_SCORES_SQL = R"sql(
    SELECT device_id, score, reached_at, seq FROM scores WHERE mode = ?1 AND day = ?2
)sql";

constexpr const char* ENTRY_SQL = R"sql(
    SELECT score, reached_at, seq FROM scores WHERE mode = ?1 AND day = ?2 AND device_id = ?3
)sql";

// The board's entries of named devices, one lookup per named device.
constexpr const char* NAMED_ENTRIES_SQL = R"sql(
    SELECT s.device_id, s.score, s.reached_at, s.seq
    FROM devices AS d CROSS JOIN scores AS s ON s.mode = ?1 AND s.day = ?2 AND s.device_id = d.device_id
)sql";

constexpr const char* NAMED_SQL = R"sql(
    SELECT 1 FROM devices WHERE device_id = ?1
)sql";

constexpr const char* NAME_SQL = R"sql(
    SELECT nickname FROM devices WHERE device_id = ?1
)sql";

constexpr const char* HEALTH_READ_SQL = R"sql(
    SELECT (SELECT count(*) FROM (SELECT 1 FROM scores LIMIT 1)) + (SELECT count(*) FROM (SELECT 1 FROM devices LIMIT 1))
)sql";

void log_error(sqlite3* db, const char* what) {
    std::fprintf(stderr, "tilvana-server: %s: %s\n", what, db ? sqlite3_errmsg(db) : "out of memory");
}

bool exec(sqlite3* db, const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    return false;
}

std::optional<std::int64_t> query_int(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return std::nullopt;
    std::optional<std::int64_t> value;
    if (sqlite3_step(stmt) == SQLITE_ROW) value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
}

std::string query_text(sqlite3* db, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) return {};
    std::string value;
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        if (p) value = p;
    }
    sqlite3_finalize(stmt);
    return value;
}

// Gives every stored name the keys of the current rules. Names claimed earlier may now collide
// (they looked alike but had different keys): the one claimed first keeps its keys, a later one
// keeps its name with keys of its own that no claim can produce (a control character and its
// device id appended), so both players keep their names and nobody can claim either again.
bool rekey_names(sqlite3* db, std::string& error) {
    if (!exec(db, "UPDATE devices SET name_key = char(31) || device_id, look_key = NULL", error)) return false;
    sqlite3_stmt* rows = nullptr;
    sqlite3_stmt* update = nullptr;
    bool ok = sqlite3_prepare_v2(db, "SELECT device_id, nickname FROM devices ORDER BY named_at, rowid", -1, &rows,
                                 nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(db, "UPDATE devices SET name_key = ?2, look_key = ?3 WHERE device_id = ?1", -1,
                                 &update, nullptr) == SQLITE_OK;
    const auto set_keys = [&](const std::string& id, const std::string& key, const std::string& look) {
        sqlite3_reset(update);
        sqlite3_bind_text(update, 1, id.data(), static_cast<int>(id.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(update, 2, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(update, 3, look.data(), static_cast<int>(look.size()), SQLITE_TRANSIENT);
        return sqlite3_step(update);
    };
    while (ok && sqlite3_step(rows) == SQLITE_ROW) {
        const std::string id(reinterpret_cast<const char*>(sqlite3_column_text(rows, 0)),
                             static_cast<std::size_t>(sqlite3_column_bytes(rows, 0)));
        const std::string name(reinterpret_cast<const char*>(sqlite3_column_text(rows, 1)),
                               static_cast<std::size_t>(sqlite3_column_bytes(rows, 1)));
        const std::string own = "\x1F" + id;
        const auto keys = nickname_keys(name);
        int rc = keys ? set_keys(id, keys->key, keys->look_key) : SQLITE_CONSTRAINT_UNIQUE;
        if (rc == SQLITE_CONSTRAINT_UNIQUE) rc = set_keys(id, own, own);
        ok = rc == SQLITE_DONE;
    }
    if (!ok) error = sqlite3_errmsg(db);
    sqlite3_finalize(rows);
    sqlite3_finalize(update);
    return ok;
}

}  // namespace

// A prepared statement kept for the life of the connection; each use binds afresh and Use
// resets it on every way out, so a failed step never leaves it half-run.
class ScoreDb::Statement {
public:
    explicit Statement(sqlite3_stmt* stmt) : _stmt(stmt) {}
    ~Statement() { sqlite3_finalize(_stmt); }

    class Use {
    public:
        explicit Use(Statement& s) : _s(s) {}
        ~Use() {
            sqlite3_reset(_s._stmt);
            sqlite3_clear_bindings(_s._stmt);
        }
        Use& bind(int index, std::string_view text) {
            _ok = _ok && sqlite3_bind_text(_s._stmt, index, text.data(), static_cast<int>(text.size()),
                                           SQLITE_TRANSIENT) == SQLITE_OK;
            return *this;
        }
        Use& bind(int index, std::int64_t value) {
            _ok = _ok && sqlite3_bind_int64(_s._stmt, index, value) == SQLITE_OK;
            return *this;
        }
        // SQLITE_ROW, SQLITE_DONE or an error code.
        int step() { return _ok ? sqlite3_step(_s._stmt) : SQLITE_MISUSE; }
        std::int64_t integer(int column) const { return sqlite3_column_int64(_s._stmt, column); }
        std::string_view text_view(int column) const {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(_s._stmt, column));
            return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(_s._stmt, column)))
                     : std::string_view();
        }
        std::string text(int column) const {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(_s._stmt, column));
            return p ? std::string(p, static_cast<std::size_t>(sqlite3_column_bytes(_s._stmt, column)))
                     : std::string();
        }

    private:
        Statement& _s;
        bool _ok = true;
    };

private:
    sqlite3_stmt* _stmt;
};

// A connection of the reader pool with its statements.
struct ScoreDb::Reader {
    sqlite3* db = nullptr;
    std::unique_ptr<Statement> name;
    std::unique_ptr<Statement> best;
    std::unique_ptr<Statement> probe;
    ~Reader() {
        name.reset();
        best.reset();
        probe.reset();
        sqlite3_close(db);
    }
};

ScoreDb::ScoreDb(sqlite3* db) : _db(db) {}

ScoreDb::~ScoreDb() {
    // Every score already queued is written and answered before the connections close.
    {
        std::lock_guard queue(_queue_mutex);
        _closing = true;
    }
    _queued.notify_all();
    if (_score_writer.joinable()) _score_writer.join();
    {
        std::lock_guard answers(_answers_mutex);
        _answers_closing = true;
    }
    _answers_ready.notify_all();
    if (_score_answerer.joinable()) _score_answerer.join();
    _checkpointer.reset();
    _readers.clear();
    // The writer closes last, and the last connection to close copies the WAL back and removes it.
    _claim.reset();
    _claim_game.reset();
    _game_owner.reset();
    _forget_games.reset();
    _upsert_score.reset();
    _best.reset();
    _board_scores.reset();
    _named.reset();
    _named_entries.reset();
    _entry.reset();
    _data_version_query.reset();
    _begin.reset();
    _commit.reset();
    _rollback.reset();
    sqlite3_close(_db);
}

namespace {

// Whether the file at the other end of db is one this server may use, before anything in it is
// changed: empty, marked with our application id, or a file of ours from before the id was set.
bool check_owner(sqlite3* db, const std::string& path, std::string& error) {
    const auto id = query_int(db, "PRAGMA application_id");
    const auto version = query_int(db, "PRAGMA user_version");
    const auto tables = query_int(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table'");
    if (!id || !version || !tables) {
        error = path + ": " + sqlite3_errmsg(db);
        return false;
    }
    if (*id == ScoreDb::APPLICATION_ID) return true;
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%08X", static_cast<unsigned>(*id));
    if (*id != 0) {
        error = path + ": belongs to another program (application id " + hex + "); it was left as it is";
        return false;
    }
    if (*version == 0 && *tables == 0) return true;  // new or empty
    const auto ours = query_int(db, "SELECT count(*) FROM sqlite_schema WHERE type = 'table' AND name IN "
                                    "('devices', 'scores')");
    if (*version >= 1 && ours == 2) return true;
    error = path + ": not a Tilvana score database (it holds other tables); it was left as it is";
    return false;
}

}  // namespace

std::unique_ptr<ScoreDb> ScoreDb::open(const std::string& path, std::string& error, int readers,
                                       std::int64_t wal_limit_bytes) {
    // Counting every allocation takes a mutex all connections share; the server never asks for
    // the counts. Only possible before SQLite's first use, so a later call changes nothing.
    static const bool quiet_allocations [[maybe_unused]] = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) == SQLITE_OK;
    sqlite3* raw = nullptr;
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    std::unique_ptr<ScoreDb> db(new ScoreDb(raw));  // closes raw on every way out
    if (rc != SQLITE_OK) {
        error = "cannot open " + path + ": " + (raw ? sqlite3_errmsg(raw) : "out of memory");
        return nullptr;
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(raw, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_busy_timeout(raw, BUSY_TIMEOUT_MS);

    // Nothing is written before the file is known to be ours and sound.
    if (!check_owner(raw, path, error)) return nullptr;
    std::string check = query_text(raw, "PRAGMA quick_check(1)");
    std::replace(check.begin(), check.end(), '\n', ' ');
    if (check != "ok") {
        error = path + ": the database is damaged (" + (check.empty() ? sqlite3_errmsg(raw) : check) +
                "); restore a backup or repair it with the sqlite3 shell's .recover";
        return nullptr;
    }

    // A schema this server cannot migrate from is refused before the journal mode is set, which
    // writes to the file.
    const auto version = query_int(raw, "PRAGMA user_version");
    if (!version) {
        error = path + ": " + sqlite3_errmsg(raw);
        return nullptr;
    }
    if (*version > SCHEMA_VERSION) {
        error = path + ": written by a newer server (schema " + std::to_string(*version) + "); it was left as it is";
        return nullptr;
    }
    if (*version < 0) {
        error = path + ": schema " + std::to_string(*version) + " is no schema of this server; it was left as it is";
        return nullptr;
    }

    // Power loss may roll back the last commits of a WAL file in NORMAL mode, never corrupt it;
    // a crash of the server itself loses nothing. A WAL that has been copied back is cut down
    // to the size limit when it starts over.
    if (!exec(raw, "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA journal_size_limit = 16777216;",
              error)) {
        error = path + ": " + error;
        return nullptr;
    }
    if (query_text(raw, "PRAGMA journal_mode") != "wal")
        std::fprintf(stderr, "tilvana-server: %s: the file system does not allow a WAL journal\n", path.c_str());

    for (auto v = *version; v < SCHEMA_VERSION; ++v) {
        const std::string step = std::string("BEGIN IMMEDIATE;") + MIGRATIONS[v];
        const std::string done = "PRAGMA user_version = " + std::to_string(v + 1) + "; COMMIT;";
        if (!exec(raw, step.c_str(), error) || (std::find(std::begin(REKEY_AT_VERSIONS), std::end(REKEY_AT_VERSIONS), v + 1) != std::end(REKEY_AT_VERSIONS) &&
             !rekey_names(raw, error)) ||
            !exec(raw, done.c_str(), error)) {
            std::string ignored;
            exec(raw, "ROLLBACK", ignored);
            error = path + ": migration to schema " + std::to_string(v + 1) + " failed: " + error;
            return nullptr;
        }
    }
    if (!exec(raw, ("PRAGMA application_id = " + std::to_string(APPLICATION_ID)).c_str(), error)) {
        error = path + ": " + error;
        return nullptr;
    }
    if (!db->_prepare_all(error)) {
        error = path + ": " + error;
        return nullptr;
    }
    db->_last_seq = query_int(raw, "SELECT COALESCE(MAX(seq), 0) FROM scores").value_or(0);
    if (!db->_open_readers(path, std::max(1, readers), error)) {
        error = path + ": " + error;
        return nullptr;
    }
    db->_checkpointer = WalCheckpointer::start(path);
    if (db->_checkpointer) {
        // The checkpointer's passive rounds copy the WAL back while writes go on, but the WAL
        // starts over only at a moment no reader is using it, which back-to-back writes with
        // boards read beside them may never leave: the writer itself then bounds it.
        sqlite3_wal_autocheckpoint(raw, 0);
        const std::int64_t page = query_int(raw, "PRAGMA page_size").value_or(4096);
        db->_wal_limit_frames = std::max<std::int64_t>(1, wal_limit_bytes / std::max<std::int64_t>(page, 512));
        sqlite3_wal_hook(
            raw,
            [](void* self, sqlite3*, const char*, int frames) {
                static_cast<ScoreDb*>(self)->_wal_frames = frames;
                return SQLITE_OK;
            },
            db.get());
    }
    // The endless board is asked for first and most; loading it now spares the first player.
    {
        std::lock_guard lock(db->_mutex);
        db->_forget_scores_if_changed_elsewhere();
        db->_in_memory({"endless", 0});
    }
    db->_score_answerer = std::thread([raw_db = db.get()] { raw_db->_answer_scores(); });
    db->_score_writer = std::thread([raw_db = db.get()] { raw_db->_write_scores(); });
    return db;
}

namespace {

bool prepare(sqlite3* db, const char* sql, std::unique_ptr<ScoreDb::Statement>& into, std::string& error) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK) {
        error = sqlite3_errmsg(db);
        return false;
    }
    into = std::make_unique<ScoreDb::Statement>(stmt);
    return true;
}

}  // namespace

bool ScoreDb::_prepare_all(std::string& error) {
    return prepare(_db, CLAIM_SQL, _claim, error) && prepare(_db, CLAIM_GAME_SQL, _claim_game, error) &&
           prepare(_db, GAME_OWNER_SQL, _game_owner, error) && prepare(_db, FORGET_GAMES_SQL, _forget_games, error) &&
           prepare(_db, UPSERT_SCORE_SQL, _upsert_score, error) &&
           prepare(_db, BEST_SQL, _best, error) && prepare(_db, BOARD_SCORES_SQL, _board_scores, error) &&
           prepare(_db, NAMED_SQL, _named, error) &&
           prepare(_db, NAMED_ENTRIES_SQL, _named_entries, error) && prepare(_db, ENTRY_SQL, _entry, error) &&
           prepare(_db, "PRAGMA data_version", _data_version_query, error) &&
           prepare(_db, "BEGIN IMMEDIATE", _begin, error) && prepare(_db, "COMMIT", _commit, error) &&
           prepare(_db, "ROLLBACK", _rollback, error);
}

bool ScoreDb::_open_readers(const std::string& path, int count, std::string& error) {
    for (int i = 0; i < count; ++i) {
        auto reader = std::make_unique<Reader>();
        const int rc = sqlite3_open_v2(path.c_str(), &reader->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
        if (rc != SQLITE_OK) {
            error = reader->db ? sqlite3_errmsg(reader->db) : "out of memory";
            return false;
        }
        sqlite3_extended_result_codes(reader->db, 1);
        sqlite3_db_config(reader->db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_db_config(reader->db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_busy_timeout(reader->db, BUSY_TIMEOUT_MS);
        // A reader keeps the names it looks up and the upper levels of the indexes in its own cache.
        if (!exec(reader->db, "PRAGMA query_only = 1; PRAGMA cache_size = -16384", error) ||
            !prepare(reader->db, NAME_SQL, reader->name, error) || !prepare(reader->db, BEST_SQL, reader->best, error) ||
            !prepare(reader->db, HEALTH_READ_SQL, reader->probe, error))
            return false;
        _readers.push_back(std::move(reader));
    }
    return true;
}

std::unique_ptr<ScoreDb::Reader> ScoreDb::_take_reader() {
    std::unique_lock lock(_readers_mutex);
    _reader_free.wait(lock, [this] { return !_readers.empty(); });
    auto reader = std::move(_readers.back());
    _readers.pop_back();
    return reader;
}

void ScoreDb::_give_back(std::unique_ptr<Reader> reader) {
    {
        std::lock_guard lock(_readers_mutex);
        _readers.push_back(std::move(reader));
    }
    _reader_free.notify_one();
}

bool ScoreDb::healthy() {
    // A read that touches both tables, on a reader as boards are read, and a write only when the
    // last one failed (a full disk that has room again, a file system that came back).
    bool read_ok = false;
    {
        auto reader = _take_reader();
        {
            Statement::Use use(*reader->probe);
            read_ok = use.step() == SQLITE_ROW;
            if (!read_ok) log_error(reader->db, "health read");
        }
        _give_back(std::move(reader));
    }
    _read_failed = !read_ok;
    if (!read_ok) return false;
    if (_write_failed) {
        std::lock_guard lock(_mutex);
        std::string error;
        _write_failed = !exec(_db, "INSERT OR REPLACE INTO health_probe (id, at) VALUES (1, unixepoch())", error);
        if (_write_failed) std::fprintf(stderr, "tilvana-server: health write: %s\n", error.c_str());
    }
    return !_write_failed;
}

int ScoreDb::schema_version() {
    std::lock_guard lock(_mutex);
    return static_cast<int>(query_int(_db, "PRAGMA user_version").value_or(-1));
}

ClaimResult ScoreDb::claim_nickname(std::string_view device_id, const NicknameForms& name, std::int64_t now_ms) {
    std::lock_guard lock(_mutex);
    Statement::Use use(*_claim);
    use.bind(1, device_id).bind(2, name.display).bind(3, name.key).bind(4, name.look_key).bind(5, now_ms);
    const int rc = use.step();
    _write_failed = rc != SQLITE_DONE && rc != SQLITE_CONSTRAINT_UNIQUE;
    if (rc == SQLITE_DONE) _bound_wal();
    if (rc == SQLITE_DONE) {
        // A device named only now joins the boards it already has scores on.
        if (!_list_named_device(device_id)) {
            std::unique_lock boards(_boards_mutex);  // read afresh on next use
            _boards.clear();
        }
        ++_version;  // names on the boards may change
        return ClaimResult::claimed;
    }
    // The only unique columns the update can collide on are the name keys: another device holds it.
    if (rc == SQLITE_CONSTRAINT_UNIQUE) return ClaimResult::taken;
    log_error(_db, "claim_nickname");
    return ClaimResult::failed;
}

GameOwner ScoreDb::claim_game(std::string_view mode, std::string_view game, std::string_view device_id) {
    std::lock_guard lock(_mutex);
    {
        Statement::Use use(*_claim_game);
        use.bind(1, mode).bind(2, game).bind(3, device_id);
        if (use.step() != SQLITE_DONE) {
            log_error(_db, "claim_game");
            _write_failed = true;
            return GameOwner::failed;
        }
        if (sqlite3_changes(_db) > 0) {
            _bound_wal();
            return GameOwner::this_device;
        }
    }
    Statement::Use use(*_game_owner);
    use.bind(1, mode).bind(2, game);
    if (use.step() != SQLITE_ROW) {
        log_error(_db, "game owner");
        return GameOwner::failed;
    }
    return use.text_view(0) == device_id ? GameOwner::this_device : GameOwner::another_device;
}

bool ScoreDb::forget_daily_games_before(std::int64_t day) {
    const std::string before = std::to_string(day);
    for (;;) {
        std::lock_guard lock(_mutex);
        Statement::Use use(*_forget_games);
        use.bind(1, before).bind(2, std::int64_t(GAMES_FORGOTTEN_AT_ONCE));
        if (use.step() != SQLITE_DONE) {
            log_error(_db, "forget games");
            _write_failed = true;
            return false;
        }
        const int removed = sqlite3_changes(_db);
        _bound_wal();
        if (removed < GAMES_FORGOTTEN_AT_ONCE) return true;
    }
}

void ScoreDb::_forget_scores_if_changed_elsewhere() {
    Statement::Use use(*_data_version_query);
    const bool known = use.step() == SQLITE_ROW;
    const std::int64_t version = known ? use.integer(0) : -1;
    if (known && version == _data_version) return;
    {
        std::unique_lock boards(_boards_mutex);
        _boards.clear();
    }
    _data_version = version;
    ++_version;
}

ScoreDb::BoardInMemory* ScoreDb::_in_memory(BoardKey board, const std::vector<BoardId>& held) {
    const BoardId id{std::string(board.mode), board.day};
    auto it = _boards.find(id);  // only the writer changes the map, and it holds _mutex
    if (it == _boards.end()) {
        // Loaded before the readers are held up; only the insertion takes the unique lock.
        auto loaded = std::make_unique<BoardInMemory>();
        std::vector<std::int64_t> scores;
        std::vector<std::pair<DeviceBests::Key, std::int64_t>> bests;
        // The best entries whatever their names, a few times as many as are kept: most of them
        // are usually named. When too few are, the named devices' entries are read instead.
        const std::size_t candidates = 4 * TOP_KEPT;
        std::vector<TopEntry> best_entries;
        std::size_t rows = 0;
        int rc = 0;
        {
            Statement::Use use(*_board_scores);
            use.bind(1, board.mode).bind(2, board.day);
            while ((rc = use.step()) == SQLITE_ROW) {
                ++rows;
                const std::int64_t score = use.integer(1);
                scores.push_back(score);
                const std::string_view device_id = use.text_view(0);
                if (const auto key = DeviceBests::pack(device_id)) bests.emplace_back(*key, score);
                else loaded->bests_complete = false;
                _keep_best(best_entries, candidates, {score, use.integer(2), use.integer(3), {}}, device_id);
            }
        }
        if (rc != SQLITE_DONE) {
            log_error(_db, "load board");
            return nullptr;
        }
        std::sort_heap(best_entries.begin(), best_entries.end(), TopEntry::worse);
        for (TopEntry& entry : best_entries) {
            if (loaded->top.size() == TOP_KEPT) break;
            const auto named = _is_named(entry.device_id);
            if (!named) return nullptr;
            if (*named) loaded->top.push_back(std::move(entry));
        }
        if (loaded->top.size() < TOP_KEPT && rows > candidates) {
            loaded->top.clear();
            Statement::Use use(*_named_entries);
            use.bind(1, board.mode).bind(2, board.day);
            while ((rc = use.step()) == SQLITE_ROW)
                _keep_best(loaded->top, TOP_KEPT, {use.integer(1), use.integer(2), use.integer(3), {}},
                          use.text_view(0));
            if (rc != SQLITE_DONE) {
                log_error(_db, "load board names");
                return nullptr;
            }
            std::sort_heap(loaded->top.begin(), loaded->top.end(), TopEntry::worse);
        }
        loaded->scores = ScoreMultiset(std::move(scores));
        loaded->bests = DeviceBests(bests.size());
        for (const auto& [key, best] : bests) loaded->bests.set(key, best);
        std::unique_lock boards(_boards_mutex);
        if (_boards.size() >= MAX_BOARDS_IN_MEMORY) {
            // Readers keep marking the boards they use, so a board a batch took up early may be
            // the least recently used by now: the batch's boards stay, and a batch holds fewer
            // boards than fit, so there is always another to drop.
            auto oldest = _boards.end();
            for (auto b = _boards.begin(); b != _boards.end(); ++b) {
                if (std::find(held.begin(), held.end(), b->first) != held.end()) continue;
                if (oldest == _boards.end() || b->second->last_use < oldest->second->last_use) oldest = b;
            }
            if (oldest != _boards.end()) _boards.erase(oldest);
        }
        it = _boards.emplace(id, std::move(loaded)).first;
    }
    it->second->last_use = ++_uses;
    return it->second.get();
}

// Keeps entry in a heap of the best `most` entries, whose front is the worst of them; the id is
// copied only for an entry that is kept.
void ScoreDb::_keep_best(std::vector<TopEntry>& heap, std::size_t most, TopEntry entry, std::string_view device_id) {
    if (heap.size() == most) {
        const TopEntry& worst = heap.front();
        const auto rank = [](const TopEntry& e) { return std::tuple(-e.score, e.reached_at, e.seq); };
        if (rank(worst) < rank(entry) || (rank(worst) == rank(entry) && worst.device_id <= device_id)) return;
        std::pop_heap(heap.begin(), heap.end(), TopEntry::worse);
        heap.pop_back();
    }
    entry.device_id = device_id;
    heap.push_back(std::move(entry));
    std::push_heap(heap.begin(), heap.end(), TopEntry::worse);
}

std::optional<bool> ScoreDb::_is_named(std::string_view device_id) {
    Statement::Use use(*_named);
    use.bind(1, device_id);
    const int rc = use.step();
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) return rc == SQLITE_ROW;
    log_error(_db, "device name");
    return std::nullopt;
}

void ScoreDb::BoardInMemory::list(TopEntry entry) {
    const auto earlier = std::find_if(top.begin(), top.end(),
                                      [&](const TopEntry& e) { return e.device_id == entry.device_id; });
    if (earlier != top.end()) top.erase(earlier);
    const auto at = std::upper_bound(top.begin(), top.end(), entry,
                                     [](const TopEntry& a, const TopEntry& b) { return a.before(b); });
    top.insert(at, std::move(entry));
    if (top.size() > TOP_KEPT) top.pop_back();
}

bool ScoreDb::_list_named_device(std::string_view device_id) {
    for (const auto& [id, board] : _boards) {
        TopEntry entry;
        {
            Statement::Use use(*_entry);
            use.bind(1, id.first).bind(2, id.second).bind(3, device_id);
            const int rc = use.step();
            if (rc == SQLITE_DONE) continue;
            if (rc != SQLITE_ROW) {
                log_error(_db, "board entry");
                return false;
            }
            entry = {use.integer(0), use.integer(1), use.integer(2), std::string(device_id)};
        }
        const bool listed = std::any_of(board->top.begin(), board->top.end(),
                                        [&](const TopEntry& e) { return e.device_id == device_id; });
        if (listed || !board->would_list(entry)) continue;
        std::unique_lock boards(_boards_mutex);
        board->list(std::move(entry));
    }
    return true;
}

bool ScoreDb::_best_score(Statement& query, sqlite3* db, std::string_view device_id, BoardKey board,
                          std::optional<std::int64_t>& best) {
    Statement::Use use(query);
    use.bind(1, device_id).bind(2, board.mode).bind(3, board.day);
    const int rc = use.step();
    best.reset();
    if (rc == SQLITE_ROW) best = use.integer(0);
    if (rc == SQLITE_ROW || rc == SQLITE_DONE) return true;
    log_error(db, "best score");
    return false;
}

// A score waiting for the writer, with its answer once written.
struct ScoreDb::PendingScore {
    std::string device_id;
    std::string mode;
    std::int64_t day = 0;
    std::int64_t score = 0;
    std::int64_t now_ms = 0;
    RankAnswer answer;
    std::optional<std::int64_t> rank;
};

std::optional<std::int64_t> ScoreDb::submit_score(std::string_view device_id, BoardKey board, std::int64_t score,
                                                  std::int64_t now_ms) {
    std::promise<std::optional<std::int64_t>> ranked;
    auto rank = ranked.get_future();
    submit_score_then(device_id, board, score, now_ms,
                      [&ranked](std::optional<std::int64_t> r) { ranked.set_value(r); });
    return rank.get();
}

void ScoreDb::submit_score_then(std::string_view device_id, BoardKey board, std::int64_t score, std::int64_t now_ms,
                                RankAnswer answer) {
    if (const auto rank = _rank_of_no_better(device_id, board, score)) return answer(rank);
    auto pending = std::make_unique<PendingScore>(PendingScore{std::string(device_id), std::string(board.mode),
                                                               board.day, score, now_ms, std::move(answer), std::nullopt});
    {
        std::lock_guard queue(_queue_mutex);
        _queue.push_back(pending.release());
    }
    _queued.notify_one();
}

std::optional<std::int64_t> ScoreDb::_rank_of_no_better(std::string_view device_id, BoardKey board,
                                                        std::int64_t score) {
    const auto key = DeviceBests::pack(device_id);
    if (!key) return std::nullopt;
    const auto no_better = [&]() -> std::optional<std::int64_t> {
        std::shared_lock boards(_boards_mutex);
        const auto it = _boards.find({std::string(board.mode), board.day});
        if (it == _boards.end()) return std::nullopt;
        const auto best = it->second->bests.find(*key);
        if (!best || score > *best) return std::nullopt;
        it->second->last_use = ++_uses;
        return 1 + it->second->scores.count_above(*best);
    };
    // A new best goes to the writer, which looks for another program's writes itself; only an
    // answer from memory checks for them first (when the writer is free, as a board read does).
    // Most uploads are new bests: they neither wait for the writer's lock nor hold it up.
    if (!no_better()) return std::nullopt;
    {
        std::unique_lock writer(_mutex, std::try_to_lock);
        if (writer.owns_lock()) _forget_scores_if_changed_elsewhere();
    }
    return no_better();
}

void ScoreDb::_answer_scores() {
    std::unique_lock lock(_answers_mutex);
    for (;;) {
        _answers_ready.wait(lock, [this] { return !_answers.empty() || _answers_closing; });
        if (_answers.empty()) return;
        std::vector<PendingScore*> written;
        written.swap(_answers);
        lock.unlock();
        for (PendingScore* p : written) {
            const std::unique_ptr<PendingScore> done(p);
            done->answer(done->rank);
        }
        lock.lock();
    }
}

void ScoreDb::_write_scores() {
    // Group commit: every score that queued up while the last transaction was being written goes
    // into the next one, so a commit's cost is shared by all the players who posted meanwhile.
    std::unique_lock queue(_queue_mutex);
    for (;;) {
        _queued.wait(queue, [this] { return !_queue.empty() || _closing; });
        if (_queue.empty()) return;
        std::vector<PendingScore*> batch;
        if (_queue.size() <= MAX_BATCH) {
            batch.swap(_queue);
        } else {
            batch.assign(_queue.begin(), _queue.begin() + MAX_BATCH);
            _queue.erase(_queue.begin(), _queue.begin() + MAX_BATCH);
        }
        queue.unlock();
        {
            std::lock_guard writer(_mutex);
            _write_batch(batch);
            _bound_wal();
        }
        // Answered on a thread of their own, outside every lock: handing a reply back to its
        // connection costs about as much as writing the score, and the next batch need not wait
        // for it.
        {
            std::lock_guard answers(_answers_mutex);
            _answers.insert(_answers.end(), batch.begin(), batch.end());
        }
        _answers_ready.notify_one();
        queue.lock();
    }
}

void ScoreDb::_bound_wal() {
    if (_wal_limit_frames == 0 || _wal_frames <= _wal_limit_frames) return;
    // RESTART copies what the checkpointer has not, then waits (the busy timeout) for the readers
    // still on the WAL's frames to finish, so the next commit writes the WAL from its start; the
    // journal size limit then cuts the file down. Readers that begin meanwhile read the file.
    const auto paused = _checkpointer->pause();
    const int rc = sqlite3_wal_checkpoint_v2(_db, nullptr, SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
    if (rc == SQLITE_OK) _wal_frames = 0;
    else if (rc != SQLITE_BUSY) log_error(_db, "wal checkpoint");  // busy: tried again after the next commit
}

bool ScoreDb::_run(Statement& statement, const char* what) {
    Statement::Use use(statement);
    if (use.step() == SQLITE_DONE) return true;
    log_error(_db, what);
    return false;
}

void ScoreDb::_write_batch(std::vector<PendingScore*>& batch) {
    struct Step {
        PendingScore* pending;
        BoardInMemory* board;
        std::optional<DeviceBests::Key> key;
        std::optional<std::int64_t> best;  // before this step
        bool improves;
        std::optional<TopEntry> listed;  // the new best, when it goes into the kept top rows
    };
    if (!_run(*_begin, "submit_score")) {
        _write_failed = true;
        return;
    }
    // Inside the transaction, whose snapshot is the newest: no read transaction of its own.
    _forget_scores_if_changed_elsewhere();
    std::vector<Step> steps;
    steps.reserve(batch.size());
    // The last step of each device on each board in this batch: its best is not in memory yet.
    std::map<std::pair<const BoardInMemory*, std::string_view>, std::size_t> latest;
    const std::int64_t first_seq = _last_seq;
    bool read_error = false;
    bool write_error = false;
    std::vector<BoardId> boards_used;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        PendingScore* p = batch[i];
        const BoardKey key{p->mode, p->day};
        // Every board of the batch stays in memory until it is done (a batch touches the endless
        // board and today's, rarely a third): scores for more boards wait for the next batch.
        if (std::find(boards_used.begin(), boards_used.end(), BoardId{p->mode, p->day}) == boards_used.end()) {
            if (boards_used.size() + 1 >= MAX_BOARDS_IN_MEMORY) {
                std::lock_guard queue(_queue_mutex);
                _queue.insert(_queue.begin(), batch.begin() + static_cast<std::ptrdiff_t>(i), batch.end());
                batch.resize(i);
                break;
            }
            boards_used.emplace_back(p->mode, p->day);
        }
        Step step{p, _in_memory(key, boards_used), DeviceBests::pack(p->device_id), std::nullopt, false, std::nullopt};
        if (!step.board) {
            read_error = true;
            break;
        }
        // Only this thread changes the bests in memory, so it reads them without the lock.
        const auto earlier = latest.find({step.board, p->device_id});
        if (earlier != latest.end()) {
            const Step& e = steps[earlier->second];
            step.best = e.improves ? std::optional<std::int64_t>(e.pending->score) : e.best;
        } else {
            const auto known = step.key ? step.board->bests.find(*step.key) : std::nullopt;
            if (known || (step.key && step.board->bests_complete)) step.best = known;
            else if (!_best_score(*_best, _db, p->device_id, key, step.best)) {
                read_error = true;
                break;
            }
        }
        step.improves = !step.best || p->score > *step.best;
        if (step.improves) {
            Statement::Use use(*_upsert_score);
            use.bind(1, p->device_id).bind(2, key.mode).bind(3, key.day).bind(4, p->score).bind(5, p->now_ms);
            use.bind(6, _last_seq + 1);
            if (use.step() != SQLITE_DONE) {
                log_error(_db, "submit_score");
                write_error = true;
                break;
            }
            ++_last_seq;
            // Measured against the top rows before the batch, whose last entry only rises.
            TopEntry entry{p->score, p->now_ms, _last_seq, p->device_id};
            if (step.board->would_list(entry)) {
                const auto named = _is_named(p->device_id);
                if (!named) {
                    read_error = true;
                    break;
                }
                if (*named) step.listed = std::move(entry);
            }
        }
        latest[{step.board, p->device_id}] = steps.size();
        steps.push_back(step);
    }
    // A batch none of whose scores beats its best has nothing to commit and writes nothing.
    if (!read_error && !write_error && !_run(*_commit, "submit_score")) write_error = true;
    _read_failed = read_error;
    if (read_error || write_error) {
        if (!sqlite3_get_autocommit(_db)) _run(*_rollback, "submit_score rollback");
        _last_seq = first_seq;
        _write_failed = _write_failed || write_error;
        return;  // every score of the batch is answered as failed
    }
    _write_failed = false;
    // Room for the batch's devices is made before the readers are held up.
    std::map<BoardInMemory*, std::size_t> devices_per_board;
    for (const Step& step : steps)
        if (step.key) ++devices_per_board[step.board];
    std::vector<std::pair<BoardInMemory*, DeviceBests>> grown;
    for (const auto& [board, devices] : devices_per_board)
        if (!board->bests.has_room(devices)) grown.emplace_back(board, board->bests.grown_for(devices));
    {
        std::unique_lock boards(_boards_mutex);
        for (auto& [board, bigger] : grown) board->bests = std::move(bigger);
        for (const Step& step : steps) {
            std::int64_t best = step.best.value_or(0);
            if (step.improves) {
                if (step.best) step.board->scores.erase(*step.best);
                step.board->scores.insert(step.pending->score);
                best = step.pending->score;
            }
            if (step.listed) step.board->list(*step.listed);
            if (step.key && (step.improves || step.best)) step.board->bests.set(*step.key, best);
        }
    }
    // Counted after the readers are let go again: this thread, holding the writer's mutex, is the
    // only one that changes the boards.
    for (const Step& step : steps) {
        const std::int64_t best = step.improves ? step.pending->score : step.best.value_or(0);
        step.pending->rank = 1 + step.board->scores.count_above(best);
    }
    ++_version;  // after both the file and the scores in memory have them
}

class ScoreDb::ReaderLease {
public:
    explicit ReaderLease(ScoreDb& db) : _db(db) {}
    ~ReaderLease() {
        if (_reader) _db._give_back(std::move(_reader));
    }
    ReaderLease(const ReaderLease&) = delete;
    ReaderLease& operator=(const ReaderLease&) = delete;
    Reader* operator->() {
        if (!_reader) _reader = _db._take_reader();
        return _reader.get();
    }

private:
    ScoreDb& _db;
    std::unique_ptr<Reader> _reader;
};

std::optional<Leaderboard> ScoreDb::board(BoardKey key, int limit, std::string_view device_id) {
    const BoardId id{std::string(key.mode), key.day};
    bool loaded = false;
    {
        std::shared_lock boards(_boards_mutex);
        loaded = _boards.count(id) > 0;
    }
    // A board not in memory yet is loaded by the writer, which reads wait for only then. Whether
    // another program wrote is checked when the writer is free; a busy writer checks it itself.
    std::unique_lock writer(_mutex, std::defer_lock);
    if (!loaded) writer.lock();
    else (void)writer.try_lock();
    if (writer.owns_lock()) {
        _forget_scores_if_changed_elsewhere();
        if (!_in_memory(key)) {
            _read_failed = true;
            return std::nullopt;
        }
        writer.unlock();
    }
    ReaderLease reader(*this);  // a board answered from memory alone takes none
    auto result = _board(reader, key, limit, device_id);
    _read_failed = !result;
    return result;
}

std::optional<Leaderboard> ScoreDb::_board(ReaderLease& reader, BoardKey key, int limit, std::string_view device_id) {
    // The top rows as of this version of the data: taken from the cache when nothing has been
    // written since they were made, else made again from the entries kept in memory.
    const std::uint64_t version = _version.load();
    const TopId top_id{std::string(key.mode), key.day, limit};
    Leaderboard result;
    bool cached = false;
    std::shared_ptr<const std::vector<BoardRow>> cached_rows;
    {
        std::lock_guard lock(_top_mutex);
        const auto hit = _tops.find(top_id);
        if (hit != _tops.end() && hit->second.version == version) {
            cached_rows = hit->second.rows;
            cached = true;
        }
    }
    if (cached) result.top = *cached_rows;
    std::vector<std::pair<std::string, std::int64_t>> rows;
    if (!cached) {
        {
            std::shared_lock boards(_boards_mutex);
            const auto it = _boards.find({std::string(key.mode), key.day});
            if (it == _boards.end()) return std::nullopt;  // dropped meanwhile: another program wrote
            static_assert(TOP_KEPT >= BOARD_MAX_LIMIT, "every board a player can ask for is kept");
            const auto& top = it->second->top;
            const std::size_t count = std::min(top.size(), static_cast<std::size_t>(std::max(limit, 0)));
            rows.reserve(count);
            for (std::size_t i = 0; i < count; ++i) rows.emplace_back(top[i].device_id, top[i].score);
        }
        // Names are read after the entries, so they are at least as new.
        std::size_t kept = 0;
        for (auto& row : rows) {
            Statement::Use use(*reader->name);
            use.bind(1, row.first);
            const int rc = use.step();
            if (rc == SQLITE_DONE) continue;  // taken away by hand since
            if (rc != SQLITE_ROW) {
                log_error(reader->db, "board names");
                return std::nullopt;
            }
            rows[kept++] = {use.text(0), row.second};
        }
        rows.resize(kept);
    }
    // The asking device's best from memory; from the file only when the board holds devices
    // whose ids do not pack and this one is not among those in memory.
    std::optional<std::int64_t> best;
    bool best_known = device_id.empty();
    if (const auto packed = device_id.empty() ? std::nullopt : DeviceBests::pack(device_id)) {
        std::shared_lock boards(_boards_mutex);
        const auto it = _boards.find({std::string(key.mode), key.day});
        if (it != _boards.end()) {
            best = it->second->bests.find(*packed);
            best_known = best || it->second->bests_complete;
        }
    }
    if (!best_known && !_best_score(*reader->best, reader->db, device_id, key, best)) return std::nullopt;

    {
        std::shared_lock boards(_boards_mutex);
        const auto it = _boards.find({std::string(key.mode), key.day});
        if (it == _boards.end()) return std::nullopt;  // dropped meanwhile: another program wrote
        it->second->last_use = ++_uses;
        const ScoreMultiset& scores = it->second->scores;
        for (auto& [nickname, score] : rows)
            result.top.push_back({1 + scores.count_above(score), std::move(nickname), score});
        if (best) result.you = 1 + scores.count_above(*best);
    }
    if (!cached) {
        auto rows_made = std::make_shared<const std::vector<BoardRow>>(result.top);
        std::lock_guard lock(_top_mutex);
        if (_tops.size() >= MAX_CACHED_TOPS) _tops.clear();
        _tops[top_id] = {version, std::move(rows_made)};
    }
    return result;
}

}  // namespace tilvana
