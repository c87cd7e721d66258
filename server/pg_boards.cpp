#include "server/pg_boards.h"

#include <libpq-fe.h>
#include <malloc.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <queue>
#include <tuple>
#include <unordered_map>

#include "server/board_json.h"
#include "server/device_bests.h"
#include "server/score_multiset.h"

namespace tilvana {

namespace {

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultDeleter>;

bool status_is(const Result& r, ExecStatusType status) { return r && PQresultStatus(r.get()) == status; }

// The fields of a notification, split at chr(31).
std::vector<std::string> fields_of(const std::string& message) {
    std::vector<std::string> fields;
    std::size_t at = 0;
    for (;;) {
        const std::size_t end = message.find('\x1f', at);
        fields.push_back(message.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) return fields;
        at = end + 1;
    }
}

std::optional<std::int64_t> integer(const std::string& text) {
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0') return std::nullopt;
    return value;
}

// A connection that failed is not tried again sooner than this; requests meanwhile are answered
// by the caller from the database.
constexpr auto RECONNECT_INTERVAL = std::chrono::milliseconds(200);
// Rows of a board read at a time when it is loaded.
constexpr int LOAD_BATCH = 20000;
// How long a rename is remembered for the bests told after it (well past the statement time limit).
constexpr auto RENAME_RACE = std::chrono::minutes(2);

}  // namespace

struct PgBoards::Board {
    struct Entry {
        std::int64_t score = 0;
        std::int64_t reached_at = 0;
        std::int64_t seq = 0;  // unique, orders entries reached within the same millisecond
        std::string device_id;
        std::string nickname;
        // The board's order: higher scores first, then who reached theirs first.
        bool before(const Entry& other) const {
            return std::tie(other.score, reached_at, seq) < std::tie(score, other.reached_at, other.seq);
        }
    };

    ScoreMultiset scores;
    DeviceBests bests;
    std::unordered_map<std::string, std::int64_t> other_bests;  // devices whose ids do not pack
    // The best entries of named devices in the board's order, at most TOP_KEPT. A best only
    // rises, so an entry once pushed out comes back only with a new best or a new name.
    std::vector<Entry> top;
    std::uint64_t version = 0;  // changes whenever the top rows (names, scores or ranks) may have
    std::atomic<std::uint64_t> last_use{0};

    // The top rows with their ranks at rows_version, made by the first reader that needs them,
    // and written as the API writes them for each limit asked for.
    std::mutex rows_mutex;
    std::uint64_t rows_version = 0;
    std::shared_ptr<const std::vector<BoardRow>> rows;
    std::map<int, std::shared_ptr<const std::string>> rows_json;

