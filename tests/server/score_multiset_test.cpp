// The in-memory board behind every rank, against the plain definition of a rank.

#include "server/score_multiset.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "core/random.h"

namespace tilvana {
namespace {

// Checks the counts of ScoreMultiset against a linear scan that counts the scores strictly greater
// than a probe, so equal scores never count against each other. A small fixed case pins down ties
// and removal. Two randomized tests then apply the same inserts and removals to the multiset and
// to a plain vector and compare the counts, one growing from empty and one starting from a list.
// The seeds are fixed, so a failure comes back on the next run.
std::int64_t naive_count_above(const std::vector<std::int64_t>& scores, std::int64_t s) {
    return std::count_if(scores.begin(), scores.end(), [&](std::int64_t x) { return x > s; });
}

TEST(ScoreMultiset, CountsStrictlyHigherScoresWithTies) {
    ScoreMultiset m;
    EXPECT_EQ(m.count_above(5), 0);
    for (std::int64_t s : {500, 300, 500, 900, 100}) m.insert(s);
    EXPECT_EQ(m.count_above(900), 0);
    EXPECT_EQ(m.count_above(500), 1);
    // Both 500s and the 900 lie above 499; erasing 500 below takes away one copy, so the same
    // probe then gives 2.
    EXPECT_EQ(m.count_above(499), 3);
    EXPECT_EQ(m.count_above(0), 5);
    EXPECT_TRUE(m.erase(500));
    EXPECT_EQ(m.count_above(499), 2);
    EXPECT_FALSE(m.erase(501));
    EXPECT_EQ(m.size(), 4u);
}

// Many chunks' worth of random inserts and removals, heavy on ties, checked against a plain list.
TEST(ScoreMultiset, AgreesWithCountingEveryScore) {
    Rng rng(42);
    ScoreMultiset m;
    std::vector<std::int64_t> model;
    for (int step = 0; step < 20'000; ++step) {
        // Odd steps draw from 0 to 49 and so pile up duplicates, while even steps spread over 0 to
        // 999,999.
        const std::int64_t s = rng.next_u32() % (step % 2 ? 50 : 1'000'000);
        if (!model.empty() && rng.next_u32() % 3 == 0) {
            const std::int64_t victim = model[rng.next_u32() % model.size()];
            ASSERT_TRUE(m.erase(victim));
            // Only the first match goes, mirroring an erase that removes a single copy; the victim
            // came from the model, so the find cannot miss.
            model.erase(std::find(model.begin(), model.end(), victim));
        } else {
            m.insert(s);
            model.push_back(s);
        }
        if (step % 97 == 0) {
            for (std::int64_t probe : {s, s - 1, s + 1, std::int64_t(0), std::int64_t(2'000'000)})
                ASSERT_EQ(m.count_above(probe), naive_count_above(model, probe)) << "step " << step;
        }
    }
    ASSERT_EQ(m.size(), model.size());
    // Guards the test itself: about two inserts per removal leave some 6,700 scores, and a larger
    // MAX_CHUNK could leave too few to span several chunks.
    ASSERT_GT(model.size(), 2 * ScoreMultiset::MAX_CHUNK);
    for (std::int64_t probe = 0; probe < 60; ++probe) EXPECT_EQ(m.count_above(probe), naive_count_above(model, probe));
}

// Built at once from scores in any order, then changed: the same counts as built one by one.
TEST(ScoreMultiset, BuiltFromAListCountsAsBuiltByInsertions) {
    Rng rng(9);
    for (std::size_t n : {std::size_t(0), std::size_t(1), ScoreMultiset::MAX_CHUNK / 2, std::size_t(5'000)}) {
        std::vector<std::int64_t> model;
        for (std::size_t i = 0; i < n; ++i) model.push_back(rng.next_u32() % (i % 2 ? 40 : 100'000));
        ScoreMultiset m(model);
        ASSERT_EQ(m.size(), model.size()) << n;
        for (int step = 0; step < 2'000; ++step) {
            const std::int64_t s = rng.next_u32() % 100'000;
            // The empty check also keeps the modulo below from dividing by zero: with n = 0, step
            // 0 has to insert.
            if (!model.empty() && step % 3 == 0) {
                const std::int64_t victim = model[rng.next_u32() % model.size()];
                ASSERT_TRUE(m.erase(victim)) << n;
                model.erase(std::find(model.begin(), model.end(), victim));
            } else {
                m.insert(s);
                model.push_back(s);
            }
        }
        // -1 lies below every score and must count them all, 39 is the top of the tied range, and
        // 99,999 is the largest possible score, so nothing is above it.
        for (std::int64_t probe : {std::int64_t(-1), std::int64_t(0), std::int64_t(20), std::int64_t(39),
                                   std::int64_t(50'000), std::int64_t(99'999)})
            EXPECT_EQ(m.count_above(probe), naive_count_above(model, probe)) << n << " " << probe;
    }
}

}  // namespace
}  // namespace tilvana
