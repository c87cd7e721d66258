// The client's address behind reverse proxies: X-Forwarded-For is believed only from a trusted
// proxy, and only up to the first address that is not one.

#include "server/server_fixture.h"
#include "server/server_options.h"
#include "server/trusted_proxies.h"

namespace tilvana {
namespace {

// Settles which address a request counts as coming from, at three levels: TrustedProxies on its
// own, the command line option that fills its list, and the rate limit that counts by the result.
// The table passes a peer and its header fields straight to client_address and compares the text
// returned. The rate limit tests send real requests over loopback, so the peer stays the same and
// only the trusted list and the header vary.
struct ForwardCase {
    // Becomes part of the test name, so it may hold only letters, digits and underscores and must
    // be unique in the table.
    const char* name;
    const char* peer;
    std::vector<std::string_view> forwarded_for;  // header fields in order
    const char* client;
};

class ClientAddress : public ::testing::TestWithParam<ForwardCase> {};

TEST_P(ClientAddress, IsTheRightmostAddressThatIsNoTrustedProxy) {
    // Covers an IPv4 network, a single address without a prefix length, and an IPv6 network.
    const TrustedProxies proxies({"10.0.0.0/8", "192.168.1.7", "fd00::/8"});
    const ForwardCase& c = GetParam();
    EXPECT_EQ(proxies.client_address(c.peer, c.forwarded_for), c.client);
}

INSTANTIATE_TEST_SUITE_P(
    , ClientAddress,
    ::testing::Values(
        ForwardCase{"NoHeader", "10.1.2.3", {}, "10.1.2.3"},
        ForwardCase{"FromTrustedProxy", "10.1.2.3", {"203.0.113.9"}, "203.0.113.9"},
        ForwardCase{"FromAnyoneElseIgnored", "198.51.100.4", {"203.0.113.9"}, "198.51.100.4"},
        ForwardCase{"ForgedEntriesLeftOfTheClient", "10.1.2.3", {"1.1.1.1, 2.2.2.2, 203.0.113.9"}, "203.0.113.9"},
        ForwardCase{"ThroughTwoTrustedProxies", "10.1.2.3", {"203.0.113.9, 192.168.1.7"}, "203.0.113.9"},
        ForwardCase{"AcrossSeveralFields", "10.1.2.3", {"1.1.1.1", "203.0.113.9 , 10.9.9.9"}, "203.0.113.9"},
        ForwardCase{"OnlyTrustedHops", "10.1.2.3", {"10.0.0.5, 10.0.0.6"}, "10.0.0.5"},
        ForwardCase{"GarbageStopsAtTheProxy", "10.1.2.3", {"203.0.113.9, not-an-address"}, "10.1.2.3"},
        ForwardCase{"EmptyEntry", "10.1.2.3", {""}, "10.1.2.3"},
        ForwardCase{"MappedPeer", "::ffff:10.1.2.3", {"203.0.113.9"}, "203.0.113.9"},
        ForwardCase{"PrefixIsExact", "192.168.1.8", {"203.0.113.9"}, "192.168.1.8"},
        ForwardCase{"Ipv6Proxy", "fd12::1", {"2001:db8::5"}, "2001:db8::5"},
        ForwardCase{"Ipv6Client", "10.1.2.3", {"2001:DB8:0::5"}, "2001:db8::5"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TrustedProxyOption, TakesNetworksAndRefusesAnythingElse) {
    // Both spellings of the option are accepted, and repeating it adds to the list in order.
    const auto parsed = parse_command_line({"--trusted-proxy", "10.0.0.0/8", "--trusted-proxy=::1/128",
                                            "--trusted-proxy", "127.0.0.1"});
    ASSERT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.trusted_proxies, (std::vector<std::string>{"10.0.0.0/8", "::1/128", "127.0.0.1"}));
    // Among these are prefix lengths one past the maximum of 32 and 128, an address with three
    // parts, a missing or non-numeric length, and a host name.
    for (const char* bad : {"10.0.0.0/33", "fd00::/129", "10.0.0/8", "10.0.0.0/", "10.0.0.0/x", "proxy.local", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(parse_command_line({"--trusted-proxy", bad}).error, "");
    }
}

// The rate limit counts the forwarded client behind a trusted proxy, and the connection's own
// address when the header comes from anyone else.
class ForwardedRateLimit : public ServerTest {
protected:
    // Starts a server that allows two requests a minute, so the third from one address is the
    // first to be refused.
    void limited(std::vector<std::string> trusted) {
        ServerOptions o = options();
        o.rate_limit_per_minute = 2;
        o.trusted_proxies = std::move(trusted);
        start(o);
    }
    // No response at all gives 0, which fails the comparison with an expected status.
    int health_from(const std::string& forwarded_for) {
        const auto res = client->http().Get("/healthz", {{"X-Forwarded-For", forwarded_for}});
        return res ? res->status : 0;
    }
};

TEST_F(ForwardedRateLimit, EachForwardedClientHasItsOwnLimitBehindATrustedProxy) {
    limited({"127.0.0.0/8"});
    // The two clients take turns, so a shared count would already refuse one of them in the second
    // round.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(health_from("203.0.113.1"), 200);
        EXPECT_EQ(health_from("6.6.6.6, 203.0.113.2"), 200);  // a forged entry changes nothing
    }
    EXPECT_EQ(health_from("203.0.113.1"), 429);
    EXPECT_EQ(health_from("1.1.1.1, 203.0.113.2"), 429);
    EXPECT_EQ(health_from("203.0.113.3"), 200);
}

TEST_F(ForwardedRateLimit, TheHeaderIsIgnoredFromAnUntrustedPeer) {
    for (const auto& trusted : {std::vector<std::string>{}, std::vector<std::string>{"10.0.0.0/8"}}) {
        // Each round needs a newly started server: counts carried over from the first would turn
        // the second round's first 200 into a 429.
        limited(trusted);
        EXPECT_EQ(health_from("203.0.113.1"), 200);
        EXPECT_EQ(health_from("203.0.113.2"), 200);
        EXPECT_EQ(health_from("203.0.113.3"), 429);  // all of them are 127.0.0.1
    }
}

}  // namespace
}  // namespace tilvana
