// Ranks, ties, best scores, the daily day boundary and what survives a restart.

#include "server/server_fixture.h"

namespace tilvana {
namespace {

using RankingTest = StoreTest;

TEST_P(RankingTest, RankCountsDevicesWithAStrictlyHigherScore) {
    client->claim(device(1), "Ava");
    client->claim(device(2), "Bea");
    client->claim(device(3), "Cyd");
    client->upload(device(1), 500);
    clock.advance_ms(1000);
    client->upload(device(2), 500);
    client->upload(device(3), 900);
    client->upload(device(4), 700);  // no name: ranked, never listed

    EXPECT_EQ(rows_of(client->board()), (std::vector<std::string>{"1 Cyd 900", "3 Ava 500", "3 Bea 500"}));
    EXPECT_EQ(client->board("endless", 50, device(2)).field("you")->find("rank")->text, "3");
    EXPECT_EQ(client->board("endless", 50, device(4)).field("you")->find("rank")->text, "2");
}

TEST_P(RankingTest, TiesAreListedByWhoReachedTheScoreFirst) {
    client->claim(device(1), "Ava");
    client->claim(device(2), "Bea");
    client->claim(device(3), "Cyd");
    client->upload(device(2), 400);  // first at 400
    clock.advance_ms(5);
    client->upload(device(3), 400);
    client->upload(device(1), 400);  // same millisecond as Cyd, but later
    EXPECT_EQ(rows_of(client->board()), (std::vector<std::string>{"1 Bea 400", "1 Cyd 400", "1 Ava 400"}));

    // Raising a score moves the time it was reached: Bea's 450 comes after Ava's.
    clock.advance_ms(5);
    client->upload(device(1), 450);
    clock.advance_ms(5);
    client->upload(device(2), 450);
    EXPECT_EQ(rows_of(client->board()), (std::vector<std::string>{"1 Ava 450", "1 Bea 450", "3 Cyd 400"}));
}

TEST_P(RankingTest, ADeviceKeepsItsBestScorePerMode) {
    client->claim(device(1), "Ava");
    client->claim(device(2), "Bea");
    client->upload(device(2), 600);
    EXPECT_EQ(client->upload(device(1), 800).integer("rank"), 1);
    EXPECT_EQ(client->upload(device(1), 300).integer("rank"), 1);  // the lower score changes nothing
    EXPECT_EQ(client->upload(device(1), 50, "daily").integer("rank"), 1);
    EXPECT_EQ(client->upload(device(2), 70, "daily").integer("rank"), 1);

    EXPECT_EQ(rows_of(client->board("endless")), (std::vector<std::string>{"1 Ava 800", "2 Bea 600"}));
    EXPECT_EQ(rows_of(client->board("daily")), (std::vector<std::string>{"1 Bea 70", "2 Ava 50"}));
    EXPECT_EQ(client->board("daily", 50, device(1)).field("you")->find("rank")->text, "2");
}

TEST_P(RankingTest, TheBoardListsTheBestNamedDevicesUpToTheLimit) {
    for (int i = 1; i <= 6; ++i) {
        if (i % 2 == 0) client->claim(device(i), "p" + std::to_string(i));
        client->upload(device(i), i * 100);
    }
    EXPECT_EQ(rows_of(client->board("endless", 2)), (std::vector<std::string>{"1 p6 600", "3 p4 400"}));
    EXPECT_EQ(rows_of(client->board("endless", 50)), (std::vector<std::string>{"1 p6 600", "3 p4 400", "5 p2 200"}));
}

TEST_P(RankingTest, NamingADeviceLaterListsTheScoresItAlreadyHas) {
    client->upload(device(1), 250);
    EXPECT_TRUE(client->board().field("top")->items.empty());
    client->claim(device(1), "Ava");
    EXPECT_EQ(rows_of(client->board()), std::vector<std::string>{"1 Ava 250"});
}

// 2024-12-24 20:29:59.999 UTC is 23:59:59.999 at +03:30; a millisecond later it is the 25th there.
constexpr std::int64_t LAST_MS_OF_DAY = 1'735'072'199'999;

TEST_P(RankingTest, TheDailyBoardTurnsOverAtMidnightOfTheServerOffset) {
    client->claim(device(1), "Ava");
    client->claim(device(2), "Bea");
    clock.set(LAST_MS_OF_DAY);
    client->upload(device(1), 900, "daily");
    client->upload(device(1), 900, "endless");
    EXPECT_EQ(rows_of(client->board("daily")), std::vector<std::string>{"1 Ava 900"});

    clock.advance_ms(1);
    EXPECT_TRUE(client->board("daily").field("top")->items.empty());
    EXPECT_EQ(client->board("daily", 50, device(1)).field("you"), nullptr);
    EXPECT_EQ(client->upload(device(2), 100, "daily").integer("rank"), 1);
    EXPECT_EQ(client->upload(device(1), 50, "daily").integer("rank"), 2);  // a new day, a new best
    EXPECT_EQ(rows_of(client->board("daily")), (std::vector<std::string>{"1 Bea 100", "2 Ava 50"}));
    EXPECT_EQ(rows_of(client->board("endless")), std::vector<std::string>{"1 Ava 900"});
}

TEST_P(RankingTest, TheDayOffsetIsAnOption) {
    ServerOptions o = options();
    o.day_offset_minutes = -5 * 60;  // midnight at 05:00 UTC
    start(o);
    client->claim(device(1), "Ava");
    clock.set(LAST_MS_OF_DAY);  // 15:29 on the 24th at -05:00: the same day for hours yet
    client->upload(device(1), 900, "daily");
    clock.advance_ms(8 * 3'600'000);  // 23:29 at -05:00
    EXPECT_EQ(rows_of(client->board("daily")), std::vector<std::string>{"1 Ava 900"});
    clock.advance_ms(31 * 60'000);  // 00:00 on the 25th at -05:00
    EXPECT_TRUE(client->board("daily").field("top")->items.empty());
}

TEST_P(RankingTest, ARestartedServerHasEverythingBack) {
    client->claim(device(1), "Ava");
    client->claim(device(2), "Bea");
    client->upload(device(1), 500);
    client->upload(device(2), 500);
    client->upload(device(2), 40, "daily");
    if (store() == Store::sqlite) {
        EXPECT_TRUE(std::filesystem::exists(dir.file("scores.db-wal")));  // WAL in use
    }

    start();  // a new server on the same file
    EXPECT_EQ(rows_of(client->board()), (std::vector<std::string>{"1 Ava 500", "1 Bea 500"}));
    EXPECT_EQ(rows_of(client->board("daily")), std::vector<std::string>{"1 Bea 40"});
    EXPECT_EQ(client->claim(device(3), "ava").status, 409);
    // Ties keep their order across the restart, and new scores queue up behind the old ones.
    client->claim(device(3), "Cyd");
    client->upload(device(3), 500);
    EXPECT_EQ(rows_of(client->board()), (std::vector<std::string>{"1 Ava 500", "1 Bea 500", "1 Cyd 500"}));
}

INSTANTIATE_ON_BOTH_STORES(RankingTest);

}  // namespace
}  // namespace tilvana
