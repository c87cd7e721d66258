// A seeded barrage of malformed and hostile requests, after which the server must still answer
// correctly and still hold what it held before. Reproducible: the seed is fixed.

#include <atomic>
#include <set>
#include <thread>

#include "core/random.h"
#include "server/raw_http.h"
#include "server/server_fixture.h"

namespace tilvana {
namespace {

constexpr int REQUESTS = 2000;
constexpr int SENDERS = 16;
// A request the server is still waiting to see the end of is given up after this long.
constexpr int QUIET_MS = 100;

class Barrage {
public:
    explicit Barrage(std::uint64_t seed) : _rng(seed) {}

    std::string next() {
        switch (_pick(6)) {
        case 0: return _post(_pick_of(PATHS), _mutated(_valid_body()));
        case 1: return _post(_pick_of(PATHS), _odd_body());
        case 2: return _odd_request_line();
        case 3: return _odd_headers();
        case 4: return _random_bytes(_pick(600));
        default: return _post(_pick_of(PATHS), _valid_body()) + _post(_pick_of(PATHS), _odd_body());  // pipelined
        }
    }

private:
    static constexpr const char* PATHS[] = {"/api/kavoro/nickname", "/api/kavoro/score", "/api/kavoro/board",
                                            "/healthz", "/api/other/score", "/", "/api/kavoro/score/",
                                            "/api/kavoro/../kavoro/score", "/%2e%2e/etc/passwd"};
    static constexpr const char* METHODS[] = {"GET", "POST", "PUT", "DELETE", "PATCH", "OPTIONS", "HEAD",
                                              "TRACE", "CONNECT", "FOO", "get", "", "PRI"};

    std::size_t _pick(std::size_t n) { return n == 0 ? 0 : _rng.next_u32() % n; }
    template <std::size_t N>
    const char* _pick_of(const char* const (&list)[N]) { return list[_pick(N)]; }

    std::string _random_bytes(std::size_t n) {
        std::string s;
        for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<char>(_rng.next_u32() & 0xFF));
        return s;
    }

    std::string _device() { return _pick(4) == 0 ? _random_bytes(_pick(30)) : device(static_cast<int>(_pick(5))); }

    std::string _valid_body() {
        const std::string id = json_quote(_device());
        switch (_pick(2)) {
        case 0: return R"({"device_id":)" + id + R"(,"nickname":)" + json_quote("n" + std::to_string(_pick(50))) + "}";
        default:
            return R"({"device_id":)" + id + R"(,"score":)" + std::to_string(1 + _pick(100000)) + R"(,"mode":")" +
                   (_pick(2) ? "endless" : "daily") + "\"}";
        }
    }

    std::string _mutated(std::string body) {
        for (std::size_t k = 1 + _pick(4); k > 0 && !body.empty(); --k) {
            const std::size_t at = _pick(body.size());
            switch (_pick(4)) {
            case 0: body[at] = static_cast<char>(_rng.next_u32() & 0xFF); break;
            case 1: body.erase(at, 1 + _pick(5)); break;
            case 2: body.insert(at, _random_bytes(1 + _pick(8))); break;
            default: body.resize(at); break;
            }
        }
        return body;
    }

