#pragma once
// The client's address behind reverse proxies. A proxy appends the address it was connected
// from to X-Forwarded-For, so the header reads "client, proxy1, proxy2" and the connection comes
// from the last proxy. Only the entries added by proxies we trust can be believed: the client
// address is the rightmost entry that is not a trusted proxy. From an untrusted peer the header
// is ignored, since anyone can send it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tilvana {

struct Network {
    bool v6 = false;
    std::array<std::uint8_t, 16> bytes{};  // IPv4 in the first 4
    int prefix = 0;
};

// "10.0.0.0/8", "fd00::/8", or a single address ("127.0.0.1" is 127.0.0.1/32); nullopt when
// malformed. IPv4-mapped IPv6 addresses are read as IPv4.
std::optional<Network> parse_network(std::string_view text);

class TrustedProxies {
public:
    TrustedProxies() = default;
    // Networks as parse_network takes them; malformed ones are skipped (the command line has
    // refused them already).
    explicit TrustedProxies(const std::vector<std::string>& networks);

    bool empty() const { return _networks.empty(); }
    bool trusts(std::string_view address) const;

    // The client's address for a connection from peer carrying these X-Forwarded-For values
    // (each header field as it came, in order).
    std::string client_address(const std::string& peer, const std::vector<std::string_view>& forwarded_for) const;

private:
    bool _trusts(const Network& address) const;
    std::vector<Network> _networks;
};

}  // namespace tilvana
