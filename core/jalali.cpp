#include "core/jalali.h"

#include <algorithm>

namespace tilvana {

const std::array<std::string_view, 12> Jalali::MONTHS = {
    "فروردین", "اردیبهشت", "خرداد", "تیر",  "مرداد", "شهریور",
    "مهر",     "آبان",     "آذر",   "دی",   "بهمن",  "اسفند",
};

namespace {
// Days of a common Gregorian year before the first of each month.
constexpr std::array<std::int64_t, 12> G_DAYS = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};
}  // namespace

// The arithmetic 33-year cycle conversion. Every division truncates toward zero, as C++'s
// integer division does; from the Gregorian year 622 on all operands are non-negative.
JalaliDate Jalali::from_gregorian(int gy_in, int gm, int gd) {
    std::int64_t gy = gy_in;
    std::int64_t jy;
    if (gy > 1600) {
        jy = 979;
        gy -= 1600;
    } else {
        jy = 0;
        gy -= 621;
    }
    // Dates outside the calendar are not passed by the game; clamp the month so the table
    // lookup stays inside it whatever comes in.
    const int month_index = std::clamp(gm, 1, 12) - 1;
    const std::int64_t gy2 = gm > 2 ? gy + 1 : gy;
    std::int64_t days = 365 * gy + (gy2 + 3) / 4 - (gy2 + 99) / 100 + (gy2 + 399) / 400 - 80 + gd +
                        G_DAYS[static_cast<std::size_t>(month_index)];
    jy += 33 * (days / 12053);
    days %= 12053;
    jy += 4 * (days / 1461);
    days %= 1461;
    if (days > 365) {
        jy += (days - 1) / 365;
        days = (days - 1) % 365;
    }
    std::int64_t jm, jd;
    if (days < 186) {
        jm = 1 + days / 31;
        jd = 1 + days % 31;
    } else {
        jm = 7 + (days - 186) / 30;
        jd = 1 + (days - 186) % 30;
    }
    return {static_cast<int>(jy), static_cast<int>(jm), static_cast<int>(jd)};
}

std::string decimal_digits(std::int64_t n, bool persian) {
    const std::string ascii = std::to_string(n);
    if (!persian) return ascii;
    std::string out;
    out.reserve(ascii.size() * 2);
    for (char c : ascii) {
        if (c >= '0' && c <= '9') {
            // U+06F0 + d in UTF-8: 0xDB 0xB0+d
            out += static_cast<char>(0xDB);
            out += static_cast<char>(0xB0 + (c - '0'));
        } else {
            out += c;
        }
    }
    return out;
}

std::string Jalali::format(const JalaliDate& date, bool with_year, bool persian_digits) {
    std::string out = decimal_digits(date.day, persian_digits);
    out += ' ';
    if (date.month >= 1 && date.month <= 12) out += MONTHS[static_cast<std::size_t>(date.month - 1)];
    if (with_year) {
        out += ' ';
        out += decimal_digits(date.year, persian_digits);
    }
    return out;
}

std::int64_t Jalali::day_number(const CivilDate& date) {
    const std::int64_t noon = days_from_civil(date) * 86400 + 12 * 3600;
    return noon / 86400;  // truncates toward zero, like the cut of the real quotient
}

std::string_view Jalali::occasion(const JalaliDate& date) {
    if (date.month == 1 && date.day <= 3) return "nowruz";
    if (date.month == 9 && date.day == 30) return "yalda";
    return "";
}

}  // namespace tilvana
