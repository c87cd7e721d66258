#pragma once
// Which day a daily score counts for: the local date at a fixed offset from UTC, so every player
// shares one day boundary whatever their own time zone.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tilvana {

inline constexpr int DEFAULT_DAY_OFFSET_MINUTES = 3 * 60 + 30;  // Iran Standard Time
inline constexpr int MIN_DAY_OFFSET_MINUTES = -12 * 60;
inline constexpr int MAX_DAY_OFFSET_MINUTES = 14 * 60;

// "+HH:MM" or "-HH:MM" as minutes east of UTC; nullopt outside -12:00..+14:00 or when malformed.
std::optional<int> parse_day_offset(std::string_view text);
std::string format_day_offset(int minutes);

// The date at unix_ms, offset_minutes east of UTC, as the integer YYYYMMDD.
std::int64_t server_day(std::int64_t unix_ms, int offset_minutes);

// The day (YYYYMMDD) a daily score that names `day_key` counts for at unix_ms: the named day
// when it is the server's own day or at most protocol::DAILY_DAY_TOLERANCE days before or after
// it; nullopt when it is further away or `day_key` is not the day key of a real date.
std::optional<std::int64_t> named_server_day(std::string_view day_key, std::int64_t unix_ms,
                                             int offset_minutes);

}  // namespace tilvana
