#pragma once
// Gregorian calendar dates and the two stored date forms of the save file:
// the day key "YYYYMMDD" and the ISO date "YYYY-MM-DD". Calendar arithmetic works on day
// counts, never on clock times, so daylight-saving shifts cannot move a date.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tilvana {

struct CivilDate {
    int year = 1970;
    int month = 1;  // 1..12
    int day = 1;    // 1..31

    friend constexpr bool operator==(const CivilDate&, const CivilDate&) = default;
};

bool is_leap_year(int year);
int days_in_month(int year, int month);
bool is_valid(const CivilDate& d);

// Days since 1970-01-01 (negative before it), proleptic Gregorian.
std::int64_t days_from_civil(const CivilDate& d);
CivilDate civil_from_days(std::int64_t days);
CivilDate add_days(const CivilDate& d, std::int64_t n);

std::string day_key(const CivilDate& d);   // "20241220"
std::string iso_date(const CivilDate& d);  // "2024-12-20"
// Parse the stored forms; nullopt for anything that is not exactly that form of a real date.
std::optional<CivilDate> parse_day_key(std::string_view text);
std::optional<CivilDate> parse_iso_date(std::string_view text);

}  // namespace tilvana