    std::string _odd_body() {
        static const char* const SCORES[] = {"1e309", "-1", "0", "9007199254740993", "1.5", "\"9\"", "[]", "{}",
                                             "null", "true", "99999999999999999999999999999999", "-0", "1E+2"};
        switch (_pick(7)) {
        case 0: return std::string(1 + _pick(3000), '[') ;
        case 1: return R"({"device_id":")" + device(1) + R"(","score":)" + SCORES[_pick(std::size(SCORES))] + R"(,"mode":"endless"})";
        case 2: return R"({"device_id":")" + device(1) + R"(","nickname":")" + _random_bytes(1 + _pick(40)) + "\"}";
        case 3: return R"({"device_id":)" + std::string(SCORES[_pick(std::size(SCORES))]) + R"(,"nickname":["x"]})";
        case 4: return std::string(200, '{') + "\"a\":" + std::string(200, '}');
        case 5: return "{\"" + std::string(3500, 'k') + "\":1}";
        default: return "\xEF\xBB\xBF" + _valid_body();
        }
    }

    std::string _post(const char* path, const std::string& body) {
        std::string type = _pick(8) == 0 ? "text/plain" : "application/json";
        return std::string("POST ") + path + " HTTP/1.1\r\nHost: x\r\n" + _closing() + "Content-Type: " + type +
               "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    }

    std::string _odd_request_line() {
        std::string target = _pick_of(PATHS);
        if (_pick(2)) target += "?mode=" + _random_bytes(_pick(20)) + "&limit=" + std::to_string(_rng.next_u32());
        if (_pick(5) == 0) target = _random_bytes(_pick(100));
        if (_pick(10) == 0) target = "/" + std::string(9000 + _pick(4000), 'a');  // above the URI cap
        const char* versions[] = {"HTTP/1.1", "HTTP/1.0", "HTTP/2", "HTTP/9.9", "", "http/1.1"};
        return std::string(_pick_of(METHODS)) + " " + target + " " + versions[_pick(6)] + "\r\nHost: x\r\n" +
               _closing() + "\r\n";
    }

    std::string _odd_headers() {
        std::string head =
            std::string(_pick(2) ? "POST" : "GET") + " /api/kavoro/score HTTP/1.1\r\nHost: x\r\n" + _closing();
        const std::string body = _valid_body();
        switch (_pick(9)) {
        case 0: head += "X-Big: " + std::string(9000 + _pick(30000), 'h') + "\r\n"; break;
        case 1:
            for (int i = 0; i < 2000; ++i) head += "X-" + std::to_string(i) + ": v\r\n";
            break;
        case 2: head += "Content-Length: 5\r\nContent-Length: 7\r\n"; break;
        case 3: head += "Content-Length: -1\r\n"; break;
        case 4: head += "Content-Length: 99999999999999999999\r\n"; break;
        case 5: head += "Content-Length: " + std::to_string(body.size() + 50) + "\r\n"; break;  // promises more
        case 6: head += "Transfer-Encoding: chunked\r\nContent-Length: 3\r\n"; break;
        case 7: head += "Expect: 100-continue\r\nContent-Length: " + std::to_string(body.size()) + "\r\n"; break;
        default: head += _random_bytes(_pick(200)) + "\r\n"; break;
        }
        return head + "Content-Type: application/json\r\n\r\n" + body;
    }

    // Most requests ask the server to close after its reply, so the exchange ends at once.
    std::string _closing() { return _pick(5) ? "Connection: close\r\n" : ""; }

    Rng _rng;
};

using FuzzTest = ServerTest;

TEST_F(FuzzTest, HostileRequestsNeverBreakTheServerOrWhatItHolds) {
    const std::string sentinel = "sentinelaaaaaaaaaaaaaaaa";
    ASSERT_EQ(client->claim(sentinel, "Sentinel").status, 200);
    ASSERT_EQ(client->upload(sentinel, MAX_SCORE).status, 200);  // nothing the barrage sends can pass it

    // 431 for a head over the header limits, 505 for an HTTP version other than 1.0 and 1.1.
    const std::set<int> expected{100, 200, 400, 404, 405, 409, 411, 413, 414, 415, 431, 505};
    Barrage barrage(20241224);
    std::vector<std::string> requests;
    for (int i = 0; i < REQUESTS; ++i) requests.push_back(barrage.next());
    std::vector<std::vector<int>> statuses(REQUESTS);
    std::atomic<int> next{0};
    std::vector<std::thread> senders;
    for (int t = 0; t < SENDERS; ++t) {
        senders.emplace_back([&] {
            for (int i; (i = next++) < REQUESTS;)
                statuses[i] = statuses_in(raw_exchange(server->port(), requests[i], QUIET_MS));
        });
    }
    for (auto& t : senders) t.join();

    std::set<int> seen;
    for (int i = 0; i < REQUESTS; ++i) {
        for (int status : statuses[i]) {
            seen.insert(status);
            EXPECT_TRUE(expected.count(status)) << "request " << i << " got " << status << ":\n"
                                                << requests[i].substr(0, 300);
        }
    }
    std::string seen_text;
    for (int s : seen) seen_text += std::to_string(s) + " ";
    EXPECT_TRUE(seen.count(200) && seen.count(400) && seen.count(404)) << "the barrage should reach the handlers: "
                                                                         << seen_text;

    EXPECT_EQ(client->get("/healthz").status, 200);
    const Reply board = client->board("endless", 100, sentinel);
    ASSERT_EQ(board.status, 200);
    EXPECT_EQ(board.field("you")->find("rank")->text, "1");
    EXPECT_EQ(rows_of(board).front(), "1 Sentinel 9007199254740992");
    EXPECT_EQ(client->claim(device(99), "sentinel").status, 409);
    EXPECT_EQ(client->claim(device(99), "Afterwards").status, 200);
    EXPECT_EQ(client->upload(device(99), MAX_SCORE).integer("rank"), 1);
    const auto rows = rows_of(client->board("endless", 2));
    EXPECT_EQ(rows, (std::vector<std::string>{"1 Sentinel 9007199254740992", "1 Afterwards 9007199254740992"}));
}

}  // namespace
}  // namespace tilvana
