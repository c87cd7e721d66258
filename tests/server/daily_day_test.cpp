// The day a daily score names: counted for that day when it is the server's own day or the day
// before or after it, refused (422) further away, refused as malformed (400) when it is not a
// day key; without it the server's own day, as before. And the clock the tests fix it with.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <thread>

#include "server/server_day.h"
#include "server/server_fixture.h"
#include "server/server_options.h"

namespace tilvana {
namespace {

std::int64_t utc(const char* text) {
    const auto ms = parse_utc_time(text);
    if (!ms) throw std::runtime_error(std::string("not a UTC time: ") + text);
    return *ms;
}

std::string daily_body(const std::string& day_json, const std::string& mode = "daily") {
    std::string body = R"({"device_id":")" + device(1) + R"(","score":10,"mode":")" + mode + '"';
    if (!day_json.empty()) body += R"(,"day":)" + day_json;
    return body + "}";
}

struct DayCase {
    const char* name;
    const char* server_now;  // UTC; the server's day is the date at +03:30
    std::string day_json;    // the "day" member as JSON, empty for none
    int status;
    std::int64_t lands_on;   // the daily board that holds the score afterwards; 0 for none
};

class NamedDay : public ServerTest, public ::testing::WithParamInterface<DayCase> {};

TEST_P(NamedDay, CountsForTheNamedDayNearTheServersOwn) {
    const DayCase& c = GetParam();
    clock.set(utc(c.server_now));
    ASSERT_EQ(client->claim(device(1), "Ava").status, 200);
    const Reply r = client->post("/api/kavoro/score", daily_body(c.day_json));
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.status == 200) EXPECT_EQ(r.integer("rank"), 1) << r.body;
    else EXPECT_TRUE(r.text("error").has_value()) << r.body;

