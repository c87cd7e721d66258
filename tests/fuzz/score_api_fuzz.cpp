// Requests to the score server's handlers straight from bytes, many to an input, with no
// sockets. Every reply must be one JSON object with a status the server uses, and must say what
// a plain model of the boards says it must: who holds a name, every rank, every board's rows in
// order. Each body also goes to the JSON reader (checked against ICU's UTF-8 rules) and the
// nickname rules directly, which must keep their own promises on any bytes.
//
// An input is a run of requests separated by lines "---". A request's first line is
// "METHOD TARGET", the target as on an HTTP request line (path and query, percent-encoded);
// everything after that line is the body. "TICK H" moves the clock H hours on, so that daily
// boards roll over and old days drop out of the database's memory. Each input starts on an empty
// database and the same clock, so a finding replays from its input alone.
//
// The routing below copies the server's (score_server.cpp) for what reaches the handlers: paths
// and queries percent-decoded (here with cpp-httplib's decoder; the server has libmicrohttpd's), 405 on a known path with another method, 404 elsewhere, the
// body limit; keep the two in step. Header checks (Content-Type, Content-Length, encodings) and the rate limit live in
// the HTTP layer and are left to the loopback tests.

#include <httplib.h>
#include <sqlite3.h>
#include <unicode/utf8.h>
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/civil_date.h"
#include "core/replay.h"
#include "fuzz/score_board_model.h"
#include "server/json.h"
#include "names/nickname_rules.h"
#include "server/score_api.h"
#include "server/score_db.h"
#include "server/score_server.h"
#include "server/server_day.h"

