#pragma once
// The scores of one board held in memory, sorted, so that a rank ("how many scores are higher")
// costs a binary search and a walk over a few hundred chunk sizes instead of a walk over every
// score. Sorted chunks of bounded size keep an insertion or removal to a short memmove.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tilvana {

class ScoreMultiset {
public:
    static constexpr std::size_t MAX_CHUNK = 1024;

    ScoreMultiset() = default;
    // Holds the given scores, in any order: one sort instead of an insertion each.
    explicit ScoreMultiset(std::vector<std::int64_t> scores);

    void insert(std::int64_t score);
    // Removes one copy of score; false when there is none.
    bool erase(std::int64_t score);
    // How many of the held scores are strictly higher than score.
    std::int64_t count_above(std::int64_t score) const;
    std::size_t size() const { return _size; }

private:
    // Index of the first chunk whose highest score is above score (== _chunks.size() when none).
    std::size_t _first_chunk_above(std::int64_t score) const;

    std::vector<std::vector<std::int64_t>> _chunks;  // ascending; every chunk sorted and non-empty
    std::size_t _size = 0;
};

}  // namespace tilvana
