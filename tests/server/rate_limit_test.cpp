// The per-address token bucket, alone and in front of the server.

#include "server/rate_limiter.h"

#include "server/address_connections.h"

#include "server/raw_http.h"
#include "server/server_fixture.h"

namespace tilvana {
namespace {

TEST(RateLimiter, AllowsABurstOfAMinutesWorthThenTheSteadyRate) {
    ManualClock clock;
    RateLimiter limiter(6, clock);  // one token every 10 s
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(limiter.allow("10.0.0.1")) << i;
    EXPECT_FALSE(limiter.allow("10.0.0.1"));
    EXPECT_TRUE(limiter.allow("10.0.0.2"));  // other clients keep their own buckets
    clock.advance_ms(9'999);
    EXPECT_FALSE(limiter.allow("10.0.0.1"));
    clock.advance_ms(1);
    EXPECT_TRUE(limiter.allow("10.0.0.1"));
    EXPECT_FALSE(limiter.allow("10.0.0.1"));
    clock.advance_ms(3'600'000);  // an idle hour refills no more than the burst
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(limiter.allow("10.0.0.1")) << i;
    EXPECT_FALSE(limiter.allow("10.0.0.1"));
    EXPECT_EQ(limiter.retry_after_seconds(), 10);
}

TEST(RateLimiter, AClockSteppingBackGrantsNothing) {
    ManualClock clock;
    RateLimiter limiter(1, clock);
    EXPECT_TRUE(limiter.allow("10.0.0.1"));
    clock.advance_ms(-3'600'000);
    EXPECT_FALSE(limiter.allow("10.0.0.1"));
    clock.advance_ms(3'600'000 + 59'000);
    EXPECT_FALSE(limiter.allow("10.0.0.1"));
    clock.advance_ms(1'000);
    EXPECT_TRUE(limiter.allow("10.0.0.1"));
}

TEST(RateLimiter, ZeroLetsEverythingThrough) {
    ManualClock clock;
    RateLimiter limiter(0, clock);
    for (int i = 0; i < 10'000; ++i) ASSERT_TRUE(limiter.allow("10.0.0.1"));
}

TEST(RateLimiter, CountsIPv6ClientsPerSlash64) {
    EXPECT_EQ(RateLimiter::client_key("2001:db8:1:2:aaaa::1"), RateLimiter::client_key("2001:db8:1:2:ffff:1:2:3"));
    EXPECT_NE(RateLimiter::client_key("2001:db8:1:2::1"), RateLimiter::client_key("2001:db8:1:3::1"));
    EXPECT_EQ(RateLimiter::client_key("::ffff:10.1.2.3"), "10.1.2.3");
    EXPECT_EQ(RateLimiter::client_key("10.1.2.3"), "10.1.2.3");
    EXPECT_NE(RateLimiter::client_key("10.1.2.3"), RateLimiter::client_key("10.1.2.4"));

    ManualClock clock;
    RateLimiter limiter(1, clock);
    EXPECT_TRUE(limiter.allow("2001:db8:1:2::1"));
    EXPECT_FALSE(limiter.allow("2001:db8:1:2::99"));
}

// Two connections, the second from `second`: whether it is still within a share of one.
struct SharePair {
    const char* first;
    const char* second;
    bool same_share;
};

TEST(AddressConnections, CountsAnIPv6Slash64AsOneAddress) {
    const SharePair pairs[] = {
        {"2001:db8:1:2::1", "2001:db8:1:2::2", true},
        {"2001:db8:1:2:aaaa::1", "2001:db8:1:2:ffff:1:2:3", true},
        {"2001:db8:1:2::1", "2001:db8:1:3::1", false},
        {"2001:db8:1:2::1", "2001:db9:1:2::1", false},
        {"::ffff:10.1.2.3", "10.1.2.3", true},
        {"10.1.2.3", "10.1.2.3", true},
        {"10.1.2.3", "10.1.2.4", false},
    };
    for (const SharePair& p : pairs) {
        AddressConnections connections(1);
        bool within = false;
        const std::string a = connections.opened(p.first, within);
        EXPECT_TRUE(within) << p.first;
        const std::string b = connections.opened(p.second, within);
        EXPECT_EQ(within, !p.same_share) << p.first << " then " << p.second;
        EXPECT_EQ(connections.open_from(p.second), p.same_share ? 2 : 1) << p.second;
        connections.closed(a);
        connections.closed(b);
        EXPECT_EQ(connections.open_from(p.first), 0) << p.first;
        EXPECT_EQ(connections.open_from(p.second), 0) << p.second;
    }
}

TEST(AddressConnections, AClosedConnectionGivesItsPlaceBack) {
    AddressConnections connections(2);
    bool within = false;
    std::vector<std::string> keys;
    for (const char* address : {"2001:db8::1", "2001:db8::2", "2001:db8::3"}) keys.push_back(connections.opened(address, within));
    EXPECT_FALSE(within);  // the third of the /64
    connections.closed(keys[2]);
    connections.closed(keys[0]);
    keys.push_back(connections.opened("2001:db8::4", within));
    EXPECT_TRUE(within);
    keys.push_back(connections.opened("2001:db8::5", within));
    EXPECT_FALSE(within);
}

// One IPv6 /47 holds 131,072 /64s, more than the table tracks: a flood of them claiming once each
// makes the table forget whoever it saw least recently, never refuse a newcomer; a client seen
// meanwhile keeps its spent bucket.
TEST(RateLimiter, AFullTableForgetsTheLeastRecentlySeenNeverTheNewcomer) {
    ManualClock clock;
    RateLimiter limiter(6, clock, RateLimiter::HOUR_MS);
    const auto address = [](std::size_t n) {
        char text[64];
        std::snprintf(text, sizeof text, "2001:db8:%zx:%zx::1", n >> 16, n & 0xFFFF);
        return std::string(text);
    };
    const std::string spender = "10.0.0.1", early = "10.0.0.2";
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(limiter.allow(spender));
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(limiter.allow(early));
    const std::size_t flood = RateLimiter::MAX_TRACKED_CLIENTS + 1'000;
    for (std::size_t n = 0; n < flood; ++n) {
        ASSERT_TRUE(limiter.allow(address(n))) << n;
        if (n == flood / 2) {
            EXPECT_FALSE(limiter.allow(spender));  // seen again: among the recent now
        }
    }
    EXPECT_EQ(limiter.tracked(), RateLimiter::MAX_TRACKED_CLIENTS);
    EXPECT_TRUE(limiter.allow("2001:db8:ffff::1"));  // a newcomer
    EXPECT_FALSE(limiter.allow(spender));             // still known, still spent
    EXPECT_TRUE(limiter.allow(early));                // forgotten: starts afresh
    EXPECT_TRUE(limiter.allow(address(0)));
    // Clients idle long enough to have full buckets again are dropped as newcomers come.
    clock.advance_ms(2 * RateLimiter::HOUR_MS);
    EXPECT_TRUE(limiter.allow("10.9.9.9"));
    EXPECT_EQ(limiter.tracked(), 1u);
}

// Work charged beyond a request's own token (a long replay) is a debt the client waits off.
TEST(RateLimiter, ChargedWorkIsWaitedOffLikeSpentTokens) {
    ManualClock clock;
    RateLimiter limiter(6, clock);  // one token every 10 s
    ASSERT_TRUE(limiter.allow("10.0.0.1"));
    limiter.charge("10.0.0.1", 10);  // 5 left, 10 more taken: 5 in debt
    EXPECT_FALSE(limiter.would_allow("10.0.0.1"));
    EXPECT_TRUE(limiter.allow("10.0.0.2"));
    clock.advance_ms(59'999);
    EXPECT_FALSE(limiter.allow("10.0.0.1"));
    clock.advance_ms(1);
    EXPECT_TRUE(limiter.would_allow("10.0.0.1"));
    EXPECT_TRUE(limiter.allow("10.0.0.1"));
    EXPECT_FALSE(limiter.allow("10.0.0.1"));
    // However much is charged, the debt is at most one period's allowance.
    limiter.charge("10.0.0.1", 1'000'000);
    clock.advance_ms(69'999);  // six tokens of debt and one to spend
    EXPECT_FALSE(limiter.allow("10.0.0.1"));
    clock.advance_ms(1);
    EXPECT_TRUE(limiter.allow("10.0.0.1"));
}

TEST(RateLimiter, CountsPerHourWhenToldAndTakesBackARefund) {
    ManualClock clock;
    RateLimiter limiter(3, clock, RateLimiter::HOUR_MS);  // one token every 20 minutes
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.allow("10.0.0.1")) << i;
    EXPECT_FALSE(limiter.allow("10.0.0.1"));
    EXPECT_EQ(limiter.retry_after_seconds(), 1200);
    clock.advance_ms(19 * 60'000);
    EXPECT_FALSE(limiter.allow("10.0.0.1"));
    clock.advance_ms(60'000);
    EXPECT_TRUE(limiter.allow("10.0.0.1"));
    limiter.refund("10.0.0.1");  // that one did not happen after all
    EXPECT_TRUE(limiter.allow("10.0.0.1"));
    EXPECT_FALSE(limiter.allow("10.0.0.1"));
    // A refund never fills a bucket beyond its burst.
    clock.advance_ms(10 * RateLimiter::HOUR_MS);
    limiter.refund("10.0.0.1");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(limiter.allow("10.0.0.1")) << i;
    EXPECT_FALSE(limiter.allow("10.0.0.1"));
}

class ClaimLimitedServer : public ServerTest {
protected:
    void SetUp() override {
        ServerOptions o = options();
        o.claim_limit_per_hour = 3;
        start(o);
    }
};

TEST_F(ClaimLimitedServer, OneAddressGetsAFewNamesAnHour) {
    ASSERT_EQ(client->claim(device(9), "Taken").status, 200);
    for (int i = 0; i < 20; ++i) ASSERT_EQ(client->claim(device(1), "Taken").status, 409) << i;  // costs nothing
    EXPECT_EQ(client->claim(device(1), "Ava").status, 200);
    EXPECT_EQ(client->claim(device(2), "Bea").status, 200);
    const auto res = client->http().Post("/api/kavoro/nickname", R"({"device_id":")" + device(3) + R"(","nickname":"Cy"})",
                                         "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 429);
    EXPECT_EQ(res->get_header_value("Retry-After"), "1200");
    EXPECT_TRUE(to_reply(res).text("error").has_value());
    // Everything else goes on: scores, boards, and no name was given.
    EXPECT_EQ(client->upload(device(3), 10).status, 200);
    EXPECT_EQ(rows_of(client->board()), std::vector<std::string>{});
    clock.advance_ms(20 * 60'000);
    EXPECT_EQ(client->claim(device(3), "Cy").status, 200);
    EXPECT_EQ(client->claim(device(4), "Dee").status, 429);
}

class RateLimitedServer : public ServerTest {
protected:
    void SetUp() override {
        ServerOptions o = options();
        o.rate_limit_per_minute = 5;
        start(o);
    }
};

TEST_F(RateLimitedServer, AFloodGets429WithAJsonError) {
    for (int i = 0; i < 5; ++i) ASSERT_EQ(client->get("/healthz").status, 200) << i;
    const auto res = client->http().Post("/api/kavoro/score", R"({"device_id":"x"})", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 429);
    EXPECT_EQ(res->get_header_value("Retry-After"), "12");
    EXPECT_EQ(to_reply(res).text("error"), "too many requests, slow down");
    EXPECT_EQ(client->upload(device(1), 10).status, 429);  // nothing gets through, not even valid uploads
    EXPECT_EQ(client->board("endless", 50, device(1)).status, 429);

    clock.advance_ms(12'000);
    EXPECT_EQ(client->upload(device(1), 10).status, 200);
    EXPECT_EQ(client->get("/healthz").status, 429);
}

// A refused request's body arrives after its headers, as it may from a phone. A client over its
// budget is answered from the head and its connection closed: the body is never read, nor taken
// for the connection's next request (which would get a bogus reply).
TEST_F(RateLimitedServer, ARefusedBodyIsNotTakenForTheNextRequest) {
    for (int i = 0; i < 5; ++i) ASSERT_EQ(client->get("/healthz").status, 200) << i;
    const std::string body = R"({"device_id":")" + device(1) + R"(","score":10,"mode":"endless"})";
    const auto post = [&](const char* path) {
        return std::string("POST ") + path + " HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    };
    const std::string replies = raw_exchange(
        server->port(),
        {post("/api/kavoro/score"), body, post("/api/kavoro/elsewhere"), body,
         "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"},
        50, 2000);
    EXPECT_EQ(statuses_in(replies), std::vector<int>{429}) << replies;
    EXPECT_NE(replies.find("Connection: close"), std::string::npos) << replies;
    EXPECT_NE(replies.find("Retry-After: 12"), std::string::npos) << replies;
    // A request without a body keeps its connection.
    const std::string gets = raw_exchange(server->port(),
                                          {"GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n",
                                           "GET /healthz HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"},
                                          50, 2000);
    EXPECT_EQ(statuses_in(gets), (std::vector<int>{429, 429})) << gets;
}

}  // namespace
}  // namespace tilvana
