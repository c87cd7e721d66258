#pragma once
// Jalali dates as the player reads them: today's date from the device clock and dates written
// with the interface language's digits (the month names are Persian in both languages).

#include <QString>

#include "core/jalali.h"
#include "platform/clock.h"
#include "i18n/i18n.h"

namespace tilvana {

JalaliDate jalali_today(const Clock& clock);
QString format_jalali(const JalaliDate& date, const I18n& i18n, bool with_year = true);
QString format_today(const Clock& clock, const I18n& i18n, bool with_year = true);
// "nowruz", "yalda" or "" for today.
QString occasion_today(const Clock& clock);

}  // namespace tilvana
