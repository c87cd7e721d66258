// What one client may hold of the server: connections, time, header bytes, and what happens to
// the bytes of a request the server refused. Most run against the real binary on a free loopback
// port, so the server's memory and descriptors are its own.

#include <atomic>
#include <memory>
#include <sstream>
#include <thread>

#include "server/raw_http.h"
#include "server/server_fixture.h"
#include "server/server_process.h"

namespace tilvana {
namespace {

std::string score_body(int device_number, std::int64_t score) {
    return JsonObjectWriter()
        .field("device_id", std::string_view(device(device_number)))
        .field("score", score)
        .field("mode", "endless")
        .finish();
}

std::string post(const std::string& path, const std::string& body, const std::string& extra_headers = "") {
    return "POST " + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n" + extra_headers +
           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

const std::string CLOSE_HEALTH = "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";

// The rank fields of a stream of replies, in order.
std::vector<std::string> ranks_in(const std::string& replies) {
    std::vector<std::string> ranks;
    for (std::size_t at = 0; (at = replies.find("{\"rank\":", at)) != std::string::npos;) {
        at += 8;
        ranks.push_back(replies.substr(at, replies.find('}', at) - at));
    }
    return ranks;
}

using PipelineTest = ServerTest;

TEST_F(PipelineTest, RequestsSentBackToBackAreAllAnsweredInOrder) {
    // Each device scores lower than the one before, so the n-th reply must say rank n.
    constexpr int COUNT = 200;
    std::string requests;
    std::vector<int> expected;
    std::vector<std::string> expected_ranks;
    for (int i = 0; i < COUNT; ++i) {
        requests += post("/api/kavoro/score", score_body(i, 100'000 - i));
        expected.push_back(200);
        expected_ranks.push_back(std::to_string(i + 1));
        if (i % 50 == 0) {
            requests += "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n";
            expected.push_back(200);
        }
    }
    requests += CLOSE_HEALTH;
    expected.push_back(200);
    RawConnection c(server->port());
    ASSERT_TRUE(c.send(requests));
    const std::string replies = c.read_to_end(10'000);
    EXPECT_EQ(statuses_in(replies), expected);
    EXPECT_EQ(ranks_in(replies), expected_ranks);
}

// A request refused before its body was read ends the connection, and nothing of that body is
// ever taken for a request: here the body is itself a well-formed score upload.
// A score upload's cap, which leaves room for a proof, passed by a hundred bytes.
const std::size_t ABOVE_SCORE_CAP = ServerOptions{}.score_body_limit() + 100;

struct UnreadBodyCase {
    const char* what;
    std::string head;  // up to and including the blank line
    int status;
};

void PrintTo(const UnreadBodyCase& c, std::ostream* os) { *os << c.what; }

class UnreadBody : public ServerTest, public ::testing::WithParamInterface<UnreadBodyCase> {};

TEST_P(UnreadBody, EndsTheConnectionAndIsNeverRun) {
    ASSERT_EQ(client->claim(device(1), "Ava").status, 200);
    std::string smuggled = post("/api/kavoro/score", score_body(1, 777));
    const std::string& head = GetParam().head;
    if (head.find("chunked") != std::string::npos) {
        std::ostringstream size;
        size << std::hex << smuggled.size();
        smuggled = size.str() + "\r\n" + smuggled + "\r\n0\r\n\r\n";
    } else {
        smuggled.resize(ABOVE_SCORE_CAP, ' ');
    }
    // As a phone sends it: the head first, the body after, then another request.
    RawConnection c(server->port());
    ASSERT_TRUE(c.send(head));
    c.send(smuggled);
    c.send(CLOSE_HEALTH);
    const std::string replies = c.read_to_end(10'000);
    EXPECT_EQ(statuses_in(replies), std::vector<int>{GetParam().status}) << replies;
    EXPECT_NE(replies.find("Connection: close"), std::string::npos) << replies;
    EXPECT_TRUE(client->board().field("top")->items.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, UnreadBody,
    ::testing::Values(
        UnreadBodyCase{"body above the cap",
                       "POST /api/kavoro/score HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                       "Content-Length: " + std::to_string(ABOVE_SCORE_CAP) + "\r\n\r\n",
                       413},
        UnreadBodyCase{"chunked body",
                       "POST /api/kavoro/nickname HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                       "Transfer-Encoding: chunked\r\n\r\n",
                       411},
        UnreadBodyCase{"no length",
                       "POST /api/kavoro/nickname HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n\r\n",
                       411},
        UnreadBodyCase{"two lengths",
                       "POST /api/kavoro/score HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                       "Content-Length: 4196\r\nContent-Length: 10\r\n\r\n",
                       400}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The score upload's limit is the body limit plus one byte per move a proof may hold.
TEST_F(ServerTest, TheBodyLimitIsAnOption) {
    ServerOptions o = options();
    o.max_body_bytes = 412;
    o.max_proof_drops = 100;
    start(o);
    const auto padded = [](std::size_t size) {
        std::string body = score_body(1, 5);
        body.insert(1, R"("pad":")" + std::string(size - body.size() - 9, 'x') + R"(",)");
        return body;
    };
    ASSERT_EQ(padded(512).size(), 512u);
    EXPECT_EQ(client->post("/api/kavoro/score", padded(512)).status, 200);
    RawConnection c(server->port());
    c.send(post("/api/kavoro/score", padded(513)) + CLOSE_HEALTH);
    EXPECT_EQ(statuses_in(c.read_to_end(10'000)), std::vector<int>{413});
}

TEST_F(ServerTest, ARefusedBodyThatFitsIsReadAndTheConnectionGoesOn) {
    // A compressed body within the cap is read and dropped: the connection stays usable.
    const std::string body = score_body(1, 5);
    RawConnection c(server->port());
    ASSERT_TRUE(c.send(post("/api/kavoro/score", body, "Content-Encoding: gzip\r\n") + CLOSE_HEALTH));
    const std::string replies = c.read_to_end(10'000);
    EXPECT_EQ(statuses_in(replies), (std::vector<int>{415, 200})) << replies;
}

struct HeadCase {
    const char* what;
    std::string extra;  // header lines
    int status;
};

void PrintTo(const HeadCase& c, std::ostream* os) { *os << c.what; }

std::string many_headers(int count) {
    std::string lines;
    for (int i = 0; i < count; ++i) lines += "X-" + std::to_string(i) + ": v\r\n";
    return lines;
}

class HeadLimits : public ServerTest, public ::testing::WithParamInterface<HeadCase> {
protected:
    void SetUp() override {
        ServerOptions o = options();
        o.max_headers = 20;
        o.max_header_bytes = 2048;
        start(o);
    }
};

TEST_P(HeadLimits, AnswerAtTheLimitAnd431Above) {
    RawConnection c(server->port());
    // Host and Connection count too. A head of megabytes is cut off long before it has all been
    // sent, so the sending may fail; the reply has been sent by then.
    c.send("GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n" + GetParam().extra + "\r\n");
    const std::string replies = c.read_to_end(10'000);
    EXPECT_EQ(statuses_in(replies), std::vector<int>{GetParam().status}) << replies.substr(0, 300);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeadLimits,
    ::testing::Values(HeadCase{"as many fields as allowed", many_headers(18), 200},
                      HeadCase{"one field more", many_headers(19), 431},
                      HeadCase{"a long field within the bytes", "X-Long: " + std::string(1800, 'a') + "\r\n", 200},
                      HeadCase{"a field above the bytes", "X-Long: " + std::string(2100, 'a') + "\r\n", 431},
                      HeadCase{"a field far above the bytes", "X-Long: " + std::string(200'000, 'a') + "\r\n", 431},
                      HeadCase{"two hundred thousand fields", many_headers(200'000), 431}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The real binary with limits a test can reach, its port read from its first line.
class LimitsBinaryTest : public ::testing::Test {
protected:
    void launch(std::vector<std::string> extra) {
        std::vector<std::string> a{"--port", "0", "--db", dir.file("scores.db"), "--rate-limit", "0",
                                   "--claim-limit", "0"};
        a.insert(a.end(), extra.begin(), extra.end());
        process = std::make_unique<ServerProcess>(a);
        port = port_of(process->first_line());
        ASSERT_GT(port, 0);
    }

    // A game's whole visit: claim, post, read the board, on a connection of its own.
    void expect_a_player_is_served(int n) {
        GameClient player(port);
        EXPECT_EQ(player.claim(device(n), "player" + std::to_string(n)).status, 200);
        EXPECT_EQ(player.upload(device(n), 1000 + n).status, 200);
        const Reply board = player.board("endless", 50, device(n));
        EXPECT_EQ(board.status, 200);
        EXPECT_NE(board.field("you"), nullptr);
    }

    TempDir dir;
    std::unique_ptr<ServerProcess> process;
    int port = 0;
};

// How many of the connections the server has not closed, waiting up to wait_ms for each.
int still_open(std::vector<std::unique_ptr<RawConnection>>& connections, int wait_ms) {
    int open = 0;
    for (auto& c : connections)
        if (!c->closed_by_server(wait_ms)) ++open;
    return open;
}

TEST_F(LimitsBinaryTest, SlowAndIdleConnectionsFromManyAddressesDoNotShutOthersOut) {
    // Timeouts far beyond the test, so that none of them is dropped while the player is served.
    launch({"--request-timeout", "600", "--idle-timeout", "600", "--max-connections-per-address", "16"});
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 2000; ++i) {
        const std::string source = "127.0.1." + std::to_string(1 + i / 10);
        auto c = std::make_unique<RawConnection>(port, source.c_str());
        ASSERT_TRUE(c->connected()) << i;
        if (i % 2 == 0) c->send("POST /api/kavoro/score HTTP/1.1\r\nHost: x\r\nX-Slow: ");  // a head that never ends
        held.push_back(std::move(c));
    }
    expect_a_player_is_served(1);
    EXPECT_EQ(still_open(held, 0), 2000);  // served while every one of them was held
}

TEST_F(LimitsBinaryTest, OneAddressGetsNoMoreThanItsShareOfConnections) {
    launch({"--request-timeout", "600", "--idle-timeout", "600", "--max-connections-per-address", "16"});
    std::vector<std::unique_ptr<RawConnection>> held;
    for (int i = 0; i < 2000; ++i) {
        auto c = std::make_unique<RawConnection>(port, "127.0.0.2");
        ASSERT_TRUE(c->connected()) << i;
        held.push_back(std::move(c));
    }
    expect_a_player_is_served(1);  // from 127.0.0.1
    // The server closes every connection beyond the sixteenth as it accepts it, and it has
    // accepted them all before the player's later connection; what is left is the sixteen.
    int open = still_open(held, 0);
    for (int round = 0; round < 100 && open > 16; ++round) open = still_open(held, 100 / static_cast<int>(held.size()) + 1);
    EXPECT_LE(open, 16);
    EXPECT_GE(open, 1);
    expect_a_player_is_served(2);
}

TEST_F(LimitsBinaryTest, AHeadDrippedByteByByteIsCutOffAtTheRequestDeadline) {
    // Silence alone would take 60 s; the drip never pauses that long.
    launch({"--request-timeout", "1", "--idle-timeout", "60"});
    RawConnection c(port);
    const std::string head = "GET /healthz HTTP/1.1\r\nHost: x\r\n" + std::string(400, 'X');
    std::size_t sent = 0;
    bool closed = false;
    while (!closed && sent < head.size()) {
        c.send(head.substr(sent++, 1));
        closed = c.closed_by_server(100);
    }
    EXPECT_TRUE(closed) << "still open after " << sent << " bytes";
    EXPECT_EQ(c.received, "");
    expect_a_player_is_served(1);
}

TEST_F(LimitsBinaryTest, AnIdleKeptAliveConnectionIsClosed) {
    launch({"--request-timeout", "600", "--idle-timeout", "1"});
    RawConnection c(port);
    ASSERT_TRUE(c.send("GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n"));
    // The reply comes, then, with nothing more asked, the end.
    bool closed = false;
    for (int i = 0; i < 300 && !closed; ++i) closed = c.closed_by_server(100);
    EXPECT_TRUE(closed);
    EXPECT_EQ(statuses_in(c.received), std::vector<int>{200});
}

TEST_F(LimitsBinaryTest, AHeaderFloodIsRefusedAndMemoryStaysBounded) {
    launch({});
    expect_a_player_is_served(1);
    const long before = resident_kib(process->pid());
    ASSERT_GT(before, 0);
    // Four clients stream small header fields without end, reconnecting whenever the server
    // refuses them, until each has sent 32 MB.
    std::vector<std::thread> flooders;
    std::atomic<int> connections{0};
    for (int t = 0; t < 4; ++t) {
        flooders.emplace_back([&] {
            std::string chunk;
            for (int i = 0; i < 256; ++i) chunk += "X-Flood-" + std::to_string(i) + ": yes\r\n";
            std::size_t total = 0;
            while (total < 32u << 20) {
                RawConnection c(port);
                ++connections;
                if (!c.send("GET /healthz HTTP/1.1\r\nHost: x\r\n")) continue;
                while (total < 32u << 20 && c.send(chunk)) total += chunk.size();
            }
        });
    }
    for (auto& t : flooders) t.join();
    const long after = resident_kib(process->pid());
    EXPECT_GT(connections.load(), 4 * 8);  // each was cut off long before it sent its 32 MB
    EXPECT_LT(after - before, 32 * 1024) << "KiB before " << before << ", after " << after;
    expect_a_player_is_served(2);
}

}  // namespace
}  // namespace tilvana
