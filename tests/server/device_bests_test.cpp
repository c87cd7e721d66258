// Each device's best in memory: ids packed without collisions, and a table that keeps every
// device through growing.

#include "server/device_bests.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/random.h"

namespace tilvana {
namespace {

TEST(DeviceBests, PacksExactlyTheDeviceIdsOfTheProtocol) {
    const struct {
        const char* id;
        bool packs;
    } cases[] = {
        {"abcdefghijklmnopqrstuvwx", true},
        {"000000000000000000000000", true},
        {"zzzzzzzzzzzzzzzzzzzzzzzz", true},
        {"abcdefghijklmnopqrstuvw", false},    // 23
        {"abcdefghijklmnopqrstuvwxy", false},  // 25
        {"Abcdefghijklmnopqrstuvwx", false},
        {"abcdefghijk-mnopqrstuvwx", false},
        {"abcdefghijklmnopqrstuvw ", false},
    };
    for (const auto& c : cases) EXPECT_EQ(DeviceBests::pack(c.id).has_value(), c.packs) << c.id;

    // Ids that differ in one place, in either half, or only by where a digit stands, stay apart.
    const auto a = DeviceBests::pack("a00000000000000000000000");
    const auto b = DeviceBests::pack("0000000000000000000000a0");
    const auto c = DeviceBests::pack("00000000000a000000000000");
    const auto d = DeviceBests::pack("000000000000a00000000000");
    ASSERT_TRUE(a && b && c && d);
    EXPECT_NE(*a, *b);
    EXPECT_NE(*c, *d);
    EXPECT_NE(*a, *c);
    EXPECT_EQ(*DeviceBests::pack("zzzzzzzzzzzzzzzzzzzzzzzz"), *DeviceBests::pack("zzzzzzzzzzzzzzzzzzzzzzzz"));
}

std::string random_id(Rng& rng) {
    static constexpr char DIGITS[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::string id(24, '0');
    for (char& ch : id) ch = DIGITS[rng.next_u32() % 36];
    return id;
}

TEST(DeviceBests, KeepsEveryDevicesLatestBestThroughGrowing) {
    Rng rng(5);
    std::map<std::string, std::int64_t> expected;
    DeviceBests bests;
    for (int i = 0; i < 20'000; ++i) {
        // Now and then a device seen before raises its best.
        const std::string id = i % 5 == 4 && !expected.empty() ? expected.begin()->first : random_id(rng);
        const std::int64_t best = 1 + rng.next_u32() % 1'000'000;
        if (!bests.has_room(1)) bests = bests.grown_for(1);
        bests.set(*DeviceBests::pack(id), best);
        expected[id] = best;
    }
    EXPECT_EQ(bests.size(), expected.size());
    for (const auto& [id, best] : expected) EXPECT_EQ(bests.find(*DeviceBests::pack(id)), best) << id;
    for (int i = 0; i < 1000; ++i) {
        const std::string id = random_id(rng);
        if (!expected.count(id)) {
            EXPECT_EQ(bests.find(*DeviceBests::pack(id)), std::nullopt) << id;
        }
    }
}

}  // namespace
}  // namespace tilvana
