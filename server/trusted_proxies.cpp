/*
 * Works out which address a request came from when reverse proxies stand in between. Addresses and
 * networks share the Network form, where a single address is a network with its full prefix, so
 * one parser serves the configuration, the peer and the header entries. client_address first asks
 * whether the peer is trusted, then walks the forwarded entries from the right, testing each
 * against the configured networks. Nothing changes after construction.
 */
#include "server/trusted_proxies.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

namespace tilvana {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

std::optional<Network> parse_address(std::string_view text) {
    // inet_pton needs a terminated string, which a string_view does not promise, so the text is
    // copied; this length limit leaves room for the terminator.
    if (text.empty() || text.size() >= INET6_ADDRSTRLEN) return std::nullopt;
    char buffer[INET6_ADDRSTRLEN];
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    Network n;
    if (inet_pton(AF_INET, buffer, n.bytes.data()) == 1) {
        n.prefix = 32;
        return n;
    }
    if (inet_pton(AF_INET6, buffer, n.bytes.data()) != 1) return std::nullopt;
    static constexpr std::uint8_t MAPPED[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(n.bytes.data(), MAPPED, sizeof MAPPED) == 0) {
        std::memmove(n.bytes.data(), n.bytes.data() + 12, 4);
        std::memset(n.bytes.data() + 4, 0, 12);
        n.prefix = 32;
        return n;
    }
    n.v6 = true;
    n.prefix = 128;
    return n;
}

bool within(const Network& address, const Network& network) {
    if (address.v6 != network.v6) return false;
    const int full = network.prefix / 8;
    if (std::memcmp(address.bytes.data(), network.bytes.data(), static_cast<std::size_t>(full)) != 0) return false;
    const int rest = network.prefix % 8;
    if (rest == 0) return true;
    const auto mask = static_cast<std::uint8_t>(0xff << (8 - rest));
    return (address.bytes[full] & mask) == (network.bytes[full] & mask);
}

std::string text_of(const Network& address) {
    char text[INET6_ADDRSTRLEN] = "";
    inet_ntop(address.v6 ? AF_INET6 : AF_INET, address.bytes.data(), text, sizeof text);
    return text;
}

}  // namespace

std::optional<Network> parse_network(std::string_view text) {
    const auto slash = text.find('/');
    auto network = parse_address(text.substr(0, slash));
    if (!network || slash == std::string_view::npos) return network;
    const std::string_view digits = text.substr(slash + 1);
    int prefix = -1;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), prefix);
    const int max = network->v6 ? 128 : 32;
    // A mapped address with a prefix counts its prefix over the 128 bits.
    const bool mapped = !network->v6 && text.find(':') != std::string_view::npos;
    if (mapped) prefix -= 96;
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size() || prefix < 0 || prefix > max)
        return std::nullopt;
    network->prefix = prefix;
    return network;
}

TrustedProxies::TrustedProxies(const std::vector<std::string>& networks) {
    for (const std::string& text : networks)
        if (auto n = parse_network(text)) _networks.push_back(*n);
}

bool TrustedProxies::_trusts(const Network& address) const {
    for (const Network& n : _networks)
        if (within(address, n)) return true;
    return false;
}

bool TrustedProxies::trusts(std::string_view address) const {
    const auto parsed = parse_address(address);
    return parsed && _trusts(*parsed);
}

std::string TrustedProxies::client_address(const std::string& peer,
                                           const std::vector<std::string_view>& forwarded_for) const {
    if (_networks.empty() || forwarded_for.empty() || !trusts(peer)) return peer;
    std::vector<std::string_view> hops;
    for (std::string_view field : forwarded_for) {
        for (std::size_t start = 0;;) {
            const auto comma = field.find(',', start);
            // Several header fields join into one list in order. An empty entry is kept, and ends
            // the walk below because it does not parse.
            hops.push_back(trim(field.substr(start, comma == std::string_view::npos ? comma : comma - start)));
            if (comma == std::string_view::npos) break;
            start = comma + 1;
        }
    }
    // From the right: past every trusted proxy, the first other address is the client. An entry
    // that is no address was not written by a proxy we trust; the hop that passed it on is all
    // that is known then.
    std::string nearest = peer;
    for (auto it = hops.rbegin(); it != hops.rend(); ++it) {
        const auto address = parse_address(*it);
        if (!address) return nearest;
        nearest = text_of(*address);
        if (!_trusts(*address)) return nearest;
    }
    return nearest;
}

}  // namespace tilvana