    std::optional<std::int64_t> best(std::string_view device_id) const {
        if (const auto key = DeviceBests::pack(device_id)) return bests.find(*key);
        const auto it = other_bests.find(std::string(device_id));
        if (it == other_bests.end()) return std::nullopt;
        return it->second;
    }
    void set_best(std::string_view device_id, std::int64_t score) {
        if (const auto key = DeviceBests::pack(device_id)) {
            if (!bests.has_room(1)) bests = bests.grown_for(std::max<std::size_t>(1024, bests.size()));
            bests.set(*key, score);
        } else {
            other_bests[std::string(device_id)] = score;
        }
    }
    // Puts the device's entry in its place among the kept ones, replacing its earlier entry;
    // whether the kept entries changed.
    bool list(Entry entry) {
        bool changed = false;
        const auto earlier = std::find_if(top.begin(), top.end(), [&](const Entry& e) { return e.device_id == entry.device_id; });
        if (earlier != top.end()) {
            top.erase(earlier);
            changed = true;
        }
        if (top.size() >= TOP_KEPT && !entry.before(top.back())) return changed;
        const auto at = std::upper_bound(top.begin(), top.end(), entry,
                                         [](const Entry& a, const Entry& b) { return a.before(b); });
        top.insert(at, std::move(entry));
        if (top.size() > TOP_KEPT) top.pop_back();
        return true;
    }
    // Whether a score shows in the top rows' ranks (a kept entry has a lower one).
    bool moves_ranks(std::int64_t score) const { return !top.empty() && score > top.back().score; }
};

PgBoards::PgBoards(std::function<PGconn*()> connect) : _connect_to(std::move(connect)) {
    _wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    _thread = std::thread([this] { _run(); });
}

PgBoards::~PgBoards() {
    {
        std::lock_guard lock(_mutex);
        _closing = true;
    }
    const std::uint64_t one = 1;
    if (write(_wake_fd, &one, sizeof one) < 0) {
    }
    _thread.join();
    _disconnect();
    close(_wake_fd);
}

std::uint64_t PgBoards::loads() const { return _loads; }

int PgBoards::listener_backend() const { return _backend; }

void PgBoards::board_then(BoardKey key, int limit, std::string_view device_id, BoardAnswer answer) {
    if (limit < 0 || static_cast<std::size_t>(limit) > TOP_KEPT) return answer(std::nullopt);
    _wait({{std::string(key.mode), key.day}, limit, std::string(device_id), std::move(answer), std::nullopt});
}

std::optional<std::int64_t> PgBoards::rank(BoardKey key, std::int64_t score) {
    std::promise<std::optional<Leaderboard>> answered;
    auto answer = answered.get_future();
    _wait({{std::string(key.mode), key.day}, 0, {}, [&](std::optional<Leaderboard> b) { answered.set_value(std::move(b)); },
           score});
    const auto b = answer.get();
    if (!b) return std::nullopt;
    return b->you;
}

void PgBoards::_wait(Waiting w) {
    if (_wake_fd < 0) return w.answer(std::nullopt);
    {
        std::lock_guard lock(_mutex);
        if (!_closing) {
            _waiting.push_back(std::move(w));
            if (_polling && !_woken) {
                _woken = true;
                const std::uint64_t one = 1;
                if (write(_wake_fd, &one, sizeof one) < 0) {
                }
            }
            return;
        }
    }
    w.answer(std::nullopt);
}

std::optional<Leaderboard> PgBoards::board(BoardKey key, int limit, std::string_view device_id) {
    std::promise<std::optional<Leaderboard>> answered;
    auto answer = answered.get_future();
    board_then(key, limit, device_id, [&](std::optional<Leaderboard> b) { answered.set_value(std::move(b)); });
    return answer.get();
}

std::optional<Leaderboard> PgBoards::_read(const Waiting& w) {
    std::shared_lock lock(_boards_mutex);
    const auto it = _boards.find(w.id);
    if (it == _boards.end()) return std::nullopt;
    Board& b = *it->second;
    b.last_use = ++_uses;
    if (w.score) {
        Leaderboard out;
        out.you = 1 + b.scores.count_above(*w.score);
        return out;
    }
    std::shared_ptr<const std::vector<BoardRow>> rows;
    Leaderboard out;
    {
        std::lock_guard rows_lock(b.rows_mutex);
        if (!b.rows || b.rows_version != b.version) {
            auto made = std::make_shared<std::vector<BoardRow>>();
            made->reserve(b.top.size());
            for (const Board::Entry& e : b.top) made->push_back({1 + b.scores.count_above(e.score), e.nickname, e.score});
            b.rows = std::move(made);
            b.rows_version = b.version;
            b.rows_json.clear();
        }
        rows = b.rows;
        auto& json = b.rows_json[w.limit];
        if (!json) json = std::make_shared<const std::string>(board_rows_json(*rows, static_cast<std::size_t>(w.limit)));
        out.top_json = json;
    }
    if (!w.device_id.empty())
        if (const auto best = b.best(w.device_id)) out.you = 1 + b.scores.count_above(*best);
    lock.unlock();
    out.top.assign(rows->begin(),
                   rows->begin() + std::min<std::ptrdiff_t>(w.limit, static_cast<std::ptrdiff_t>(rows->size())));
    return out;
}

void PgBoards::_run() {
    pthread_setname_np(pthread_self(), "tilvana-boards");
    // The endless board is read at once, so the first requests after a start do not wait for it.
    _round(std::set<BoardId>{BoardId{"endless", 0}});
    for (;;) {
        std::vector<Waiting> batch;
        {
            std::unique_lock lock(_mutex);
            if (_closing) break;
            if (_waiting.empty()) {
                _polling = true;
                _woken = false;
                lock.unlock();
                _idle();
                lock.lock();
                _polling = false;
                continue;
            }
            batch.swap(_waiting);
        }
        // Every request of the batch came before the round trip below began.
        std::set<BoardId> wanted;
        for (const Waiting& w : batch) wanted.insert(w.id);
        const bool ok = _round(wanted);
        for (Waiting& w : batch) w.answer(ok ? _read(w) : std::nullopt);
    }
    // Whoever still waits is answered by the caller from the database.
    std::vector<Waiting> left;
    {
        std::lock_guard lock(_mutex);
        left.swap(_waiting);
    }
    for (Waiting& w : left) w.answer(std::nullopt);
}

void PgBoards::_idle() {
    pollfd fds[2] = {{_wake_fd, POLLIN, 0}, {_conn ? PQsocket(_conn) : -1, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) return;
    if (fds[0].revents & POLLIN) {
        std::uint64_t count = 0;
        if (read(_wake_fd, &count, sizeof count) < 0) {
        }
    }
    if (_conn && fds[1].revents && !_apply_received()) _disconnect();
}

bool PgBoards::_connect() {
    const auto now = std::chrono::steady_clock::now();
    if (_last_failure.time_since_epoch().count() != 0 && now - _last_failure < RECONNECT_INTERVAL) return false;
    _conn = _connect_to();
    if (!_conn || PQstatus(_conn) != CONNECTION_OK ||
        !status_is(Result(PQexec(_conn, "LISTEN tilvana_boards")), PGRES_COMMAND_OK)) {
        _disconnect();
        _last_failure = now;
        return false;
    }
    _last_failure = {};
    _backend = PQbackendPID(_conn);
    return true;
}

void PgBoards::_disconnect() {
    if (_conn) PQfinish(_conn);
    _conn = nullptr;
    _backend = 0;
    _renamed.clear();
    _renamed_at.clear();
    // Whatever was told while the connection was down is not known here.
    std::unique_lock lock(_boards_mutex);
    _boards.clear();
}

bool PgBoards::_round(const std::set<BoardId>& wanted) {
    const bool was_connected = _conn != nullptr;
    if (!_conn && !_connect()) return false;
    // Every notification of a commit made before this query came is delivered ahead of its answer.
    if (!status_is(Result(PQexec(_conn, "")), PGRES_EMPTY_QUERY) || !_apply_held()) {
        _disconnect();
        // A connection that broke since its last use (the database restarted, the process
        // serving it ended) is opened again at once, and the boards read again.
        if (!was_connected || !_connect() || !status_is(Result(PQexec(_conn, "")), PGRES_EMPTY_QUERY) ||
            !_apply_held()) {
            _disconnect();
            return false;
        }
    }
    for (const BoardId& id : wanted) {
        bool kept = false;
        {
            std::shared_lock lock(_boards_mutex);
            kept = _boards.count(id) > 0;
        }
        if (!kept && (!_load(id, wanted) || !_apply_held())) {
            _disconnect();
            return false;
        }
    }
    return true;
}

bool PgBoards::_apply_received() {
    if (!PQconsumeInput(_conn) || PQstatus(_conn) != CONNECTION_OK) return false;
    return _apply_held();
}

bool PgBoards::_apply_held() {
    std::vector<std::string> messages;
    while (PGnotify* n = PQnotifies(_conn)) {
        messages.emplace_back(n->extra);
        PQfreemem(n);
    }
    std::size_t at = 0;
    while (at < messages.size()) {
        if (messages[at].rfind("n\x1f", 0) == 0) {
            const auto fields = fields_of(messages[at]);
            if (fields.size() == 3 && !_apply_name(fields[1], fields[2])) return false;
            if (fields.size() != 3) {
                std::unique_lock lock(_boards_mutex);
                _boards.clear();
            }
            ++at;
            continue;
        }
        std::unique_lock lock(_boards_mutex);
        for (; at < messages.size() && messages[at].rfind("n\x1f", 0) != 0; ++at) _apply(messages[at]);
    }
    return PQstatus(_conn) == CONNECTION_OK;
}

void PgBoards::_apply(const std::string& message) {
    const auto fields = fields_of(message);
    const auto parsed_day = fields.size() >= 3 ? integer(fields[2]) : std::nullopt;
    const bool has_day = parsed_day.has_value();
    const std::int64_t day = parsed_day.value_or(0);
    if (fields[0] == "s" && (fields.size() == 7 || fields.size() == 8) && has_day) {
        const auto it = _boards.find({fields[1], day});
        if (it == _boards.end()) return;  // read in full when it is asked for
        Board& b = *it->second;
        const auto score = integer(fields[4]);
        const auto reached_at = integer(fields[5]);
        const auto seq = integer(fields[6]);
        if (!score || !reached_at || !seq) {
            _boards.erase(it);
            return;
        }
        // Applied already: the board was read after this commit.
        const auto earlier = b.best(fields[3]);
        if (earlier && *earlier >= *score) return;
        if (earlier) b.scores.erase(*earlier);
        b.scores.insert(*score);
        b.set_best(fields[3], *score);
        bool changed = b.moves_ranks(*score);
        const auto renamed = _renamed.find(fields[3]);
        if (renamed != _renamed.end())
            changed = b.list({*score, *reached_at, *seq, fields[3], renamed->second.first}) || changed;
        else if (fields.size() == 8)
            changed = b.list({*score, *reached_at, *seq, fields[3], fields[7]}) || changed;
        if (changed) b.version = ++_versions;
        return;
    }
    if (fields[0] == "r" && fields.size() == 3 && has_day) {
        _boards.erase({fields[1], day});
        return;
    }
    // "a", or a message this server does not know: everything is read again.
    _boards.clear();
}

bool PgBoards::_apply_name(const std::string& device_id, const std::string& nickname) {
    // Renames the device's kept entries; where it has a best that may belong among them, that
    // entry is read (a best told after this name, and so not applied yet, comes with the name).
    std::vector<BoardId> to_read;
    // A transaction reads a name within its statement's time limit (seconds), so a rename that
    // old no longer races any best still to be told.
    const auto now = std::chrono::steady_clock::now();
    while (!_renamed_at.empty() && now - _renamed_at.front().first > RENAME_RACE) {
        const auto it = _renamed.find(_renamed_at.front().second);
        if (it != _renamed.end() && it->second.second == _renamed_at.front().first) _renamed.erase(it);
        _renamed_at.pop_front();
    }
    _renamed[device_id] = {nickname, now};
    _renamed_at.emplace_back(now, device_id);
    {
        std::unique_lock lock(_boards_mutex);
        for (auto& [id, board] : _boards) {
            Board& b = *board;
            const auto kept = std::find_if(b.top.begin(), b.top.end(), [&](const auto& e) { return e.device_id == device_id; });
            if (kept != b.top.end()) {
                kept->nickname = nickname;
                b.version = ++_versions;
            } else if (const auto best = b.best(device_id);
                       best && (b.top.size() < TOP_KEPT || *best >= b.top.back().score)) {
                to_read.push_back(id);
            }
        }
    }
    if (to_read.empty()) return true;
    const char* values[] = {device_id.c_str()};
    const Result r(PQexecParams(_conn, "SELECT mode, day, score, reached_at, seq FROM scores WHERE device_id = $1", 1,
                                nullptr, values, nullptr, nullptr, 0));
    if (!status_is(r, PGRES_TUPLES_OK)) return false;
    std::unique_lock lock(_boards_mutex);
    for (int i = 0; i < PQntuples(r.get()); ++i) {
        const auto day = integer(PQgetvalue(r.get(), i, 1));
        const BoardId id{PQgetvalue(r.get(), i, 0), day.value_or(0)};
        if (!day || std::find(to_read.begin(), to_read.end(), id) == to_read.end()) continue;
        const auto it = _boards.find(id);
        if (it == _boards.end()) continue;
        Board& b = *it->second;
        const auto score = integer(PQgetvalue(r.get(), i, 2));
        // A higher score here than the board's is a best not told yet; it comes with the name.
        if (!score || b.best(device_id) != score) continue;
        if (b.list({*score, std::strtoll(PQgetvalue(r.get(), i, 3), nullptr, 10),
                    std::strtoll(PQgetvalue(r.get(), i, 4), nullptr, 10), device_id, nickname}))
            b.version = ++_versions;
    }
    return true;
}

bool PgBoards::_load(const BoardId& id, const std::set<BoardId>& wanted) {
    // One snapshot: every commit after it is told on the connection, which listens already;
    // the ones before it that are told too are found applied.
    if (!status_is(Result(PQexec(_conn, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")), PGRES_COMMAND_OK))
        return false;
    const std::string day = std::to_string(id.second);
    const char* values[] = {id.first.c_str(), day.c_str()};
    // How many there are, so the table of bests is made once at its size.
    const Result counted(PQexecParams(_conn, "SELECT count(*) FROM scores WHERE mode = $1 AND day = $2::integer", 2,
                                      nullptr, values, nullptr, nullptr, 0));
    if (!status_is(counted, PGRES_TUPLES_OK) || PQntuples(counted.get()) != 1) {
        Result(PQexec(_conn, "ROLLBACK"));
        return false;
    }
    const auto count = static_cast<std::size_t>(std::strtoll(PQgetvalue(counted.get(), 0, 0), nullptr, 10));
    if (!status_is(Result(PQexecParams(_conn,
                                       "DECLARE board_rows NO SCROLL CURSOR FOR "
                                       "SELECT s.device_id, s.score, s.reached_at, s.seq, v.nickname "
                                       "FROM scores s LEFT JOIN devices v ON v.device_id = s.device_id "
                                       "WHERE s.mode = $1 AND s.day = $2::integer",
                                       2, nullptr, values, nullptr, nullptr, 0)),
                   PGRES_COMMAND_OK)) {
        Result(PQexec(_conn, "ROLLBACK"));
        return false;
    }
    auto board = std::make_unique<Board>();
    board->bests = DeviceBests(count);
    std::vector<std::int64_t> scores;
    scores.reserve(count);
    // The best named entries seen so far, the worst of them on top.
    const auto worse = [](const Board::Entry& a, const Board::Entry& b) { return a.before(b); };
    std::priority_queue<Board::Entry, std::vector<Board::Entry>, decltype(worse)> named(worse);
    const std::string fetch = "FETCH " + std::to_string(LOAD_BATCH) + " FROM board_rows";
    for (;;) {
        const Result r(PQexec(_conn, fetch.c_str()));
        if (!status_is(r, PGRES_TUPLES_OK)) {
            Result(PQexec(_conn, "ROLLBACK"));
            return false;
        }
        const int rows = PQntuples(r.get());
        for (int i = 0; i < rows; ++i) {
            const std::int64_t score = std::strtoll(PQgetvalue(r.get(), i, 1), nullptr, 10);
            const std::string_view device(PQgetvalue(r.get(), i, 0), PQgetlength(r.get(), i, 0));
            scores.push_back(score);
            board->set_best(device, score);
            if (PQgetisnull(r.get(), i, 4)) continue;
            Board::Entry entry{score, std::strtoll(PQgetvalue(r.get(), i, 2), nullptr, 10),
                               std::strtoll(PQgetvalue(r.get(), i, 3), nullptr, 10), std::string(device),
                               std::string(PQgetvalue(r.get(), i, 4), PQgetlength(r.get(), i, 4))};
            if (named.size() < TOP_KEPT) {
                named.push(std::move(entry));
            } else if (entry.before(named.top())) {
                named.pop();
                named.push(std::move(entry));
            }
        }
        if (rows < LOAD_BATCH) break;
    }
    if (!status_is(Result(PQexec(_conn, "COMMIT")), PGRES_COMMAND_OK)) return false;

    board->scores = ScoreMultiset(std::move(scores));
    while (!named.empty()) {
        board->top.push_back(named.top());
        named.pop();
    }
    std::reverse(board->top.begin(), board->top.end());
    board->version = ++_versions;
    board->last_use = ++_uses;
    ++_loads;
    // What the rows took while they were read goes back to the system.
    malloc_trim(0);

    std::unique_lock lock(_boards_mutex);
    _boards[id] = std::move(board);
    // The boards used least lately leave, but none that a waiting request asks for.
    while (_boards.size() > MAX_BOARDS) {
        auto oldest = _boards.end();
        for (auto it = _boards.begin(); it != _boards.end(); ++it)
            if (!wanted.count(it->first) && (oldest == _boards.end() || it->second->last_use < oldest->second->last_use))
                oldest = it;
        if (oldest == _boards.end()) break;
        _boards.erase(oldest);
    }
    return true;
}

}  // namespace tilvana
