/*
 * Counts connections under the rate limiter's client key: opened() hands out the key, closed()
 * takes it back, and one mutex guards the map between them.
 */
#include "server/address_connections.h"

#include "server/rate_limiter.h"

namespace tilvana {

std::string AddressConnections::opened(std::string_view address, bool& within) {
    std::string key = RateLimiter::client_key(address);
    std::lock_guard lock(_mutex);
    within = ++_open[key] <= _per_address;
    return key;
}

void AddressConnections::closed(const std::string& key) {
    std::lock_guard lock(_mutex);
    const auto it = _open.find(key);
    // Dropping the entry at zero keeps the map from holding clients that have no connection left.
    if (it != _open.end() && --it->second <= 0) _open.erase(it);
}

int AddressConnections::open_from(std::string_view address) const {
    const std::string key = RateLimiter::client_key(address);
    std::lock_guard lock(_mutex);
    const auto it = _open.find(key);
    return it == _open.end() ? 0 : it->second;
}

}  // namespace tilvana
