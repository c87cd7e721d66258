/*
 * Checks the conversion from Gregorian to Jalali dates, its formatted text and occasions, and the
 * Gregorian day arithmetic beside it. A table pins known dates, and a day-by-day walk then tests
 * the conversion against calendar rules. That walk steps with days_from_civil and civil_from_days,
 * so it relies on the pair that the last test checks by round trip. The tests share no state and
 * can run in any order.
 */
#include "core/jalali.h"

#include <set>

#include <gtest/gtest.h>

namespace tilvana {
namespace {

struct ConversionCase {
    CivilDate g;
    JalaliDate j;
    const char* fa_with_year;
    const char* occasion;
    std::int64_t day_number;
};

TEST(Jalali, ConversionTable) {
    // The rows sit on both sides of boundaries. Year 1402 ends on day 29 but 1403 on day 30;
    // "nowruz" still holds on day 3 and is gone on day 4; "yalda" belongs to 30 Azar alone, not to
    // the next day.
    const ConversionCase cases[] = {
        {{2024, 3, 19}, {1402, 12, 29}, "۲۹ اسفند ۱۴۰۲", "", 19801},
        {{2024, 3, 20}, {1403, 1, 1}, "۱ فروردین ۱۴۰۳", "nowruz", 19802},
        {{2024, 3, 22}, {1403, 1, 3}, "۳ فروردین ۱۴۰۳", "nowruz", 19804},
        {{2024, 3, 23}, {1403, 1, 4}, "۴ فروردین ۱۴۰۳", "", 19805},
        {{2024, 9, 21}, {1403, 6, 31}, "۳۱ شهریور ۱۴۰۳", "", 19987},
        {{2024, 9, 22}, {1403, 7, 1}, "۱ مهر ۱۴۰۳", "", 19988},
        {{2024, 12, 20}, {1403, 9, 30}, "۳۰ آذر ۱۴۰۳", "yalda", 20077},
        {{2024, 12, 21}, {1403, 10, 1}, "۱ دی ۱۴۰۳", "", 20078},
        {{2025, 3, 20}, {1403, 12, 30}, "۳۰ اسفند ۱۴۰۳", "", 20167},
        {{2025, 3, 21}, {1404, 1, 1}, "۱ فروردین ۱۴۰۴", "nowruz", 20168},
        {{2026, 3, 20}, {1404, 12, 29}, "۲۹ اسفند ۱۴۰۴", "", 20532},
        {{2026, 3, 21}, {1405, 1, 1}, "۱ فروردین ۱۴۰۵", "nowruz", 20533},
        {{2000, 1, 1}, {1378, 10, 11}, "۱۱ دی ۱۳۷۸", "", 10957},
        {{1970, 1, 1}, {1348, 10, 11}, "۱۱ دی ۱۳۴۸", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(iso_date(c.g));
        const JalaliDate j = Jalali::from_gregorian(c.g);
        EXPECT_EQ(j, c.j);
        EXPECT_EQ(Jalali::format(j, true, true), c.fa_with_year);
        EXPECT_EQ(Jalali::occasion(j), c.occasion);
        EXPECT_EQ(Jalali::day_number(c.g), c.day_number);
    }
}

TEST(Jalali, FormatInEnglishKeepsPersianMonthNames) {
    EXPECT_EQ(Jalali::format({1403, 1, 1}, true, false), "1 فروردین 1403");
    EXPECT_EQ(Jalali::format({1403, 1, 1}, false, false), "1 فروردین");
    EXPECT_EQ(Jalali::format({1403, 9, 30}, false, true), "۳۰ آذر");
}

// 31 December 1969 gets 0, the same number as 1 January 1970 in the table above, so a difference
// taken across that date comes out one day short.
TEST(Jalali, DayNumberCutsTowardZeroBefore1970) {
    EXPECT_EQ(Jalali::day_number({1969, 12, 31}), 0);
    EXPECT_EQ(Jalali::day_number({1969, 12, 30}), -1);
    EXPECT_EQ(Jalali::day_number({1970, 1, 2}), 1);
}

TEST(Jalali, CenturyBranchesOfTheConversion) {
    EXPECT_EQ(Jalali::from_gregorian(1600, 12, 31), (JalaliDate{979, 10, 10}));
    EXPECT_EQ(Jalali::from_gregorian(1601, 1, 1), (JalaliDate{979, 10, 12}));
}

// Which date comes back is left open; the test asks only for a month within 1 to 12 and some text.
TEST(Jalali, DatesOutsideTheCalendarDoNotFail) {
    for (int m : {-5, 0, 13, 99}) {
        const JalaliDate j = Jalali::from_gregorian(2024, m, 40);
        EXPECT_GE(j.month, 1);
        EXPECT_LE(j.month, 12);
        EXPECT_FALSE(Jalali::format(j, true, true).empty());
    }
}

// Walks every day of 1950..2100 and checks the conversion against the calendar's own rules:
// each Gregorian day advances the Jalali date by exactly one day, months 1-6 have 31 days,
// 7-11 have 30, month 12 has 29 or 30; years have 365 or 366 days; Nowruz falls on 20 to 22
// March; and the leap years of 1375..1445 are those of the official calendar.
TEST(Jalali, EveryDayOfFifteenDecadesFollowsTheCalendar) {
    CivilDate g{1950, 1, 1};
    JalaliDate prev = Jalali::from_gregorian(g);
    // The walk starts inside a month, so the days already gone count towards its length: a start
    // on day 11 gives 11.
    int month_len = prev.day;
    int year_len = 0;
    std::set<int> leap_years;
    bool first_year = true;
    for (std::int64_t n = days_from_civil(g) + 1; n <= days_from_civil({2100, 12, 31}); ++n) {
        const CivilDate gd = civil_from_days(n);
        const JalaliDate j = Jalali::from_gregorian(gd);
        // Counted before the branch below, so at a year change this holds the old year's days plus
        // the new year's first.
        ++year_len;
        if (j.day == prev.day + 1 && j.month == prev.month && j.year == prev.year) {
            ++month_len;
            prev = j;
            continue;
        }
        ASSERT_EQ(j.day, 1) << iso_date(gd);
        // -1 marks month 12, whose length depends on the leap year and is checked in the else
        // branch.
        const int expected = prev.month <= 6 ? 31 : prev.month <= 11 ? 30 : -1;
        if (expected > 0) {
            ASSERT_EQ(month_len, expected) << iso_date(gd);
            ASSERT_EQ(j.month, prev.month + 1);
            ASSERT_EQ(j.year, prev.year);
        } else {
            ASSERT_TRUE(month_len == 29 || month_len == 30) << iso_date(gd);
            ASSERT_EQ(j.month, 1);
            ASSERT_EQ(j.year, prev.year + 1);
            ASSERT_EQ(gd.month, 3);
            ASSERT_TRUE(gd.day >= 20 && gd.day <= 22) << iso_date(gd);
            // The first year is entered partway, so its count is too short to judge.
            if (!first_year) {
                ASSERT_TRUE(year_len == 366 || year_len == 367) << iso_date(gd);  // counted incl. today
                // j is already in the new year, so the 30-day month 12 belongs to prev.year.
                if (month_len == 30) leap_years.insert(prev.year);
            }
            first_year = false;
            year_len = 1;
        }
        month_len = 1;
        prev = j;
    }
    // The gaps are not all four years: 1403 is followed by 1408 and 1436 by 1441, so a plain
    // every-fourth-year rule would fail here.
    const std::set<int> official = {1375, 1379, 1383, 1387, 1391, 1395, 1399, 1403, 1408,
                                    1412, 1416, 1420, 1424, 1428, 1432, 1436, 1441, 1445};
    std::set<int> in_range;
    for (int y : leap_years)
        if (y >= 1375 && y <= 1445) in_range.insert(y);
    EXPECT_EQ(in_range, official);
}

TEST(CivilDate, StoredFormsAndCalendarArithmetic) {
    EXPECT_EQ(day_key({2024, 12, 20}), "20241220");
    EXPECT_EQ(iso_date({2024, 3, 1}), "2024-03-01");
    EXPECT_EQ(add_days({2024, 3, 1}, -1), (CivilDate{2024, 2, 29}));
    EXPECT_EQ(add_days({2023, 3, 1}, -2), (CivilDate{2023, 2, 27}));
    EXPECT_EQ(add_days({2025, 1, 1}, -1), (CivilDate{2024, 12, 31}));
    EXPECT_EQ(add_days({1969, 12, 31}, 1), (CivilDate{1970, 1, 1}));
    EXPECT_EQ(parse_iso_date("2024-02-29"), (CivilDate{2024, 2, 29}));
    EXPECT_EQ(parse_day_key("20241220"), (CivilDate{2024, 12, 20}));
    for (const char* bad : {"", "2023-02-29", "2024-13-01", "2024-1-01", "20241220", "2024-12-2x",
                            "2024-12-20 "})
        EXPECT_FALSE(parse_iso_date(bad).has_value()) << bad;
    // "2024+220" has the right length, and a number parser that accepts signs would read its month
    // "+2" as 2. "20240230" is all digits but names no real day.
    for (const char* bad : {"", "2024-12-20", "2024122", "202412201", "20240230", "2024+220"})
        EXPECT_FALSE(parse_day_key(bad).has_value()) << bad;
}

// The range holds 1800, 1900 and 2100, which are not leap years, and 2000, which is. ASSERT stops
// at the first bad day instead of reporting thousands.
TEST(CivilDate, DayCountRoundTripsOverFourCenturies) {
    for (std::int64_t n = days_from_civil({1800, 1, 1}); n < days_from_civil({2200, 1, 1}); ++n) {
        const CivilDate d = civil_from_days(n);
        ASSERT_TRUE(is_valid(d));
        ASSERT_EQ(days_from_civil(d), n);
    }
}

}  // namespace
}  // namespace tilvana
