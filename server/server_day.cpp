/*
 * Turns a moment in Unix milliseconds and a UTC offset into a day number, then into a YYYYMMDD
 * integer. Both server_day and named_server_day count days through local_days, so they agree on
 * where one day ends. The offset text is parsed and printed here too, and neither direction keeps
 * any state.
 */
#include "server/server_day.h"

#include <cstdio>
#include <cstdlib>

#include "core/civil_date.h"
#include "core/protocol.h"

namespace tilvana {

namespace {

// Division in C++ rounds toward zero, which would put the last moments of 1969 in day 0. Here -1
// ms over 86,400,000 has quotient 0, a remainder and differing signs, so it gives day -1.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

bool two_digits(std::string_view s, int& out) {
    if (s.size() != 2 || s[0] < '0' || s[0] > '9' || s[1] < '0' || s[1] > '9') return false;
    out = (s[0] - '0') * 10 + (s[1] - '0');
    return true;
}

// Whole days since 1970-01-01 at the offset.
std::int64_t local_days(std::int64_t unix_ms, int offset_minutes) {
    const std::int64_t local_ms = unix_ms + std::int64_t(offset_minutes) * 60'000;
    return floor_div(local_ms, 86'400'000);
}

std::int64_t as_integer(const CivilDate& d) { return std::int64_t(d.year) * 10000 + d.month * 100 + d.day; }

}  // namespace

std::optional<int> parse_day_offset(std::string_view text) {
    if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':') return std::nullopt;
    int hours = 0;
    int minutes = 0;
    if (!two_digits(text.substr(1, 2), hours) || !two_digits(text.substr(4, 2), minutes)) return std::nullopt;
    if (minutes >= 60) return std::nullopt;
    const int total = (text[0] == '-' ? -1 : 1) * (hours * 60 + minutes);
    if (total < MIN_DAY_OFFSET_MINUTES || total > MAX_DAY_OFFSET_MINUTES) return std::nullopt;
    return total;
}

std::string format_day_offset(int minutes) {
    char buf[16];
    // The sign comes from the whole value because -30 / 60 is 0 and would lose it: -30 prints as
    // "-00:30".
    std::snprintf(buf, sizeof buf, "%c%02d:%02d", minutes < 0 ? '-' : '+', std::abs(minutes) / 60,
                  std::abs(minutes) % 60);
    return buf;
}

std::int64_t server_day(std::int64_t unix_ms, int offset_minutes) {
    return as_integer(civil_from_days(local_days(unix_ms, offset_minutes)));
}

std::optional<std::int64_t> named_server_day(std::string_view day_key, std::int64_t unix_ms,
                                             int offset_minutes) {
    const std::optional<CivilDate> named = parse_day_key(day_key);
    if (!named) return std::nullopt;
    // Distance is taken in day numbers, since YYYYMMDD values jump at month ends: 20240301 -
    // 20240229 is 72 for neighbouring days.
    const std::int64_t distance = days_from_civil(*named) - local_days(unix_ms, offset_minutes);
    if (distance < -protocol::DAILY_DAY_TOLERANCE || distance > protocol::DAILY_DAY_TOLERANCE)
        return std::nullopt;
    return as_integer(*named);
}

}  // namespace tilvana
