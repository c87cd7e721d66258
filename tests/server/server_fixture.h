#pragma once
// A score server running inside the test on a free loopback port, with a temporary database
// (a SQLite file, or a PostgreSQL database for the tests run on both stores) and a clock the
// test moves, and a client that speaks the game's four requests.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "pg_test_cluster.h"
#include "server/json.h"
#include "server/score_server.h"
#include "server/wall_clock.h"

namespace tilvana {

class ManualClock final : public WallClock {
public:
    explicit ManualClock(std::int64_t unix_ms = 1'735'000'000'000) : _ms(unix_ms) {}
    std::int64_t unix_ms() const override { return _ms.load(); }
    void set(std::int64_t unix_ms) { _ms = unix_ms; }
    void advance_ms(std::int64_t ms) { _ms += ms; }

private:
    std::atomic<std::int64_t> _ms;
};

// A directory under the system's temporary directory, removed with everything in it.
class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "tilvana-server-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        _path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(_path, ec);
    }
    const std::filesystem::path& path() const { return _path; }
    std::string file(const std::string& name) const { return (_path / name).string(); }

private:
    std::filesystem::path _path;
};

// The server serving on its own thread until the object goes away.
class RunningServer {
public:
    RunningServer(ServerOptions options, const WallClock& clock) {
        std::string error;
        _server = ScoreServer::start(options, clock, error);
        if (!_server) throw std::runtime_error("server did not start: " + error);
        _thread = std::thread([this] { _server->serve(); });
    }
    ~RunningServer() {
        _server->stop();
        _thread.join();
    }
    int port() const { return _server->port(); }
    std::string url() const { return _server->url(); }

private:
    std::unique_ptr<ScoreServer> _server;
    std::thread _thread;
};

struct Reply {
    int status = 0;  // 0 when no reply came
    std::string body;
    std::optional<JsonValue> json;  // the body, when it is a JSON object

    const JsonValue* field(std::string_view key) const { return json ? json->find(key) : nullptr; }
    std::optional<std::int64_t> integer(std::string_view key) const {
        const JsonValue* v = field(key);
        return v ? json_safe_integer(*v) : std::nullopt;
    }
    std::optional<std::string> text(std::string_view key) const {
        const JsonValue* v = field(key);
        return v && v->is_string() ? std::optional<std::string>(v->text) : std::nullopt;
    }
};

inline Reply to_reply(const httplib::Result& result) {
    Reply r;
    if (!result) return r;
    r.status = result->status;
    r.body = result->body;
    auto json = parse_json(r.body);
    if (json && json->is_object()) r.json = std::move(json);
    return r;
}

// Device ids of the game's form, numbered so tests can tell them apart.
inline std::string device(int n) {
    std::string id = "device" + std::to_string(n);
    id.resize(24, 'a');
    return id;
}

class GameClient {
public:
    explicit GameClient(int port) : _http("127.0.0.1", port) {
        _http.set_connection_timeout(5);
        _http.set_read_timeout(5);
    }

    Reply post(const std::string& path, const std::string& body,
               const std::string& content_type = "application/json") {
        return to_reply(_http.Post(path.c_str(), body, content_type.c_str()));
    }
    Reply get(const std::string& path) { return to_reply(_http.Get(path.c_str())); }

    Reply claim(const std::string& device_id, const std::string& nickname) {
        return post("/api/kavoro/nickname", JsonObjectWriter()
                                                .field("device_id", std::string_view(device_id))
                                                .field("nickname", std::string_view(nickname))
                                                .finish());
    }
    Reply upload(const std::string& device_id, std::int64_t score, const std::string& mode = "endless") {
        return post("/api/kavoro/score", JsonObjectWriter()
                                             .field("device_id", std::string_view(device_id))
                                             .field("score", score)
                                             .field("mode", std::string_view(mode))
                                             .finish());
    }
    Reply board(const std::string& mode = "endless", int limit = 50, const std::string& device_id = "") {
        std::string path = "/api/kavoro/board?mode=" + mode + "&limit=" + std::to_string(limit);
        if (!device_id.empty()) path += "&device_id=" + device_id;
        return get(path);
    }

    httplib::Client& http() { return _http; }

private:
    httplib::Client _http;
};

// One board row as "rank nickname score", for readable comparisons.
inline std::vector<std::string> rows_of(const Reply& board) {
    std::vector<std::string> rows;
    const JsonValue* top = board.field("top");
    if (!top) return rows;
    for (const JsonValue& row : top->items) {
        const JsonValue* rank = row.find("rank");
        const JsonValue* name = row.find("nickname");
        const JsonValue* score = row.find("score");
        rows.push_back((rank ? rank->text : "?") + " " + (name ? name->text : "?") + " " + (score ? score->text : "?"));
    }
    return rows;
}

enum class Store { sqlite, postgresql };

inline std::string store_name(const ::testing::TestParamInfo<Store>& info) {
    return info.param == Store::sqlite ? "SQLite" : "PostgreSQL";
}

// A fresh server for each test, with the rate limits off unless a test turns them on.
class ServerTest : public ::testing::Test {
protected:
    virtual Store store() const { return Store::sqlite; }
    // The database of this test, the same for every server it starts.
    std::string db() const {
        if (store() == Store::sqlite) return dir.file("scores.db");
        if (!pg) pg = std::make_unique<PgDatabase>();
        return pg->uri();
    }
    ServerOptions options() const {
        ServerOptions o;
        o.port = 0;
        o.db_path = db();
        o.rate_limit_per_minute = 0;
        o.claim_limit_per_hour = 0;
        return o;
    }
    void start(std::optional<ServerOptions> o = std::nullopt) {
        server.reset();
        server = std::make_unique<RunningServer>(o ? *o : options(), clock);
        client = std::make_unique<GameClient>(server->port());
    }
    void SetUp() override { start(); }

    TempDir dir;
    mutable std::unique_ptr<PgDatabase> pg;  // outlives the servers on it
    ManualClock clock;
    std::unique_ptr<RunningServer> server;
    std::unique_ptr<GameClient> client;
};

// The same tests on each store: TEST_P(Fixture, ...) with INSTANTIATE_ON_BOTH_STORES(Fixture).
class StoreTest : public ServerTest, public ::testing::WithParamInterface<Store> {
protected:
    Store store() const override { return GetParam(); }
};

#define INSTANTIATE_ON_BOTH_STORES(fixture) \
    INSTANTIATE_TEST_SUITE_P(, fixture, ::testing::Values(Store::sqlite, Store::postgresql), store_name)

}  // namespace tilvana
