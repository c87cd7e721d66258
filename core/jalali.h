#pragma once
// The Jalali (Persian solar) calendar: conversion from Gregorian dates, the player-facing form
// of a date, the two occasions the fal card greets, and the day count that picks the daily fal.
// The game stores Gregorian dates; only what the player reads is Jalali.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/civil_date.h"

namespace tilvana {

struct JalaliDate {
    int year = 0;
    int month = 1;  // 1..12
    int day = 1;    // 1..31

    friend constexpr bool operator==(const JalaliDate&, const JalaliDate&) = default;
};

struct Jalali {
    // Month names in calendar order; Persian in both interface languages.
    static const std::array<std::string_view, 12> MONTHS;

    static JalaliDate from_gregorian(int gy, int gm, int gd);
    static JalaliDate from_gregorian(const CivilDate& d) { return from_gregorian(d.year, d.month, d.day); }

    // "<day> <month name>[ <year>]", digits Persian when asked (UTF-8).
    static std::string format(const JalaliDate& date, bool with_year, bool persian_digits);

    // Whole days from 1970-01-01 to the date's noon, counted in universal time and cut toward
    // zero: the day count for every date from 1970 on, and one more than the floor before it.
    static std::int64_t day_number(const CivilDate& date);

    // "nowruz" for the first three days of the year, "yalda" for the last day of the ninth
    // month, "" otherwise: text keys of the greeting.
    static std::string_view occasion(const JalaliDate& date);
};

// Decimal digits of n, "-" before a negative number, ASCII or Persian (U+06F0..U+06F9), UTF-8.
std::string decimal_digits(std::int64_t n, bool persian);

}  // namespace tilvana
