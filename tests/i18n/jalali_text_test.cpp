/*
 * Checks that the Jalali date text and the occasion key follow the clock passed in, even across
 * midnight, and that the locale decides the digits.
 */
#include "i18n/jalali_text.h"

#include <gtest/gtest.h>

namespace tilvana {
namespace {

TEST(JalaliText, TodayFollowsTheClockAndTheLocale) {
    FixedClock clock(2024, 12, 20, 23, 59);
    I18n i18n;
    EXPECT_EQ(format_today(clock, i18n), QString::fromUtf8("۳۰ آذر ۱۴۰۳"));
    EXPECT_EQ(occasion_today(clock), QStringLiteral("yalda"));
    clock.advance_secs(120);  // past midnight
    // 23:59 plus 120 seconds is 00:01 on 21 December, the next Jalali month; the false argument
    // leaves out the year.
    EXPECT_EQ(format_today(clock, i18n, false), QString::fromUtf8("۱ دی"));
    EXPECT_EQ(occasion_today(clock), QString());
    i18n.set_locale(QStringLiteral("en"));
    // Only the digits change with the locale; the month name stays Persian.
    EXPECT_EQ(format_today(clock, i18n), QString::fromUtf8("1 دی 1403"));
}

}  // namespace
}  // namespace tilvana
