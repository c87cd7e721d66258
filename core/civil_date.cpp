/*
 * Converts calendar dates to and from a day count and to and from two fixed-width text forms.
 * Adding days goes through the count, so month and year ends need no special handling. Both
 * parsers check length before reading digits, then reject impossible dates through the same
 * validity test.
 */
#include "core/civil_date.h"

#include <cstdio>

namespace tilvana {

bool is_leap_year(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int days_in_month(int y, int m) {
    static constexpr int LEN[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (m < 1 || m > 12) return 0;
    return m == 2 && is_leap_year(y) ? 29 : LEN[m - 1];
}

bool is_valid(const CivilDate& d) {
    return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= days_in_month(d.year, d.month);
}

// Howard Hinnant's days_from_civil / civil_from_days.
std::int64_t days_from_civil(const CivilDate& d) {
    // Years are counted from March, so January and February belong to the previous one and a leap
    // day comes last.
    const std::int64_t y = static_cast<std::int64_t>(d.year) - (d.month <= 2 ? 1 : 0);
    // Division truncates toward zero, so subtracting 399 first rounds negative years down: y = -1
    // gives era -1 and yoe 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t mp = (d.month + 9) % 12;
    // For 20 December mp is 9, so 275 days precede the month and doy is 294.
    const std::int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

CivilDate civil_from_days(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // The last term keeps an era's final day in year 399: for doe 146096, 145999 / 365 is 399,
    // where 146000 would give 400.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    const int year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
    return {year, month, day};
}

CivilDate add_days(const CivilDate& d, std::int64_t n) { return civil_from_days(days_from_civil(d) + n); }

std::string day_key(const CivilDate& d) {
    char buf[16];
    // A year above 9999 widens the text, which parse_day_key then refuses.
    std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.year, d.month, d.day);
    return buf;
}

std::string iso_date(const CivilDate& d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

namespace {

// The caller must ensure that pos + n lies within s; out is written only on success.
bool read_digits(std::string_view s, std::size_t pos, std::size_t n, int& out) {
    int v = 0;
    for (std::size_t i = pos; i < pos + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

std::optional<CivilDate> checked(CivilDate d) {
    if (!is_valid(d)) return std::nullopt;
    return d;
}

}  // namespace

std::optional<CivilDate> parse_day_key(std::string_view s) {
    CivilDate d;
    if (s.size() != 8 || !read_digits(s, 0, 4, d.year) || !read_digits(s, 4, 2, d.month) ||
        !read_digits(s, 6, 2, d.day))
        return std::nullopt;
    return checked(d);
}

std::optional<CivilDate> parse_iso_date(std::string_view s) {
    CivilDate d;
    if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !read_digits(s, 0, 4, d.year) ||
        !read_digits(s, 5, 2, d.month) || !read_digits(s, 8, 2, d.day))
        return std::nullopt;
    return checked(d);
}

}  // namespace tilvana
