#pragma once
// Each device's best score on one board, held in memory beside the board's sorted scores, so that
// the asking device's rank and the previous best of an upload cost a hash lookup instead of a
// read of the file. A device id (24 characters of a-z and 0-9) is packed into two base-36 numbers of
// 64 bits; the table
// is open addressing with linear probing, 24 bytes a slot, kept at most three quarters full.
//
// Not thread-safe by itself: the store changes it under the same lock as the board's scores.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tilvana {

class DeviceBests {
public:
    struct Key {
        std::uint64_t high = 0;
        std::uint64_t low = 0;
        bool operator==(const Key&) const = default;
    };
    // The packed form of a device id; nullopt for anything but 24 characters of a-z and 0-9.
    static std::optional<Key> pack(std::string_view device_id);

    explicit DeviceBests(std::size_t expected = 0);

    std::optional<std::int64_t> find(const Key& key) const;
    // Sets the device's best, adding the device when it has none yet. Call only when
    // has_room(1) or after grow_for().
    void set(const Key& key, std::int64_t best);
    std::size_t size() const { return _size; }

    // Whether `more` devices can be added without growing the table.
    bool has_room(std::size_t more) const { return (_size + more) * 4 <= _slots.size() * 3; }
    // A copy large enough for `more` devices beyond these; made by the one thread that changes
    // the table while others may still read it, and swapped in under the lock.
    DeviceBests grown_for(std::size_t more) const;

private:
    struct Slot {
        std::uint64_t high = EMPTY;
        std::uint64_t low = 0;
        std::int64_t best = 0;
    };
    // No packed id reaches this: either half is below 36^12 < 2^63.
    static constexpr std::uint64_t EMPTY = ~std::uint64_t(0);
    std::size_t _index(const Key& key) const;

    std::vector<Slot> _slots;  // a power of two in size
    std::size_t _size = 0;
};

}  // namespace tilvana
