/*
 * Keeps a board's scores ascending across a list of sorted chunks, so both lookup and change first
 * pick a chunk by its last element and then search inside it. Insertion splits a chunk that
 * outgrows MAX_CHUNK and removal drops one that runs empty. Equal scores may lie in neighbouring
 * chunks, so lookups depend on whether they compare with <= or <.
 */
#include "server/score_multiset.h"

#include <algorithm>

namespace tilvana {

std::size_t ScoreMultiset::_first_chunk_above(std::int64_t score) const {
    const auto it = std::partition_point(_chunks.begin(), _chunks.end(),
                                         [&](const std::vector<std::int64_t>& c) { return c.back() <= score; });
    return static_cast<std::size_t>(it - _chunks.begin());
}

ScoreMultiset::ScoreMultiset(std::vector<std::int64_t> scores) : _size(scores.size()) {
    std::sort(scores.begin(), scores.end());
    // Half-full chunks, as a split leaves them, so the first insertions move little.
    for (std::size_t at = 0; at < scores.size(); at += MAX_CHUNK / 2) {
        const auto from = scores.begin() + static_cast<std::ptrdiff_t>(at);
        // The last chunk takes what is left: 1200 scores give chunks of 512, 512 and 176.
        _chunks.emplace_back(from, from + static_cast<std::ptrdiff_t>(std::min(MAX_CHUNK / 2, scores.size() - at)));
    }
}

void ScoreMultiset::insert(std::int64_t score) {
    ++_size;
    if (_chunks.empty()) {
        _chunks.push_back({score});
        return;
    }
    // The chunk that already spans score, or the last one when score is above them all.
    const std::size_t index = std::min(_first_chunk_above(score), _chunks.size() - 1);
    std::vector<std::int64_t>& chunk = _chunks[index];
    chunk.insert(std::upper_bound(chunk.begin(), chunk.end(), score), score);
    if (chunk.size() > MAX_CHUNK) {
        // At 1025 scores the lower 512 stay and the upper 513 move out. The chunk is cut before
        // _chunks grows, since that insertion can invalidate the reference to it.
        std::vector<std::int64_t> upper(chunk.begin() + MAX_CHUNK / 2, chunk.end());
        chunk.resize(MAX_CHUNK / 2);
        _chunks.insert(_chunks.begin() + static_cast<std::ptrdiff_t>(index) + 1, std::move(upper));
    }
}

bool ScoreMultiset::erase(std::int64_t score) {
    // The first chunk whose highest score is not below score holds it, if any does.
    const auto it = std::partition_point(_chunks.begin(), _chunks.end(),
                                         [&](const std::vector<std::int64_t>& c) { return c.back() < score; });
    if (it == _chunks.end()) return false;
    const auto at = std::lower_bound(it->begin(), it->end(), score);
    if (at == it->end() || *at != score) return false;
    it->erase(at);
    // An empty chunk must go, because the searches call back() on every chunk they probe.
    if (it->empty()) _chunks.erase(it);
    --_size;
    return true;
}

std::int64_t ScoreMultiset::count_above(std::int64_t score) const {
    const std::size_t first = _first_chunk_above(score);
    if (first == _chunks.size()) return 0;
    const auto& chunk = _chunks[first];
    // With chunks {1,3,3}, {3,5,8}, {9} and score 3, the second chunk gives 2 and the third adds
    // 1, so 3.
    std::int64_t count = chunk.end() - std::upper_bound(chunk.begin(), chunk.end(), score);
    for (std::size_t i = first + 1; i < _chunks.size(); ++i) count += static_cast<std::int64_t>(_chunks[i].size());
    return count;
}

}  // namespace tilvana