namespace tilvana::fuzz {
namespace {

[[noreturn]] void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "score_api_fuzz: %s\n%.*s\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

void require(bool ok, const char* what, std::string_view detail = {}) {
    if (!ok) fail(what, detail);
}

constexpr std::int64_t START_MS = 1'767'225'600'000;  // 2026-01-01T00:00Z
constexpr std::int64_t HOUR_MS = 3'600'000;
constexpr std::size_t MAX_REQUESTS = 64;
constexpr std::string_view SEPARATOR = "\n---\n";

class SteppedClock final : public WallClock {
public:
    std::int64_t unix_ms() const override { return now; }
    std::int64_t now = START_MS;
};

// One database file for the whole run, emptied before each input through a second connection,
// the way another process would change it under the server.
class Database {
public:
    Database() {
        std::string dir = (std::filesystem::temp_directory_path() / "tilvana-score-fuzz-XXXXXX").string();
        if (!mkdtemp(dir.data())) fail("cannot make a temporary directory");
        _dir = dir;
        const std::string path = _dir + "/scores.db";
        std::string error;
        db = ScoreDb::open(path, error);
        if (!db) fail("cannot open the database", error);
        if (sqlite3_open_v2(path.c_str(), &_other, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            fail("cannot open a second connection");
        sqlite3_busy_timeout(_other, 5000);
    }
    ~Database() {
        db.reset();
        sqlite3_close(_other);
        std::error_code ignored;
        std::filesystem::remove_all(_dir, ignored);
    }
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    void empty() {
        if (sqlite3_exec(_other, "BEGIN; DELETE FROM scores; DELETE FROM devices; DELETE FROM games; COMMIT;", nullptr, nullptr,
                         nullptr) != SQLITE_OK)
            fail("cannot empty the database", sqlite3_errmsg(_other));
    }

    std::unique_ptr<ScoreDb> db;

private:
    std::string _dir;
    sqlite3* _other = nullptr;
};

// ---- the JSON reader, the UTF-8 decoder and the nickname rules on their own

std::string write_json(const JsonValue& v) {
    switch (v.type) {
    case JsonValue::Type::null: return "null";
    case JsonValue::Type::boolean: return v.boolean ? "true" : "false";
    case JsonValue::Type::number: return v.text;
    case JsonValue::Type::string: return json_quote(v.text);
    case JsonValue::Type::array: {
        std::string out = "[";
        for (const JsonValue& item : v.items) out += (out.size() > 1 ? "," : "") + write_json(item);
        return out + "]";
    }
    case JsonValue::Type::object: {
        std::string out = "{";
        for (const JsonMember& m : v.members)
            out += (out.size() > 1 ? "," : "") + json_quote(m.key) + ":" + write_json(m.value);
        return out + "}";
    }
    }
    return {};
}

bool same_json(const JsonValue& a, const JsonValue& b) {
    if (a.type != b.type || a.boolean != b.boolean || a.text != b.text) return false;
    if (a.items.size() != b.items.size() || a.members.size() != b.members.size()) return false;
    for (std::size_t i = 0; i < a.items.size(); ++i)
        if (!same_json(a.items[i], b.items[i])) return false;
    for (std::size_t i = 0; i < a.members.size(); ++i)
        if (a.members[i].key != b.members[i].key || !same_json(a.members[i].value, b.members[i].value)) return false;
    return true;
}

// An integer the reader vouches for is the value the C library reads from the same literal.
void check_numbers(const JsonValue& v) {
    if (v.is_number()) {
        if (const auto n = json_safe_integer(v)) {
            require(*n >= -MAX_SCORE && *n <= MAX_SCORE, "a safe integer beyond 2^53", v.text);
            require(std::strtold(v.text.c_str(), nullptr) == static_cast<long double>(*n),
                    "a safe integer that is not the literal's value", v.text);
        }
    }
    for (const JsonValue& item : v.items) check_numbers(item);
    for (const JsonMember& m : v.members) check_numbers(m.value);
}

// Whether ICU takes the bytes for well-formed UTF-8 (shortest forms, no surrogates, nothing
// above U+10FFFF).
bool well_formed_utf8(std::string_view text) {
    const auto length = static_cast<int32_t>(text.size());
    for (int32_t i = 0; i < length;) {
        UChar32 c = 0;
        U8_NEXT(text.data(), i, length, c);
        if (c < 0) return false;
    }
    return true;
}

void check_json(std::string_view text) {
    // Any text the writer quotes reads back exactly, when it is UTF-8; and only then.
    const auto quoted = parse_json(json_quote(text));
    require(quoted.has_value() == well_formed_utf8(text), "a quoted text is read by the JSON reader but not by ICU, or the other way", text);
    if (quoted) require(quoted->is_string() && quoted->text == text, "a quoted text does not read back", text);

    const auto value = parse_json(text);
    if (!value) return;
    require(well_formed_utf8(text), "a JSON text that is not UTF-8 was read", text);
    const std::string written = write_json(*value);
    const auto again = parse_json(written);
    require(again && same_json(*again, *value), "a value written out does not read back the same", written);
    check_numbers(*value);
}

void check_nickname(std::string_view text) {
    const auto forms = nickname_forms(text);
    if (!forms) return;
    require(!forms->display.empty() && well_formed_utf8(forms->display), "a stored name that is not UTF-8",
            forms->display);
    require(well_formed_utf8(forms->key), "a name key that is not UTF-8", forms->key);
    require(well_formed_utf8(forms->look_key), "a look key that is not UTF-8", forms->look_key);
    require(trim_name(forms->display) == forms->display, "a stored name with space around it", forms->display);
    // The stored name, claimed again, is the same name. (Normalising may lengthen a name past the
    // limit, so it may also be refused.)
    if (const auto again = nickname_forms(forms->display))
        require(again->display == forms->display && again->key == forms->key && again->look_key == forms->look_key,
                "a stored name changes when claimed", forms->display);
}

// ---- replies

const std::set<int> STATUSES = {200, 400, 404, 405, 409, 413, 422};

JsonValue reply_object(const ApiReply& reply) {
    require(STATUSES.count(reply.status) == 1, "a status the server does not use", std::to_string(reply.status));
    auto value = parse_json(reply.body);
    require(value && value->is_object(), "a reply body that is not a JSON object", reply.body);
    if (reply.status != 200) {
        const JsonValue* error = value->find("error");
        require(error && error->is_string() && value->members.size() == 1, "a refusal without its error text",
                reply.body);
    }
    return *value;
}

void expect_status(const ApiReply& reply, int status) {
    if (reply.status != status)
        fail("a reply with another status than the model's",
             "expected " + std::to_string(status) + ", got " + std::to_string(reply.status) + ": " + reply.body);
}

std::optional<std::int64_t> integer_member(const JsonValue& object, std::string_view key) {
    const JsonValue* v = object.find(key);
    return v ? json_safe_integer(*v) : std::nullopt;
}

std::optional<std::string> string_member(const std::optional<JsonValue>& object, std::string_view key) {
    if (!object || !object->is_object()) return std::nullopt;
    const JsonValue* v = object->find(key);
    if (!v || !v->is_string()) return std::nullopt;
    return v->text;
}

bool valid_device_id(std::string_view id) {
    return id.size() == 24 && std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
           });
}

std::optional<std::string> device_id_member(const std::optional<JsonValue>& object) {
    auto id = string_member(object, "device_id");
    if (!id || !valid_device_id(*id)) return std::nullopt;
    return id;
}

// The limit a board request asks for, clamped; nullopt when it is not decimal digits.
std::optional<int> expected_limit(const std::optional<std::string>& text) {
    if (!text) return BOARD_DEFAULT_LIMIT;
    if (text->empty() || !std::all_of(text->begin(), text->end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const std::size_t first = text->find_first_not_of('0');
    const std::string significant = first == std::string::npos ? "" : text->substr(first);
    const int value = significant.size() > 4 ? BOARD_MAX_LIMIT : significant.empty() ? 0 : std::stoi(significant);
    return std::clamp(value, 1, BOARD_MAX_LIMIT);
}

// ---- one input: requests against the real handlers and the model side by side

struct Request {
    std::string_view method;
    std::string_view target;
    std::string_view body;
};

Request parse_request(std::string_view record) {
    const std::size_t line_end = record.find('\n');
    const std::string_view line = record.substr(0, line_end);
    const std::string_view body = line_end == std::string_view::npos ? std::string_view() : record.substr(line_end + 1);
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) return {line, {}, body};
    return {line.substr(0, space), line.substr(space + 1), body};
}

bool method_has_body(std::string_view method) {
    return method == "POST" || method == "PUT" || method == "PATCH" || method == "PRI";
}

bool method_is_routed(std::string_view method) {
    for (std::string_view m : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"})
        if (method == m) return true;
    return false;
}

class Session {
public:
    explicit Session(ScoreDb& db) : _api(db, _clock, DEFAULT_DAY_OFFSET_MINUTES) {}

    void run(const Request& r) {
        if (r.method == "TICK") return _tick(r.target);
        ++_clock.now;
        const std::size_t query_at = r.target.find('?');
        const std::string path = httplib::detail::decode_url(std::string(r.target.substr(0, query_at)), false);
        const std::string api = "/api/" + std::string(GAME);
        // The score upload may carry a proof, one byte per move.
        const std::size_t max_body = path == api + "/score" ? ServerOptions{}.score_body_limit() : MAX_BODY_BYTES;
        if (r.body.size() > max_body) return _refused(413);
        if (!method_has_body(r.method) && !r.body.empty()) return _refused(400);
        if (!method_is_routed(r.method)) return _refused(400);

        httplib::Params params;
        if (query_at != std::string_view::npos)
            httplib::detail::parse_query_text(std::string(r.target.substr(query_at + 1)), params);

        const bool get = r.method == "GET" || r.method == "HEAD";
        const bool post = r.method == "POST";
        if (path == "/healthz") return get ? _health() : _refused(405);
        if (path == api + "/board") return get ? _board(params) : _refused(405);
        if (path == api + "/nickname") return post ? _claim(r.body) : _refused(405);
        if (path == api + "/score") return post ? _upload(r.body) : _refused(405);
        _refused(404);
    }

private:
    void _tick(std::string_view hours) {
        std::int64_t h = 0;
        for (char c : hours.substr(0, 4))
            if (c >= '0' && c <= '9') h = h * 10 + (c - '0');
        _clock.now += h * HOUR_MS;
    }

    // Refusals the HTTP layer makes before a handler runs, in the form the server gives them.
    static void _refused(int status) { reply_object(error_reply(status, "request refused")); }

    void _health() {
        const ApiReply reply = _api.health();
        const JsonValue out = reply_object(reply);
        expect_status(reply, 200);
        const JsonValue* ok = out.find("ok");
        require(ok && ok->type == JsonValue::Type::boolean && ok->boolean, "health without ok", reply.body);
    }

    void _claim(std::string_view body) {
        const ApiReply reply = _api.claim_nickname(body);
        const JsonValue out = reply_object(reply);
        const auto in = parse_json(body);
        const auto id = device_id_member(in);
        const auto claimed = string_member(in, "nickname");
        if (!id || !claimed) return expect_status(reply, 400);
        const auto forms = nickname_forms(*claimed);
        if (!forms) return expect_status(reply, 409);
        if (_model.held_by_another(*forms, *id)) return expect_status(reply, 409);

        expect_status(reply, 200);
        const JsonValue* stored = out.find("nickname");
        require(stored && stored->is_string() && stored->text == forms->display && out.members.size() == 1,
                "a claim that does not answer with the stored name", reply.body);
        _model.claim(*id, *forms);
    }

    std::int64_t _day(const std::string& mode) const {
        return mode == "daily" ? server_day(_clock.now, DEFAULT_DAY_OFFSET_MINUTES) : 0;
    }

    void _upload(std::string_view body) {
        const ApiReply reply = _api.upload_score(body);
        const JsonValue out = reply_object(reply);
        const auto in = parse_json(body);
        const auto id = device_id_member(in);
        const JsonValue* score_value = in && in->is_object() ? in->find("score") : nullptr;
        std::int64_t claimed = 0;  // what the body claims, when it is an integer
        if (score_value)
            if (const auto v = json_safe_integer(*score_value)) claimed = *v;
        const auto mode = string_member(in, "mode");
        const bool score_ok = claimed >= 1 && claimed <= MAX_SCORE;
        const bool mode_ok = mode && (*mode == "endless" || *mode == "daily");
        if (!id || !score_ok || !mode_ok) return expect_status(reply, 400);

        // A daily score may name its day: a real date within a day of the server's own.
        std::int64_t day = _day(*mode);
        const JsonValue* named = in->find("day");
        if (named && *mode == "daily") {
            const auto date = named->is_string() ? parse_day_key(named->text) : std::nullopt;
            if (!date) return expect_status(reply, 400);
            const std::int64_t own = days_from_civil(*parse_day_key(std::to_string(day)));
            const std::int64_t distance = days_from_civil(*date) - own;
            if (distance < -1 || distance > 1) return expect_status(reply, 422);
            day = std::stoll(named->text);
        }
        // A proof, when there is one, must replay to the score claimed.
        if (const JsonValue* drops = in->find("drops")) {
            if (!drops->is_string()) return expect_status(reply, 400);
            std::int64_t seed = day;
            if (*mode == "daily") {
                if (!named) return expect_status(reply, 422);
            } else {
                const JsonValue* seed_value = in->find("seed");
                if (!seed_value) return expect_status(reply, 422);
                const auto s = json_safe_integer(*seed_value);
                if (!s || *s < 0 || *s > MAX_PROOF_SEED) return expect_status(reply, 400);
                seed = *s;
            }
            const ReplayResult replayed = replay(seed, *parse_mode(*mode), drops->text, DEFAULT_MAX_PROOF_MOVES);
            if (!replayed.ok() || replayed.score != claimed) return expect_status(reply, 422);
            // A game ranks for the device that sent it first: a daily game is its day and its
            // drops, an endless one its seed.
            const std::string game = *mode == "daily" ? named->text + ":" + drops->text : std::to_string(seed);
            const auto [owner, first] = _game_owners.try_emplace({*mode, game}, *id);
            if (!first && owner->second != *id) return expect_status(reply, 422);
        }

        expect_status(reply, 200);
        const std::int64_t rank = _model.submit(*id, *mode, day, claimed, _clock.now);
        require(integer_member(out, "rank") == rank && out.members.size() == 1, "an upload with the wrong rank",
                reply.body + " expected " + std::to_string(rank));
    }

    void _board(const httplib::Params& params) {
        bool duplicate = false;
        const auto one = [&](const char* key) -> std::optional<std::string> {
            const auto n = params.count(key);
            if (n > 1) duplicate = true;
            if (n != 1) return std::nullopt;
            return params.find(key)->second;
        };
        const BoardQuery query{one("mode"), one("limit"), one("device_id")};
        if (duplicate) return _refused(400);

        const ApiReply reply = _api.board(query);
        const JsonValue out = reply_object(reply);
        const bool mode_ok = query.mode && (*query.mode == "endless" || *query.mode == "daily");
        const auto limit = expected_limit(query.limit);
        const bool device_ok = !query.device_id || valid_device_id(*query.device_id);
        if (!mode_ok || !limit || !device_ok) return expect_status(reply, 400);

        expect_status(reply, 200);
        const std::int64_t day = _day(*query.mode);
        const auto rows = _model.top(*query.mode, day, *limit);
        const JsonValue* top = out.find("top");
        require(top && top->type == JsonValue::Type::array && top->items.size() == rows.size(),
                "a board with other rows than the model's", reply.body);
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const JsonValue& row = top->items[i];
            const JsonValue* nickname = row.find("nickname");
            require(row.is_object() && row.members.size() == 3 && integer_member(row, "rank") == rows[i].rank &&
                        integer_member(row, "score") == rows[i].score && nickname && nickname->is_string() &&
                        nickname->text == rows[i].nickname,
                    "a board row that is not the model's", reply.body);
        }
        const auto you = query.device_id ? _model.rank(*query.mode, day, *query.device_id) : std::nullopt;
        const JsonValue* you_value = out.find("you");
        require(bool(you_value) == bool(you) && out.members.size() == (you ? 2u : 1u),
                "a board that gets the asking device wrong", reply.body);
        if (you)
            require(you_value->is_object() && you_value->members.size() == 1 &&
                        integer_member(*you_value, "rank") == *you,
                    "a board with the wrong rank for the asking device", reply.body);
    }

    SteppedClock _clock;
    ScoreApi _api;
    ScoreBoardModel _model;
    std::map<std::pair<std::string, std::string>, std::string> _game_owners;  // (mode, game) -> device
};

std::vector<std::string_view> split_records(std::string_view input) {
    std::vector<std::string_view> records;
    while (records.size() < MAX_REQUESTS) {
        const std::size_t end = input.find(SEPARATOR);
        records.push_back(input.substr(0, end));
        if (end == std::string_view::npos) break;
        input.remove_prefix(end + SEPARATOR.size());
    }
    return records;
}

}  // namespace
}  // namespace tilvana::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tilvana::fuzz;
    static Database database;
    database.empty();
    Session session(*database.db);
    for (std::string_view record : split_records({reinterpret_cast<const char*>(data), size})) {
        const Request request = parse_request(record);
        check_json(request.body);
        check_nickname(request.body);
        session.run(request);
    }
    return 0;
}
