#pragma once
// Open connections per client address, counted the way the rate limit counts requests: an IPv4
// address alone, an IPv6 client by its /64 (the block one subscriber usually gets), so that a
// client cannot hold more connections by spreading them over the addresses of its own block.

#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tilvana {

class AddressConnections {
public:
    explicit AddressConnections(int per_address) : _per_address(per_address) {}

    // Counts a connection from address and returns the key it is counted under; within says
    // whether the address holds no more than its share with it. Every call is matched by one
    // closed(key), whether within or not.
    std::string opened(std::string_view address, bool& within);
    void closed(const std::string& key);

    int open_from(std::string_view address) const;

private:
    const int _per_address;
    mutable std::mutex _mutex;
    std::unordered_map<std::string, int> _open;
};

}  // namespace tilvana
