/*
 * Keeps one best score per device in a flat hash table. pack() turns an id into two base-36
 * numbers, _index() mixes them into a starting slot, and find() and set() walk on from there to
 * the key or the first empty slot. Nothing here removes a device, so an empty slot proves that the
 * key is absent.
 */
#include "server/device_bests.h"

#include <bit>

namespace tilvana {

namespace {

// 3000 devices ask for 6000 slots and get 8192; the power of two lets _index() and the probes wrap
// with a mask.
std::size_t slots_for(std::size_t devices) {
    // Half full after loading, so that a day of new players fits before the table grows.
    return std::bit_ceil(std::max<std::size_t>(1024, devices * 2));
}

}  // namespace

std::optional<DeviceBests::Key> DeviceBests::pack(std::string_view device_id) {
    if (device_id.size() != 24) return std::nullopt;
    // Each half of the id as a base-36 number: 36^12 < 2^63.
    std::uint64_t halves[2] = {0, 0};
    for (std::size_t i = 0; i < device_id.size(); ++i) {
        const char c = device_id[i];
        std::uint64_t digit = 0;
        if (c >= '0' && c <= '9') digit = static_cast<std::uint64_t>(c - '0');
        else if (c >= 'a' && c <= 'z') digit = static_cast<std::uint64_t>(c - 'a') + 10;
        else return std::nullopt;
        halves[i / 12] = halves[i / 12] * 36 + digit;
    }
    return Key{halves[0], halves[1]};
}

DeviceBests::DeviceBests(std::size_t expected) : _slots(slots_for(expected)) {}

std::size_t DeviceBests::_index(const Key& key) const {
    // The finaliser of splitmix64 over both halves.
    std::uint64_t h = key.low ^ (key.high * 0x9E3779B97F4A7C15ull);
    h ^= h >> 30;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 27;
    h *= 0x94D049BB133111EBull;
    h ^= h >> 31;
    return static_cast<std::size_t>(h) & (_slots.size() - 1);
}

std::optional<std::int64_t> DeviceBests::find(const Key& key) const {
    // For a missing key this ends only at an empty slot, so the table must never be filled
    // completely.
    for (std::size_t i = _index(key);; i = (i + 1) & (_slots.size() - 1)) {
        const Slot& s = _slots[i];
        if (s.high == EMPTY) return std::nullopt;
        if (s.high == key.high && s.low == key.low) return s.best;
    }
}

void DeviceBests::set(const Key& key, std::int64_t best) {
    for (std::size_t i = _index(key);; i = (i + 1) & (_slots.size() - 1)) {
        Slot& s = _slots[i];
        if (s.high == EMPTY) {
            s = {key.high, key.low, best};
            ++_size;
            return;
        }
        if (s.high == key.high && s.low == key.low) {
            s.best = best;
            return;
        }
    }
}

DeviceBests DeviceBests::grown_for(std::size_t more) const {
    DeviceBests bigger(_size + more);
    // Each entry is placed anew, since its slot depends on the table's size.
    for (const Slot& s : _slots)
        if (s.high != EMPTY) bigger.set({s.high, s.low}, s.best);
    return bigger;
}

}  // namespace tilvana
