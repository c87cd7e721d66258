/*
 * Builds the shared texts as lists of lines joined with newlines, so an empty entry becomes a
 * blank line. Both builders close with store_line, which takes the store's name from StoreBrand;
 * their result goes nowhere until it is given to share_text. Share keeps only references, so the
 * objects passed to it must outlive it.
 */
#include "services/share.h"

#include <QStringList>

#include "i18n/jalali_text.h"

using namespace Qt::StringLiterals;

namespace tilvana {

QString StoreBrand::name_for_locale() const { return _i18n.locale == u"fa" ? FA : EN; }

Share::Share(const I18n& i18n, const Clock& clock, const StoreBrand& brand, Clipboard& clipboard,
             ShareSheet& share_sheet)
    : _i18n(i18n), _clock(clock), _brand(brand), _clipboard(clipboard), _share_sheet(share_sheet) {}

// 64 finds its own entry and 256 is capped to that of 128. The fallback gives a value below 128
// that TIER lacks a square too, so no cell drops out and shortens its row.
QString Share::square(qint64 value) {
    if (value >= 128) return TIER.value(128);
    return TIER.value(value, TIER.value(128));
}

QString Share::store_line() const {
    return _i18n.t(u"share_store_line", {_brand.name_for_locale()});
}

QString Share::fal_text(const Poem& poem) const {
    const QStringList lines = {
        u"🔮 فال "_s + (poem.poet.isEmpty() ? QString() : poem.poet + u' ') + u"من — "_s +
            format_today(_clock, _i18n, true),
        QString(),
        poem.verse,
        u"— "_s + poem.poet,
        QString(),
        u"تعبیر: "_s + poem.interp,
        QString(),
        u"فال امروزت را هم بگیر ✨ "_s + store_line(),
    };
    return lines.join(u'\n');
}

QString Share::daily_text(const Board::Grid& grid, qint64 score, qint64 streak) const {
    QStringList lines = {
        u"🗓 چالش روزانه Tilvana — "_s + format_today(_clock, _i18n, false),
        u"امتیاز من: "_s + _i18n.digits(score),
        QString(),
    };
    // The grid is indexed column first, with row 0 at the bottom, so counting down prints the
    // board upright.
    for (int row = Board::ROWS - 1; row >= 0; --row) {
        QString squares;
        for (int col = 0; col < Board::COLS; ++col) squares += square(grid[col][row]);
        lines.append(squares);
    }
    lines.append(QString());
    if (streak > 1) lines.append(u"🔥 "_s + _i18n.digits(streak) + u" روز پیاپی"_s);
    lines.append(u"چیدمان امروز برای همه یکی است — تو چند می\u200cگیری؟"_s);
    lines.append(store_line());
    return lines.join(u'\n');
}

bool Share::share_text(const QString& text) {
    if (!_clipboard.available()) {
        _offer_share_sheet(text);
        return false;
    }
    _clipboard.set_text(text);
    _offer_share_sheet(text);
    return _clipboard.text() == text;
}

void Share::_offer_share_sheet(const QString& text) {
    if (_share_sheet.available()) _share_sheet.share(text, CHOOSER_TITLE);
}

}  // namespace tilvana
