#pragma once
// The fixed hash of texts that seeds the daily fal's shuffle: 32-bit FNV-1a over the text's
// UTF-8 bytes (offset basis 2166136261, prime 16777619). Same value in every build and on every
// device; pinned by a golden vector in tests/core/random_test.cpp.

#include <cstdint>
#include <string_view>

namespace tilvana {

constexpr std::uint32_t text_hash(std::string_view utf8) {
    std::uint32_t h = 2166136261u;
    for (char ch : utf8) {
        h ^= static_cast<std::uint8_t>(ch);
        h *= 16777619u;
    }
    return h;
}

}  // namespace tilvana
