// The day a daily score counts for, and the offset option that decides it.

#include "server/server_day.h"

#include <gtest/gtest.h>

namespace tilvana {
namespace {

// Checks how a UTC offset written as text becomes signed minutes, and how those minutes move the
// moment a millisecond timestamp passes to the next yyyymmdd day. In the parsing table an empty
// optional marks text that must be refused. The day tests probe the last millisecond before a
// local midnight and midnight itself, since an error of one shows only there.
struct OffsetCase {
    const char* text;
    std::optional<int> minutes;
};

class DayOffset : public ::testing::TestWithParam<OffsetCase> {};
TEST_P(DayOffset, Parses) { EXPECT_EQ(parse_day_offset(GetParam().text), GetParam().minutes) << GetParam().text; }
// The accepted range is lopsided and includes both ends, -12:00 and +14:00. The sign covers the
// minutes too, so "+03:30" is 3 * 60 + 30 = 210, and the form is strict: a missing sign, a single
// hour digit or a trailing space is refused.
INSTANTIATE_TEST_SUITE_P(Table, DayOffset,
                         ::testing::Values(OffsetCase{"+03:30", 210}, OffsetCase{"-05:00", -300},
                                           OffsetCase{"+00:00", 0}, OffsetCase{"-00:00", 0},
                                           OffsetCase{"+14:00", 840}, OffsetCase{"-12:00", -720},
                                           OffsetCase{"+05:45", 345}, OffsetCase{"+14:01", std::nullopt},
                                           OffsetCase{"-12:30", std::nullopt}, OffsetCase{"03:30", std::nullopt},
                                           OffsetCase{"+3:30", std::nullopt}, OffsetCase{"+03:60", std::nullopt},
                                           OffsetCase{"+0330", std::nullopt}, OffsetCase{"+03:30 ", std::nullopt},
                                           OffsetCase{"", std::nullopt}, OffsetCase{"+ab:cd", std::nullopt}));

TEST(DayOffset, FormatsBackToTheOptionsForm) {
    for (int minutes : {210, -300, 0, 840, -720, 345}) EXPECT_EQ(parse_day_offset(format_day_offset(minutes)), minutes);
    EXPECT_EQ(format_day_offset(210), "+03:30");
    // Here -30 / 60 is 0, which has no sign, so the minus must come from the whole value and not
    // from the hours.
    EXPECT_EQ(format_day_offset(-30), "-00:30");
}

TEST(ServerDay, TurnsOverAtLocalMidnightOfTheOffset) {
    constexpr std::int64_t midnight_utc = 1'735'084'800'000;  // 2024-12-25 00:00 UTC
    EXPECT_EQ(server_day(midnight_utc - 1, 0), 20241224);
    EXPECT_EQ(server_day(midnight_utc, 0), 20241225);
    constexpr std::int64_t tehran_midnight = midnight_utc - 210 * 60'000;  // 20:30 UTC the day before
    EXPECT_EQ(server_day(tehran_midnight - 1, 210), 20241224);
    EXPECT_EQ(server_day(tehran_midnight, 210), 20241225);
    EXPECT_EQ(server_day(midnight_utc + 4 * 3'600'000, -300), 20241224);  // 23:00 at -05:00
    EXPECT_EQ(server_day(midnight_utc + 5 * 3'600'000, -300), 20241225);
}

TEST(ServerDay, WorksBeforeTheEpochAndAcrossYears) {
    // Needs division that rounds down: truncating -1 ms to whole days would give day 0, 19700101.
    EXPECT_EQ(server_day(-1, 0), 19691231);
    EXPECT_EQ(server_day(0, 0), 19700101);
    EXPECT_EQ(server_day(1'735'677'000'000 - 1, 210), 20241231);  // 2024-12-31 20:29:59.999 UTC
    EXPECT_EQ(server_day(1'735'677'000'000, 210), 20250101);
}

}  // namespace
}  // namespace tilvana
