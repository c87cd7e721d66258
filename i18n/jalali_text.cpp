/*
 * Turns the clock's date into a Jalali date and hands it on as Qt text, with format_today and
 * occasion_today both starting from jalali_today.
 */
#include "i18n/jalali_text.h"

namespace tilvana {

JalaliDate jalali_today(const Clock& clock) { return Jalali::from_gregorian(clock.today()); }

QString format_jalali(const JalaliDate& date, const I18n& i18n, bool with_year) {
    // Only the exact locale "fa" passes true here; every other value takes the false branch.
    return QString::fromStdString(Jalali::format(date, with_year, i18n.locale == QLatin1String("fa")));
}

QString format_today(const Clock& clock, const I18n& i18n, bool with_year) {
    return format_jalali(jalali_today(clock), i18n, with_year);
}

QString occasion_today(const Clock& clock) {
    const std::string_view o = Jalali::occasion(jalali_today(clock));
    // The length goes along because a string_view need not end in a null character; an empty view
    // gives an empty string.
    return QString::fromLatin1(o.data(), qsizetype(o.size()));
}

}  // namespace tilvana
