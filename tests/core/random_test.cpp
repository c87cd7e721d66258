#include "core/random.h"
#include "core/text_hash.h"

#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace tilvana {
namespace {

// The reference sequence of PCG32 (pcg32-demo: initstate 42, initseq 54): proves that Rng is
// the published algorithm and not a look-alike.
TEST(Rng, MatchesPublishedPcg32Sequence) {
    Rng rng(42u, 54u);
    const std::array<std::uint32_t, 6> expected = {0xa15c02b7, 0x7b47f409, 0xba1d3330,
                                                   0x83d2f293, 0xbfa4784b, 0xcbed606e};
    for (std::uint32_t e : expected) EXPECT_EQ(rng.next_u32(), e);
}

// Golden vectors of the game's own stream. They must never change: the daily board, the day's
// missions and the daily fal of every date depend on them.
TEST(Rng, GoldenFirstDrawsOfTheGameStream) {
    struct Case {
        std::uint64_t seed;
        std::array<std::uint32_t, 4> first;
    };
    const Case cases[] = {
        {0, {0x83b7a0f2, 0xc52262ff, 0xdaae40fc, 0x6b5ba725}},
        {20241220, {0x20d1b5a7, 0xb09d643c, 0xca702625, 0x840fde99}},
        {20260321, {0x7d0e7317, 0xbd81aa53, 0xf41ec315, 0xbbc92e7e}},
    };
    for (const Case& c : cases) {
        Rng rng(c.seed);
        for (std::uint32_t e : c.first) EXPECT_EQ(rng.next_u32(), e) << "seed " << c.seed;
    }
}

TEST(Rng, RealDrawIsOutputOver2To32) {
    Rng a(7), b(7);
    for (int i = 0; i < 1000; ++i) {
        const double r = a.next_real();
        EXPECT_GE(r, 0.0);
        EXPECT_LT(r, 1.0);
        EXPECT_EQ(r, b.next_u32() / 4294967296.0);
    }
}

TEST(Rng, WeightedIndexTakesOneDrawAndFollowsTheWeights) {
    const std::vector<float> w = {3.0f, 3.0f, 2.0f};
    Rng rng(99), twin(99);
    std::array<int, 3> counts{};
    const int n = 80000;
    for (int i = 0; i < n; ++i) {
        const std::size_t k = rng.weighted_index(w);
        ASSERT_LT(k, 3u);
        ++counts[k];
        // The pick is floor(draw * total / 2^32) against the running sums 3, 6, 8.
        const std::uint64_t pick = (std::uint64_t{twin.next_u32()} * 8u) >> 32;
        EXPECT_EQ(k, pick < 3 ? 0u : pick < 6 ? 1u : 2u);
    }
    EXPECT_NEAR(counts[0] / double(n), 3.0 / 8, 0.01);
    EXPECT_NEAR(counts[2] / double(n), 2.0 / 8, 0.01);
}

TEST(Rng, WeightedIndexEdgeWeights) {
    Rng rng(1);
    const std::vector<float> zero_first = {0.0f, 1.0f};
    for (int i = 0; i < 100; ++i) EXPECT_EQ(rng.weighted_index(zero_first), 1u);
    EXPECT_EQ(rng.weighted_index(std::vector<float>{}), 0u);
    EXPECT_EQ(rng.weighted_index(std::vector<float>{0.0f, 0.0f}), 0u);
    EXPECT_EQ(weight_to_fixed(0.5f), std::uint64_t{1} << 39);
    EXPECT_EQ(weight_to_fixed(-1.0f), 0u);
}

TEST(TextHash, IsFnv1a32) {
    EXPECT_EQ(text_hash(""), 2166136261u);
    EXPECT_EQ(text_hash("a"), 0xe40c292cu);  // published FNV-1a test vector
    EXPECT_EQ(text_hash("foobar"), 0xbf9cf968u);
    EXPECT_EQ(text_hash("tilvana-fal"), 0xdb33c734u);
}

}  // namespace
}  // namespace tilvana
