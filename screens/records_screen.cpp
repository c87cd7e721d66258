/*
 * Builds a scrolling column of scores and achievements between a title and a back button. build()
 * sets the frame, row height, padding and list first, because add_heading, add_line and add_row
 * read those members and put their items into the list's content. A running y then goes down the
 * column: add_heading returns the next y, add_line moves it by reference, and after add_row the
 * caller adds the row height and gap.
 */
#include "screens/records_screen.h"

#include <algorithm>

#include "app/services.h"
#include "core/jalali.h"
#include "i18n/jalali_text.h"
#include "ui/kit.h"
#include "ui/sizing.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

// A score row ends in a Persian month name in both languages; without a mark of the language's
// own direction in front, an English row would take its direction from that name and read
// backwards.
QString in_reading_direction(const QString& text, const I18n& i18n) {
    return (reads_right_to_left(i18n) ? u"\u200F"_s : u"\u200E"_s) + text;
}

}  // namespace

RecordsScreen::RecordsScreen(Services& s) : Screen(s) {}

QString RecordsScreen::score_date(const QString& d, const I18n& i18n) {
    // 2025-03-21 gives three parts and becomes 1 Farvardin. Only the count is checked, so a part
    // that is no number reaches from_gregorian() as 0.
    const QStringList parts = d.split(u'-');
    if (parts.size() != 3) return d;
    return format_jalali(Jalali::from_gregorian(parts[0].toInt(), parts[1].toInt(), parts[2].toInt()),
                         i18n, false);
}

void RecordsScreen::start() { build(); }

void RecordsScreen::relayout() {
    clear();
    build();
}

qreal RecordsScreen::add_heading(qreal y, const QString& text) {
    UI& ui = services.ui;
    const qreal w = _list->size().width() - 2 * _pad;
    // The heading starts from 1.15 times the frame's text size, cut to a whole pixel (15 gives
    // 17), and is fitted to the padded width because it does not wrap.
    const int size = ui.fit_font_size(text, w, int(_frame.fs * 1.15));
    Label* label = ui.label(text, size, true, ui.theme().gold, _list->content());
    label->setObjectName(u"heading"_s);
    label->set_alignment(reading_side(services.i18n));
    label->set_size(QSizeF(w, _row_h));
    label->setPos(_pad, y);
    return y + _row_h;
}

Label* RecordsScreen::add_line(qreal& y, const QString& text, QColor color, bool bold) {
    UI& ui = services.ui;
    const qreal w = _list->size().width() - 2 * _pad;
    Label* label = ui.label(text, _frame.fs, bold, color, _list->content());
    label->set_alignment(reading_side(services.i18n));
    label->set_wrap(true);
    // The width has to be set before the height is known: a first size of height 1 lets the text
    // wrap at w, and text_size() then gives the wrapped height. One row is the least: with a
    // padding of 12 and a row of 44, a text 20 high gets 44 and one 60 high gets 67.2.
    label->set_size(QSizeF(w, 1));
    label->set_size(QSizeF(w, std::max(label->text_size().height() + _pad * 0.6, _row_h)));
    label->setPos(_pad, y);
    y += label->size().height();
    return label;
}

Panel* RecordsScreen::add_row(qreal y, const QString& text, QColor bg, QColor color, bool bold) {
    UI& ui = services.ui;
    const qreal w = _list->size().width();
    Panel* row = ui.panel(bg, 12, _list->content());
    row->set_size(QSizeF(w, _row_h));
    row->setPos(0, y);
    const qreal text_w = w - 2 * _pad;
    Label* label = ui.label(text, ui.fit_font_size(text, text_w, _frame.fs), bold, color, row);
    label->set_alignment(reading_side(services.i18n));
    label->set_size(QSizeF(text_w, _row_h));
    label->setPos(_pad, 0);
    return row;
}

void RecordsScreen::build() {
    // A piece this build leaves out must read as null, and the row vectors must not keep items of
    // the build before.
    _list = nullptr;
    _today_best = _empty = nullptr;
    _score_rows.clear();
    _ach_rows.clear();
    _back = nullptr;

    UI& ui = services.ui;
    const I18n& i18n = services.i18n;
    const Store& store = services.store;
    _frame = ScreenFrame(ui);
    _row_h = Sizing(ui.vp()).of_height(0.055, 40, 64);
    _pad = _frame.fs * 0.8;

    _frame.add_title(ui, u"🏆 "_s + i18n.t(u"records"), this);
    _back = _frame.add_back(ui, i18n, [this] { shell->show_screen(ScreenId::menu); }, this);

    const QRectF column = _frame.free_rect();
    _list = ui.scroll_list(column.size(), this);
    _list->setObjectName(u"records"_s);
    _list->setPos(column.topLeft());

    const qreal row_gap = std::max<qreal>(4, _row_h * 0.12);
    qreal y = add_heading(0, i18n.t(u"top_scores"));

    const auto today = store.daily_best.constFind(services.devices.clock.today_key());
    if (today != store.daily_best.constEnd()) {
        _today_best = add_line(y, u"🗓 "_s + i18n.t(u"daily_best_today", {i18n.digits(*today)}),
                               Qt::white, true);
        y += row_gap;
    }

    if (store.top_scores.isEmpty()) {
        _empty = add_line(y, i18n.t(u"empty_scores"), ui.theme().muted, false);
        y += row_gap;
    } else {
        // Rows keep the order of the store. Nothing is sorted here, so the place number and the
        // bold first row rely on the best score coming first.
        for (int i = 0; i < store.top_scores.size(); ++i) {
            const ScoreRecord& r = store.top_scores[i];
            const QString text =
                I18n::fill(u"%s.  %s        %s"_s,
                           {i18n.digits(i + 1), i18n.digits(r.score), score_date(r.date, i18n)});
            Panel* row = add_row(y, in_reading_direction(text, i18n), ui.panel_color(), Qt::white, i == 0);
            row->setObjectName(u"score_row"_s);
            _score_rows.push_back(row);
            y += _row_h + row_gap;
        }
    }

    y += _row_h;  // the empty line between the two lists
    y = add_heading(y, i18n.t(u"achievements"));
    for (const Achievement which : ACHIEVEMENTS) {
        const bool unlocked = store.has_ach(which);
        const QString text = I18n::fill(u"%s  %s"_s, {unlocked ? u"✅"_s : u"🔒"_s, i18n.t(achievement_key(which))});
        Panel* row = unlocked ? add_row(y, text, ui.panel_color(), Qt::white, true)
                              : add_row(y, text, QColor(LOCKED_BG), ui.theme().muted, false);
        row->setObjectName(unlocked ? u"ach_unlocked"_s : u"ach_locked"_s);
        _ach_rows.push_back(row);
        y += _row_h + row_gap;
    }
    // The last row added a gap with nothing below it, so it is taken off: a row ending at 650 with
    // a gap of 6 leaves y at 656 and a content height of 650.
    _list->set_content_height(std::max<qreal>(y - row_gap, 0));
}

}  // namespace tilvana