    // Look at each daily board from 2024-12-18 to 2024-12-23 at its own noon.
    for (std::int64_t day = 20241218; day <= 20241223; ++day) {
        SCOPED_TRACE(day);
        clock.set(utc(("2024-12-" + std::to_string(day % 100) + "T08:30:00Z").c_str()));
        const auto rows = rows_of(client->board("daily"));
        if (day == c.lands_on) EXPECT_EQ(rows, std::vector<std::string>{"1 Ava 10"});
        else EXPECT_TRUE(rows.empty());
    }
    EXPECT_TRUE(client->board("endless").field("top")->items.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Table, NamedDay,
    ::testing::Values(
        DayCase{"no day: the server's own", "2024-12-20T08:30:00Z", "", 200, 20241220},
        DayCase{"its own day", "2024-12-20T08:30:00Z", R"("20241220")", 200, 20241220},
        DayCase{"the day before", "2024-12-20T08:30:00Z", R"("20241219")", 200, 20241219},
        DayCase{"the day after", "2024-12-20T08:30:00Z", R"("20241221")", 200, 20241221},
        DayCase{"two days before", "2024-12-20T08:30:00Z", R"("20241218")", 422, 0},
        DayCase{"two days after", "2024-12-20T08:30:00Z", R"("20241222")", 422, 0},
        DayCase{"a year before", "2024-12-20T08:30:00Z", R"("20231220")", 422, 0},
        // 21:00 UTC is 00:30 of the next day at +03:30: the window moves with the server's day.
        DayCase{"yesterday after the server's midnight", "2024-12-20T21:00:00Z", R"("20241220")", 200, 20241220},
        DayCase{"two days before, after midnight", "2024-12-20T21:00:00Z", R"("20241219")", 422, 0},
        DayCase{"tomorrow after midnight", "2024-12-20T21:00:00Z", R"("20241222")", 200, 20241222},
        DayCase{"ISO form", "2024-12-20T08:30:00Z", R"("2024-12-20")", 400, 0},
        DayCase{"no such date", "2024-12-20T08:30:00Z", R"("20241232")", 400, 0},
        DayCase{"seven digits", "2024-12-20T08:30:00Z", R"("2024122")", 400, 0},
        DayCase{"empty", "2024-12-20T08:30:00Z", R"("")", 400, 0},
        DayCase{"a number", "2024-12-20T08:30:00Z", "20241220", 400, 0},
        DayCase{"null", "2024-12-20T08:30:00Z", "null", 400, 0}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(ServerTest, AnEndlessScoreHasNoDayToName) {
    clock.set(utc("2024-12-20T08:30:00Z"));
    ASSERT_EQ(client->claim(device(1), "Ava").status, 200);
    EXPECT_EQ(client->post("/api/kavoro/score", daily_body(R"("19990101")", "endless")).status, 200);
    EXPECT_EQ(rows_of(client->board("endless")), std::vector<std::string>{"1 Ava 10"});
    EXPECT_TRUE(client->board("daily").field("top")->items.empty());
}

// The server's day changes while scores for every day near it arrive from several clients and
// boards are read: the day before yesterday drops out of reach, the day after tomorrow comes in
// (a fifth board in memory), and every score answered 200 is on the board it was answered for.
TEST_F(ServerTest, ScoresAcrossTheServersMidnightKeepTheirBoards) {
    clock.set(utc("2024-12-20T20:29:58Z"));  // 23:59:58 on the 20th at +03:30
    const std::int64_t days[] = {20241219, 20241220, 20241221, 20241222};
    constexpr int WRITERS = 6;
    constexpr int EACH = 60;
    std::atomic<int> sent{0};
    std::atomic<bool> stepped{false};
    std::mutex answered_mutex;
    std::map<std::int64_t, std::vector<int>> answered;  // day -> devices answered 200
    std::atomic<int> unexpected{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < WRITERS; ++w)
        threads.emplace_back([&, w] {
            GameClient c(server->port());
            for (int i = 0; i < EACH; ++i) {
                const int n = w * EACH + i;
                const std::int64_t day = days[n % 4];
                const std::string body = R"({"device_id":")" + device(n) + R"(","score":)" + std::to_string(1 + n) +
                                         R"(,"mode":"daily","day":")" + std::to_string(day) + R"("})";
                const int status = c.post("/api/kavoro/score", body).status;
                if (status == 200) {
                    std::lock_guard lock(answered_mutex);
                    answered[day].push_back(n);
                } else if (status != 422 || day == 20241220 || day == 20241221) {
                    ++unexpected;  // only the day that leaves or the one that comes may be out of reach
                }
                if (++sent == WRITERS * EACH / 2) {
                    clock.advance_ms(4000);  // 00:00:02 on the 21st
                    stepped = true;
                }
            }
        });
    for (int r = 0; r < 2; ++r)
        threads.emplace_back([&, r] {
            GameClient c(server->port());
            while (sent < WRITERS * EACH) {
                if (c.board(r == 0 ? "daily" : "endless", 50, device(r)).status != 200) ++unexpected;
            }
        });
    for (auto& t : threads) t.join();
    ASSERT_TRUE(stepped);
    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_FALSE(answered[20241219].empty());  // before midnight
    EXPECT_FALSE(answered[20241222].empty());  // after it
    for (const auto& [day, devices] : answered) {
        SCOPED_TRACE(day);
        clock.set(utc(("2024-12-" + std::to_string(day % 100) + "T08:30:00Z").c_str()));
        for (int n : devices) {
            const Reply board = client->board("daily", 1, device(n));
            ASSERT_EQ(board.status, 200);
            const auto higher = std::count_if(devices.begin(), devices.end(), [n](int m) { return m > n; });
            ASSERT_NE(board.field("you"), nullptr) << n;
            EXPECT_EQ(board.field("you")->find("rank")->text, std::to_string(1 + higher)) << n;
        }
    }
}

TEST(NamedServerDay, AcrossMonthsYearsAndOffsets) {
    struct Case {
        const char* day;
        const char* now;
        int offset_minutes;
        std::optional<std::int64_t> counts_for;
    };
    const Case cases[] = {
        {"20250101", "2024-12-31T12:00:00Z", 0, 20250101},
        {"20241230", "2024-12-31T12:00:00Z", 0, 20241230},
        {"20241229", "2024-12-31T12:00:00Z", 0, std::nullopt},
        {"20240229", "2024-03-01T12:00:00Z", 0, 20240229},
        {"20240228", "2024-03-01T12:00:00Z", 0, std::nullopt},
        {"20241219", "2024-12-20T04:00:00Z", -300, 20241219},  // 23:00 on the 19th at -05:00
        {"20241218", "2024-12-20T04:00:00Z", -300, 20241218},
        {"20241221", "2024-12-20T04:00:00Z", -300, std::nullopt},
        {"2024122", "2024-12-20T04:00:00Z", 0, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(named_server_day(c.day, utc(c.now), c.offset_minutes), c.counts_for) << c.day << " at " << c.now;
}

TEST(FixedTime, ParsesOnlyTheUtcForm) {
    EXPECT_EQ(parse_utc_time("1970-01-01T00:00:00Z"), 0);
    EXPECT_EQ(parse_utc_time("2024-12-25T00:00:00Z"), 1'735'084'800'000);
    EXPECT_EQ(parse_utc_time("2024-12-20T08:30:15Z"), 1'734'683'415'000);
    EXPECT_EQ(parse_utc_time("1969-12-31T23:59:59Z"), -1000);
    for (const char* bad : {"2024-12-20", "2024-12-20T08:30:00", "2024-12-20 08:30:00Z", "2024-12-20T24:00:00Z",
                            "2024-12-20T08:60:00Z", "2024-02-30T08:30:00Z", "2024-12-20T8:30:00Z", ""})
        EXPECT_EQ(parse_utc_time(bad), std::nullopt) << bad;
    const CommandLine cl = parse_command_line({"--fixed-time", "2024-12-20T08:30:00Z"});
    EXPECT_EQ(cl.error, "");
    EXPECT_EQ(cl.options.fixed_time_ms, 1'734'683'400'000);
    EXPECT_EQ(parse_command_line({}).options.fixed_time_ms, std::nullopt);
    EXPECT_NE(parse_command_line({"--fixed-time", "yesterday"}).error, "");
}

}  // namespace
}  // namespace tilvana
