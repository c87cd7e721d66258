#include "server/pg_store.h"

#include <libpq-fe.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <unordered_set>
#include <vector>

#include "names/nickname_rules.h"
#include "server/pg_migrations.h"

namespace tilvana {

namespace {

// PG_MIGRATIONS[i] brings the schema from version i to i + 1; tilvana_schema.version records how
// far a database has come. The steps are the files of server/sql/postgres/, compiled in by the
// build. Keys and ids compare byte by byte (COLLATE "C"), as the name rules produce them.
using sql::PG_MIGRATIONS;
constexpr int MIGRATION_COUNT = sizeof PG_MIGRATIONS / sizeof PG_MIGRATIONS[0];
static_assert(MIGRATION_COUNT == PgStore::SCHEMA_VERSION);

// Any number fits: instances of this server starting together migrate one after another.
constexpr const char* MIGRATION_LOCK_SQL = "SELECT pg_advisory_xact_lock(1416394323)";

struct Prepared {
    const char* name;
    const char* sql;
};

constexpr Prepared CLAIM{"claim", R"sql(
    INSERT INTO devices (device_id, nickname, name_key, look_key, named_at) VALUES ($1, $2, $3, $4, $5::bigint)
    ON CONFLICT (device_id) DO UPDATE
        SET nickname = excluded.nickname, name_key = excluded.name_key, look_key = excluded.look_key,
            named_at = excluded.named_at
)sql"};

// The device's best after the score, and whether a row was written (then committed without
// waiting for the log's flush).
constexpr Prepared SUBMIT{"submit", R"sql(
    SELECT best, wrote FROM tilvana_keep_best($1, $2, $3::integer, $4::bigint, $5::bigint)
)sql"};

// The rank of a score, counted by the database, for when the boards in memory cannot answer.
constexpr Prepared RANK{"rank", R"sql(
    SELECT tilvana_rank($1, $2::integer, $3::bigint)
)sql"};

// Waits for the log's flush up to here, with every commit of this connection before it.
constexpr Prepared FLUSH{"flush", R"sql(
    INSERT INTO tilvana_commit_marks AS m (backend, n) VALUES (pg_backend_pid(), 1)
    ON CONFLICT (backend) DO UPDATE SET n = m.n + 1
)sql"};

// The top rows (kind 0, in order), the version they are of (kind 2) when they may be kept for it,
// and the asking device's rank (kind 1), from one snapshot; $5 is the version of the top rows
// already kept, for which only the version is answered.
constexpr Prepared BOARD{"board", R"sql(
    SELECT row_kind, row_name, row_score, row_rank FROM tilvana_board($1, $2::integer, $3::integer, $4, $5::bigint)
)sql"};

constexpr Prepared HEALTH_READ{"health_read", R"sql(
    SELECT (SELECT count(*) FROM (SELECT 1 FROM scores LIMIT 1) a) + (SELECT count(*) FROM (SELECT 1 FROM devices LIMIT 1) b)
)sql"};

constexpr Prepared HEALTH_WRITE{"health_write", R"sql(
    INSERT INTO health_probe (id, at) VALUES (1, extract(epoch FROM now())::bigint)
    ON CONFLICT (id) DO UPDATE SET at = excluded.at
)sql"};

constexpr Prepared CLAIM_GAME{"claim_game", R"sql(
    INSERT INTO games (mode, game, device_id) VALUES ($1, $2, $3) ON CONFLICT (mode, game) DO NOTHING
)sql"};

constexpr Prepared GAME_OWNER{"game_owner", R"sql(
    SELECT device_id FROM games WHERE mode = $1 AND game = $2
)sql"};

// A daily game's key begins with its day (YYYYMMDD), so the days before one are a range of the key.
constexpr Prepared FORGET_GAMES{"forget_games", R"sql(
    DELETE FROM games WHERE mode = 'daily' AND game < $1
)sql"};

constexpr Prepared ALL_STATEMENTS[] = {CLAIM,      SUBMIT,       FLUSH,     RANK,        BOARD,
                                       HEALTH_READ, HEALTH_WRITE, CLAIM_GAME, GAME_OWNER, FORGET_GAMES};

// Top rows kept in the process, of as many boards and limits.
constexpr std::size_t MAX_KEPT_TOPS = 256;

// A broken connection is opened again on its next use, but not more often than this, so a
// database that is down costs each request a quick refusal rather than a connection attempt.
constexpr auto RECONNECT_INTERVAL = std::chrono::milliseconds(200);

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

bool succeeded(const Result& r) {
    if (!r) return false;
    const auto status = PQresultStatus(r.get());
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

std::string sqlstate(const Result& r) {
    const char* state = r ? PQresultErrorField(r.get(), PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
}

std::string one_line(const char* message) {
    std::string text = message ? message : "";
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    for (char& c : text)
        if (c == '\n') c = ' ';
    return text;
}

Result exec(PGconn* conn, const char* sql) { return Result(PQexec(conn, sql)); }

std::string error_of(PGconn* conn, const Result& r) {
    return one_line(r ? PQresultErrorMessage(r.get()) : PQerrorMessage(conn));
}

// A text[] literal of the values, each quoted.
std::string array_literal(const std::vector<std::string>& values, std::size_t from, std::size_t to) {
    std::string out = "{";
    for (std::size_t i = from; i < to; ++i) {
        if (i > from) out += ',';
        out += '"';
        for (char c : values[i]) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        out += '"';
    }
    out += '}';
    return out;
}

// The steps after which every stored name is given the keys of the current name rules.
constexpr int REKEY_AT_VERSIONS[] = {8};

// Gives every stored name the keys of the current rules, inside the migration's transaction.
// Names claimed earlier may now collide (they looked alike but had different keys): the one
// claimed first keeps its keys, a later one keeps its name with keys of its own that no claim can
// produce (a control character and its device id), so both players keep their names and nobody
// can claim either again. The same as the SQLite store's step.
bool rekey_names(PGconn* conn, std::string& error) {
    Result r = exec(conn, "SELECT device_id, nickname FROM devices ORDER BY named_at, device_id");
    if (!succeeded(r)) {
        error = error_of(conn, r);
        return false;
    }
    const int rows = PQntuples(r.get());
    std::vector<std::string> ids, keys, looks;
    std::unordered_set<std::string> keys_given, looks_given;
    for (int i = 0; i < rows; ++i) {
        std::string id(PQgetvalue(r.get(), i, 0), static_cast<std::size_t>(PQgetlength(r.get(), i, 0)));
        const std::string name(PQgetvalue(r.get(), i, 1), static_cast<std::size_t>(PQgetlength(r.get(), i, 1)));
        const auto today = nickname_keys(name);
        const std::string own = "\x1F" + id;
        if (today && !keys_given.count(today->key) && !looks_given.count(today->look_key)) {
            keys_given.insert(today->key);
            looks_given.insert(today->look_key);
            keys.push_back(today->key);
            looks.push_back(today->look_key);
        } else {
            keys.push_back(own);
            looks.push_back(own);
        }
        ids.push_back(std::move(id));
    }
    r.reset();
    // Every row first takes keys of its own, so no row's new keys meet another's old ones.
    r = exec(conn, "UPDATE devices SET name_key = chr(31) || device_id, look_key = chr(31) || device_id");
    if (!succeeded(r)) {
        error = error_of(conn, r);
        return false;
    }
    constexpr std::size_t AT_ONCE = 2000;
    for (std::size_t from = 0; from < ids.size(); from += AT_ONCE) {
        const std::size_t to = std::min(ids.size(), from + AT_ONCE);
        const std::string params[] = {array_literal(ids, from, to), array_literal(keys, from, to),
                                      array_literal(looks, from, to)};
        const char* values[] = {params[0].c_str(), params[1].c_str(), params[2].c_str()};
        r = Result(PQexecParams(conn,
                                "UPDATE devices AS d SET name_key = u.k, look_key = u.l "
                                "FROM unnest($1::text[], $2::text[], $3::text[]) AS u(id, k, l) "
                                "WHERE d.device_id = u.id",
                                3, nullptr, values, nullptr, nullptr, 0));
        if (!succeeded(r)) {
            error = error_of(conn, r);
            return false;
        }
    }
    return true;
}

// Opens a connection; the URI's own settings win over these defaults. A database that stops
// answering (a lost network, a stuck server) fails a request within seconds instead of holding
// its thread: no statement here runs longer than a fraction of that.
PGconn* connect(const std::string& uri) {
    const char* keys[] = {"connect_timeout", "tcp_user_timeout", "options", "application_name", "dbname", nullptr};
    const char* values[] = {"5", "10000", "-c statement_timeout=10000", "tilvana-server", uri.c_str(), nullptr};
    PGconn* conn = PQconnectdbParams(keys, values, 1);
    if (conn) PQsetNoticeProcessor(conn, [](void*, const char*) {}, nullptr);
    return conn;
}

bool prepare_all(PGconn* conn) {
    // Every statement reads a few index pages; compiling one (which the planner's estimates for a
    // large board would ask for) costs a hundred times more than running it.
    if (!succeeded(exec(conn, "SET jit = off"))) return false;
    for (const Prepared& p : ALL_STATEMENTS) {
        const Result r(PQprepare(conn, p.name, p.sql, 0, nullptr));
        if (!succeeded(r)) {
            std::fprintf(stderr, "tilvana-server: postgresql: preparing %s: %s\n", p.name, error_of(conn, r).c_str());
            return false;
        }
    }
    return true;
}

// Creates or migrates the schema in one transaction; false with error set when the database is
// another program's or from a newer server.
bool migrate(PGconn* conn, std::string& error) {
    const auto fail = [&](const std::string& why) {
        exec(conn, "ROLLBACK");
        error = why;
        return false;
    };
    Result r = exec(conn, "BEGIN");
    if (!succeeded(r)) return fail(error_of(conn, r));
    r = exec(conn, MIGRATION_LOCK_SQL);
    if (!succeeded(r)) return fail(error_of(conn, r));
    r = exec(conn, "SELECT to_regclass('tilvana_schema') IS NOT NULL, "
                   "to_regclass('devices') IS NOT NULL OR to_regclass('scores') IS NOT NULL");
    if (!succeeded(r) || PQntuples(r.get()) != 1) return fail(error_of(conn, r));
    const bool ours = std::strcmp(PQgetvalue(r.get(), 0, 0), "t") == 0;
    const bool tables = std::strcmp(PQgetvalue(r.get(), 0, 1), "t") == 0;
    int version = 0;
    if (ours) {
        r = exec(conn, "SELECT application, version FROM tilvana_schema");
        if (!succeeded(r)) return fail(error_of(conn, r));
        if (PQntuples(r.get()) != 1 || std::strcmp(PQgetvalue(r.get(), 0, 0), PgStore::APPLICATION) != 0)
            return fail("not a Tilvana score database (its tilvana_schema table is another program's); it was "
                        "left as it is");
        version = std::atoi(PQgetvalue(r.get(), 0, 1));
    } else if (tables) {
        return fail("not a Tilvana score database (it holds tables named devices or scores of another program); "
                    "it was left as it is");
    }
    if (version > PgStore::SCHEMA_VERSION)
        return fail("written by a newer server (schema " + std::to_string(version) + ")");
    if (version < 0) return fail("schema " + std::to_string(version) + " is no schema of this server; it was left as it is");
    for (int v = version; v < PgStore::SCHEMA_VERSION; ++v) {
        r = exec(conn, PG_MIGRATIONS[v]);
        if (!succeeded(r)) return fail("migration to schema " + std::to_string(v + 1) + " failed: " + error_of(conn, r));
        std::string rekey_error;
        if (std::find(std::begin(REKEY_AT_VERSIONS), std::end(REKEY_AT_VERSIONS), v + 1) != std::end(REKEY_AT_VERSIONS) &&
            !rekey_names(conn, rekey_error))
            return fail("migration to schema " + std::to_string(v + 1) + " failed: " + rekey_error);
        const std::string done = "UPDATE tilvana_schema SET version = " + std::to_string(v + 1);
        r = exec(conn, done.c_str());
        if (!succeeded(r)) return fail(error_of(conn, r));
    }
    r = exec(conn, "COMMIT");
    if (!succeeded(r)) return fail(error_of(conn, r));
    return true;
}

}  // namespace

// When the pool's connections may try to connect again. The pause after a failed attempt is
// the pool's, not each connection's: once any connection has reached the database, the others
// connect on their next use, so a healthz answered through one connection is not followed by
// requests refused on another that is still waiting out an attempt made during recovery.
class PgStore::ReconnectGate {
public:
    using Clock = std::chrono::steady_clock;

    bool may_try(Clock::time_point now, bool force) {
        std::lock_guard lock(_mutex);
        return force || now >= _retry_at;
    }
    void failed(Clock::time_point started) {
        std::lock_guard lock(_mutex);
        // An attempt begun before another connection got through says nothing about now.
        if (_reached_at < started) _retry_at = Clock::now() + RECONNECT_INTERVAL;
    }
    void succeeded() {
        std::lock_guard lock(_mutex);
        _reached_at = Clock::now();
        _retry_at = {};
    }

private:
    std::mutex _mutex;
    Clock::time_point _retry_at{};
    Clock::time_point _reached_at{};
};

struct PgStore::Connection {
    PGconn* conn = nullptr;
    bool ready = false;  // connected with the statements prepared
    std::uint64_t opened = 0;  // connections made so far
    ~Connection() {
        if (conn) PQfinish(conn);
    }

    // Connects (again) when the connection is not ready; false when the database cannot be
    // reached now. Without force, no attempt is made while the pool pauses after a failed one.
    bool ensure(const std::string& uri, ReconnectGate& gate, bool force) {
        if (ready && PQstatus(conn) == CONNECTION_OK) return true;
        const auto started = ReconnectGate::Clock::now();
        if (!gate.may_try(started, force)) return false;
        ready = false;
        ++opened;
        if (conn) PQfinish(conn);
        conn = connect(uri);
        ready = conn && PQstatus(conn) == CONNECTION_OK && prepare_all(conn);
        if (ready) gate.succeeded();
        else gate.failed(started);
        return ready;
    }

    // Runs a prepared statement; a statement that failed because the connection broke (the
    // database restarted since this connection's last use) is tried once more on a new one.
    // Every statement is safe to repeat: a claim and a best score end the same when run twice.
    // A statement whose effect is on its connection only (the flush of what that connection
    // committed) is not repeated: a new connection may come after the database lost them.
    Result run(const std::string& uri, ReconnectGate& gate, const Prepared& p,
               std::initializer_list<std::string> params, bool may_repeat = true) {
        std::vector<const char*> values;
        for (const std::string& v : params) values.push_back(v.c_str());
        for (int attempt = 0;; ++attempt) {
            if (attempt > 0 && !may_repeat) return nullptr;
            if (!ensure(uri, gate, attempt > 0)) return nullptr;
            Result r(PQexecPrepared(conn, p.name, static_cast<int>(values.size()), values.data(), nullptr, nullptr, 0));
            if (succeeded(r) || PQstatus(conn) == CONNECTION_OK || attempt > 0) {
                if (!succeeded(r) && PQstatus(conn) != CONNECTION_OK) ready = false;
                return r;
            }
            ready = false;
        }
    }
};

class PgStore::Lease {
public:
    Lease(PgStore& store, std::unique_ptr<Connection> c) : _store(store), _c(std::move(c)) {}
    ~Lease() {
        if (_c) _store._give_back(std::move(_c));
    }
    Lease(Lease&&) = default;

    // The statement's result; nullptr when the database could not be reached (logged once until
    // it can be reached again).
    Result run(const Prepared& p, std::initializer_list<std::string> params, bool may_repeat = true) {
        Result r = _c->run(_store._uri, *_store._gate, p, params, may_repeat);
        if (!r || (!succeeded(r) && !_c->ready)) {
            if (!_store._down.exchange(true))
                std::fprintf(stderr, "tilvana-server: postgresql unavailable: %s\n",
                             one_line(_c->conn ? PQerrorMessage(_c->conn) : "out of memory").c_str());
        } else if (_store._down.exchange(false)) {
            std::fprintf(stderr, "tilvana-server: postgresql reachable again\n");
        }
        if (r && !succeeded(r) && _c->ready && sqlstate(r) != "23505")
            std::fprintf(stderr, "tilvana-server: postgresql: %s: %s\n", p.name, error_of(_c->conn, r).c_str());
        return r;
    }

    std::uint64_t opened() const { return _c->opened; }

private:
    PgStore& _store;
    std::unique_ptr<Connection> _c;
};

bool PgStore::is_uri(const std::string& db) {
    return db.rfind("postgresql://", 0) == 0 || db.rfind("postgres://", 0) == 0;
}

std::unique_ptr<PgStore> PgStore::open(const std::string& uri, std::string& error, int pool) {
    char* parse_error = nullptr;
    PQconninfoOption* options = PQconninfoParse(uri.c_str(), &parse_error);
    if (!options) {
        error = "--db: " + one_line(parse_error ? parse_error : "out of memory");
        PQfreemem(parse_error);
        return nullptr;
    }
    bool password = false;
    for (const PQconninfoOption* o = options; o->keyword; ++o)
        if (std::strcmp(o->keyword, "password") == 0 && o->val && *o->val) password = true;
    PQconninfoFree(options);
    if (password) {
        error = "--db: a password does not belong on the command line; set PGPASSWORD or use ~/.pgpass";
        return nullptr;
    }

    std::unique_ptr<PgStore> store(new PgStore(uri));
    for (int i = 0; i < std::max(1, pool); ++i) store->_pool.push_back(std::make_unique<Connection>());
    Connection& first = *store->_pool.front();
    first.conn = connect(uri);
    if (!first.conn || PQstatus(first.conn) != CONNECTION_OK) {
        error = "cannot connect to postgresql: " + one_line(first.conn ? PQerrorMessage(first.conn) : "out of memory");
        return nullptr;
    }
    if (!migrate(first.conn, error) || !prepare_all(first.conn)) {
        if (error.empty()) error = "cannot prepare the statements: " + one_line(PQerrorMessage(first.conn));
        return nullptr;
    }
    first.ready = true;
    for (std::size_t i = 0; i < store->_pool.size(); ++i)
        store->_uploaders.emplace_back([s = store.get()] { s->_upload_loop(); });
    store->_boards = std::make_unique<PgBoards>([uri] { return connect(uri); });
    return store;
}

PgStore::PgStore(std::string uri) : _uri(std::move(uri)), _gate(std::make_unique<ReconnectGate>()) {}

PgStore::~PgStore() {
    // The uploads still queued are answered first: their ranks come from the boards in memory.
    {
        std::lock_guard lock(_uploads_mutex);
        _uploads_closed = true;
    }
    _uploads_ready.notify_all();
    for (std::thread& t : _uploaders) t.join();
    // Boards still waiting are then read from the database on the listening thread.
    _boards.reset();
}

void PgStore::_upload_loop() {
    for (;;) {
        std::function<void()> upload;
        {
            std::unique_lock lock(_uploads_mutex);
            _uploads_ready.wait(lock, [this] { return _uploads_closed || !_uploads.empty(); });
            if (_uploads.empty()) return;  // closed, and everything queued has been answered
            upload = std::move(_uploads.front());
            _uploads.pop_front();
        }
        upload();
    }
}

void PgStore::submit_score_then(std::string_view device_id, BoardKey board, std::int64_t score, std::int64_t now_ms,
                                RankAnswer answer) {
    {
        std::lock_guard lock(_uploads_mutex);
        if (!_uploads_closed) {
            _uploads.emplace_back([this, device = std::string(device_id), mode = std::string(board.mode),
                                   day = board.day, score, now_ms, answer = std::move(answer)] {
                answer(submit_score(device, BoardKey{mode, day}, score, now_ms));
            });
            _uploads_ready.notify_one();
            return;
        }
    }
    answer(submit_score(device_id, board, score, now_ms));
}

PgStore::Lease PgStore::_lease() {
    std::unique_lock lock(_mutex);
    _free.wait(lock, [this] { return !_pool.empty(); });
    // Ready connections are kept at the back, so a pool larger than the load keeps using the
    // same few.
    auto c = std::move(_pool.back());
    _pool.pop_back();
    return Lease(*this, std::move(c));
}

void PgStore::_give_back(std::unique_ptr<Connection> c) {
    {
        std::lock_guard lock(_mutex);
        if (c->ready) _pool.push_back(std::move(c));
        else _pool.insert(_pool.begin(), std::move(c));
    }
    _free.notify_one();
}

ClaimResult PgStore::claim_nickname(std::string_view device_id, const NicknameForms& name, std::int64_t now_ms) {
    Result r = _lease().run(CLAIM, {std::string(device_id), name.display, name.key, name.look_key,
                                    std::to_string(now_ms)});
    if (succeeded(r)) {
        _write_failed = false;
        return ClaimResult::claimed;
    }
    // The only unique indexes an update of this device's row can collide on are the name keys:
    // another device holds the name.
    if (sqlstate(r) == "23505") return ClaimResult::taken;
    _write_failed = true;
    return ClaimResult::failed;
}

std::optional<std::int64_t> PgStore::submit_score(std::string_view device_id, BoardKey board, std::int64_t score,
                                                  std::int64_t now_ms) {
    std::int64_t best = 0;
    {
        auto lease = _lease();
        const std::uint64_t opened = lease.opened();
        Result r = lease.run(SUBMIT, {std::string(device_id), std::string(board.mode), std::to_string(board.day),
                                      std::to_string(score), std::to_string(now_ms)});
        if (!succeeded(r) || PQntuples(r.get()) != 1) {
            _write_failed = true;
            return std::nullopt;
        }
        best = std::strtoll(PQgetvalue(r.get(), 0, 0), nullptr, 10);
        // A score written is answered once the log holds it on disk; so is one sent again on a
        // new connection, which may find it written by the first try, not yet flushed.
        const bool wrote = std::strcmp(PQgetvalue(r.get(), 0, 1), "t") == 0 || lease.opened() != opened;
        if (wrote && !succeeded(lease.run(FLUSH, {}, false))) {
            _write_failed = true;
            return std::nullopt;
        }
    }
    _write_failed = false;
    // The rank as the boards in memory have it once this commit (and every one before) is told
    // to this instance; else the database counts it.
    if (_boards)
        if (const auto rank = _boards->rank(board, best)) return rank;
    Result r = _lease().run(RANK, {std::string(board.mode), std::to_string(board.day), std::to_string(best)});
    if (!succeeded(r) || PQntuples(r.get()) != 1) return std::nullopt;
    return std::strtoll(PQgetvalue(r.get(), 0, 0), nullptr, 10);
}

GameOwner PgStore::claim_game(std::string_view mode, std::string_view game, std::string_view device_id) {
    Lease lease = _lease();
    Result r = lease.run(CLAIM_GAME, {std::string(mode), std::string(game), std::string(device_id)});
    if (!succeeded(r)) {
        _write_failed = true;
        return GameOwner::failed;
    }
    _write_failed = false;
    if (std::strcmp(PQcmdTuples(r.get()), "1") == 0) return GameOwner::this_device;
    // Held already, by a transaction committed before this statement began.
    r = lease.run(GAME_OWNER, {std::string(mode), std::string(game)});
    if (!succeeded(r) || PQntuples(r.get()) != 1) return GameOwner::failed;
    return device_id == PQgetvalue(r.get(), 0, 0) ? GameOwner::this_device : GameOwner::another_device;
}

bool PgStore::forget_daily_games_before(std::int64_t day) {
    const Result r = _lease().run(FORGET_GAMES, {std::to_string(day)});
    _write_failed = !succeeded(r);
    return !_write_failed;
}

std::optional<Leaderboard> PgStore::board(BoardKey key, int limit, std::string_view device_id) {
    if (_boards)
        if (auto kept = _boards->board(key, limit, device_id)) return kept;
    return _read_board(key, limit, device_id);
}

void PgStore::board_then(BoardKey key, int limit, std::string_view device_id, BoardAnswer answer) {
    if (!_boards) return answer(_read_board(key, limit, device_id));
    _boards->board_then(key, limit, device_id,
                        [this, mode = std::string(key.mode), day = key.day, limit, device = std::string(device_id),
                         answer = std::move(answer)](std::optional<Leaderboard> kept) mutable {
                            if (kept) return answer(std::move(kept));
                            // The database answers, on an upload thread rather than the listening one.
                            std::unique_lock lock(_uploads_mutex);
                            if (_uploads_closed) {
                                lock.unlock();
                                return answer(_read_board({mode, day}, limit, device));
                            }
                            _uploads.emplace_back([this, mode = std::move(mode), day, limit, device = std::move(device),
                                                   answer = std::move(answer)] {
                                answer(_read_board({mode, day}, limit, device));
                            });
                            _uploads_ready.notify_one();
                        });
}

std::optional<Leaderboard> PgStore::_read_board(BoardKey key, int limit, std::string_view device_id) {
    const auto id = std::make_tuple(std::string(key.mode), key.day, limit);
    std::int64_t known = -1;  // no version has that
    {
        std::lock_guard lock(_tops_mutex);
        if (const auto it = _tops.find(id); it != _tops.end()) known = it->second.version;
    }
    for (;;) {
        Result r = _lease().run(BOARD, {std::string(key.mode), std::to_string(key.day), std::to_string(limit),
                                        std::string(device_id), std::to_string(known)});
        if (!succeeded(r)) return std::nullopt;
        Leaderboard board;
        std::optional<std::int64_t> version;
        for (int i = 0; i < PQntuples(r.get()); ++i) {
            const char* kind = PQgetvalue(r.get(), i, 0);
            const std::int64_t rank = std::strtoll(PQgetvalue(r.get(), i, 3), nullptr, 10);
            if (std::strcmp(kind, "0") == 0)
                board.top.push_back({rank, std::string(PQgetvalue(r.get(), i, 1), PQgetlength(r.get(), i, 1)),
                                     std::strtoll(PQgetvalue(r.get(), i, 2), nullptr, 10)});
            else if (std::strcmp(kind, "1") == 0) board.you = rank;
            else version = rank;
        }
        std::lock_guard lock(_tops_mutex);
        if (known >= 0 && version == known) {
            const auto it = _tops.find(id);
            if (it != _tops.end() && it->second.version == known) {
                board.top = it->second.rows;
                return board;
            }
            known = -1;  // dropped by another thread meanwhile: read the rows themselves
            continue;
        }
        if (!version) {
            _tops.erase(id);
        } else {
            if (_tops.size() >= MAX_KEPT_TOPS) _tops.clear();
            _tops[id] = {*version, board.top};
        }
        return board;
    }
}

bool PgStore::healthy() {
    auto lease = _lease();
    if (!succeeded(lease.run(HEALTH_READ, {}))) return false;
    if (_write_failed) _write_failed = !succeeded(lease.run(HEALTH_WRITE, {}));
    return !_write_failed;
}

std::uint64_t PgStore::board_loads() const { return _boards ? _boards->loads() : 0; }

int PgStore::listener_backend() const { return _boards ? _boards->listener_backend() : 0; }

int PgStore::schema_version() {
    PGconn* conn = connect(_uri);
    int version = -1;
    if (conn && PQstatus(conn) == CONNECTION_OK) {
        const Result r = exec(conn, "SELECT version FROM tilvana_schema");
        if (succeeded(r) && PQntuples(r.get()) == 1) version = std::atoi(PQgetvalue(r.get(), 0, 0));
    }
    if (conn) PQfinish(conn);
    return version;
}

}  // namespace tilvana
