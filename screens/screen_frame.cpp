/*
 * Works out the shared title, column and back button geometry from the window size, and places the
 * two widgets by it. The constructor fills the plain measures; title_rect(), back_rect() and
 * free_rect() derive their rectangles from them on each call, and add_title() and add_back() use
 * those same rectangles.
 */
#include "screens/screen_frame.h"

#include <algorithm>

#include "i18n/i18n.h"
#include "ui/kit.h"
#include "ui/sizing.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

}  // namespace

bool reads_right_to_left(const I18n& i18n) { return i18n.locale == "fa"_L1; }

Qt::Alignment reading_side(const I18n& i18n, Qt::Alignment vertical) {
    // AlignAbsolute keeps Qt from swapping left and right under a right-to-left layout.
    return (reads_right_to_left(i18n) ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignAbsolute | vertical;
}

ScreenFrame::ScreenFrame(const UI& ui) : ScreenFrame(ui.vp(), ui.text_scale()) {}

ScreenFrame::ScreenFrame(QSizeF window, qreal text_scale) : W(window.width()), H(window.height()) {
    const Sizing size(window);
    fs = size.text();
    // At least 8 pixels stay free on each side: a window 320 wide has a column of at most 304.
    cw = std::min(size.column(), W - 16);
    x0 = (W - cw) / 2;
    gap = size.of_height(0.011, 6, 14);
    top = size.of_height(0.03, 16, 48);
    tf = size.font(0.03, 22, 40);
    title_h = tf * 1.6 * text_scale;
    back_h = size.of_height(0.07, 48, 80);
    back_w = size.of_width(0.5, 200, 320);
    bottom_margin = size.of_height(0.025, 14, 40);
}

QRectF ScreenFrame::title_rect() const { return {x0, top, cw, title_h}; }

QRectF ScreenFrame::back_rect() const {
    return {(W - back_w) / 2, H - bottom_margin - back_h, back_w, back_h};
}

QRectF ScreenFrame::free_rect(qreal space) const {
    const qreal y = top + title_h + space;
    // With the title ending at 60, a space of 8 and the back button at 700, the column starts at
    // 68 and is 624 high.
    return {x0, y, cw, std::max<qreal>(back_rect().y() - space - y, 1)};
}

Label* ScreenFrame::add_title(UI& ui, const QString& text, QGraphicsItem* parent) const {
    Label* title = ui.label(text, ui.fit_font_size(text, cw, tf), true, Qt::white, parent);
    title->setObjectName(u"title"_s);
    title->set_size(title_rect().size());
    title->setPos(title_rect().topLeft());
    return title;
}

Button* ScreenFrame::add_back(UI& ui, const I18n& i18n, std::function<void()> go,
                              QGraphicsItem* parent) const {
    const QString text = u"↩ "_s + i18n.t(u"back");
    const QRectF box = back_rect();
    // The text has to fit between the button's two side margins, with 2 pixels to spare.
    Button* back = ui.button(text, ui.fit_font_size(text, back_w - 2 * Button::MARGIN_X - 2, fs),
                             std::move(go), box.size(), ui.theme().button_quiet, parent);
    back->setObjectName(u"back"_s);
    back->setPos(box.topLeft());
    return back;
}

}  // namespace tilvana
