/*
 * Builds the shop's widgets from the store, the economy and the current layout, and turns button
 * presses into purchases or selections. build() lays out the fixed parts and then fills the
 * scrolling list through add_row(), which places each card below the last by advancing a shared y;
 * looks also get a swatch from add_swatch(). Presses end in press_item() or press_look(), which
 * change the data first and then call rebuild(), so widgets are not patched in place. build() does
 * not remove old widgets itself: callers other than start() must clear the screen first. The open
 * tab, the pending question and the back target are fields, so they carry over from one build to
 * the next.
 */
#include "screens/shop_screen.h"

#include <QPainter>

#include <algorithm>

#include "app/services.h"
#include "screens/fal_screen.h"
#include "screens/screen_frame.h"
#include "screens/screen_toast.h"
#include "ui/accessible.h"
#include "ui/kit.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

// What a look looks like, in its row: a theme as four of its tiles on its background, a frame
// as a little poem card in its outlines.
class LookSwatch : public Widget {
public:
    // The outline decides what paint() draws besides the background: an invalid colour means no
    // card outlines, and an empty tile list means no tiles. The parent item owns the swatch and
    // deletes it with the card.
    LookSwatch(QSizeF size, QColor base, QList<QColor> tiles, QColor outline, QGraphicsItem* parent)
        : Widget(parent), _base(base), _tiles(std::move(tiles)), _outline(outline) {
        set_size(size);
        // The swatch is decoration only: accepting no buttons lets a press on it go on to the
        // items beneath.
        setAcceptedMouseButtons(Qt::NoButton);
        setAcceptHoverEvents(false);
    }

    const QList<QColor>& tiles() const { return _tiles; }
    QColor outline() const { return _outline; }

    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF r = box();
        const qreal radius = r.width() * 0.2;
        p->setPen(Qt::NoPen);
        p->setBrush(_base);
        p->drawRoundedRect(r, radius, radius);
        if (_outline.isValid()) {
            p->setBrush(Qt::NoBrush);
            QColor firm = _outline;
            firm.setAlphaF(0.9);
            // The stroke is centred on its path, so the path is drawn 2 pixels in. For a 36-pixel
            // swatch the pen is 2.52 wide and reaches to 0.74 from the edge, inside the box.
            p->setPen(QPen(firm, std::max<qreal>(2, r.width() * 0.07)));
            p->drawRoundedRect(r.adjusted(2, 2, -2, -2), radius - 2, radius - 2);
            QColor faint = _outline;
            faint.setAlphaF(0.5);
            const qreal inset = r.width() * 0.2;
            p->setPen(QPen(faint, 1.5));
            p->drawRoundedRect(r.adjusted(inset, inset, -inset, -inset), radius * 0.5, radius * 0.5);
        }
        // Two by two, a small gap between.
        const qreal gap = r.width() * 0.08, side = (r.width() - 3 * gap) / 2;
        // Index 0 and 1 fill the top row, 2 and 3 the bottom one, and further colours are ignored.
        // At a width of 36 the gap is 2.88 and a tile 13.68, so three gaps and two tiles add up to
        // exactly 36.
        for (qsizetype i = 0; i < std::min<qsizetype>(_tiles.size(), 4); ++i) {
            const QRectF tile(gap + (i % 2) * (side + gap), gap + (i / 2) * (side + gap), side, side);
            p->setPen(Qt::NoPen);
            p->setBrush(_tiles[i]);
            p->drawRoundedRect(tile, side * 0.2, side * 0.2);
        }
    }

private:
    QColor _base;
    QList<QColor> _tiles;
    QColor _outline;
};

}  // namespace

ShopScreen::ShopScreen(Services& s) : Screen(s) {}

// Opened from the fal screen (a key wanted, none held), the shop leads back there; otherwise to
// the menu.
ScreenId ShopScreen::back_to() const {
    // Without a shell there is no previous screen to ask about, so the answer is the menu.
    return shell && shell->previous_name == ScreenId::fal ? ScreenId::fal : ScreenId::menu;
}

// Takes over the back press only for the fal screen; false leaves the press to the caller. The
// target was fixed in start(), so this agrees with the on-screen back button.
bool ShopScreen::on_back() {
    if (_back_to != ScreenId::fal) return false;
    shell->show_screen(ScreenId::fal);
    return true;
}

// Must run once per screen: a second call would connect the lambda again and rebuild twice for
// each inventory change. Passing this as the context ends the connection when the screen is
// destroyed.
void ShopScreen::start() {
    _back_to = back_to();
    connect(&services.economy, &Economy::inventory_changed, this, [this] { rebuild(); });
    build();
}

// Leaves _confirming alone, so a look that was asking for its second tap still asks after a size
// change. The scroll offset is not carried over, unlike in rebuild().
void ShopScreen::relayout() {
    clear_keeping_toasts(*this);
    build();
}

// The offset has to be read before clearing, which removes the list, and restored after build(),
// once the new list has its content height. Otherwise each purchase would throw the player back to
// the top.
void ShopScreen::rebuild() {
    const qreal offset = _list ? _list->offset() : 0;
    clear_keeping_toasts(*this);
    build();
    _list->scroll_to(offset);
}

// The pointer leads into _rows, which the next build clears and refills, so it must not be kept
// across a rebuild. Null means the open tab has no such row.
const ShopScreen::Row* ShopScreen::row(ShopKind kind, const QString& id) const {
    for (const Row& r : _rows)
        if (r.kind == kind && r.id == id) return &r;
    return nullptr;
}

// Drops a pending question, so returning to the looks tab shows the price again and a purchase
// needs two fresh taps. The new list is not scrolled, since an offset from the other tab would
// mean nothing here.
void ShopScreen::open_tab(Tab tab) {
    _tab = tab;
    _confirming.reset();
    services.sfx.play(Sound::ui);
    clear_keeping_toasts(*this);
    build();
}

void ShopScreen::build() {
    // The earlier widgets are gone by now, so the pointers to them are reset before anything new
    // is made. _hint is filled on the items tab only and stays null on the other. _toast is left
    // out because toasts survive the clearing.
    _rows.clear();
    _balance = _hint = nullptr;
    _tab_items = _tab_looks = nullptr;
    _list = nullptr;
    _back = nullptr;

    UI& ui = services.ui;
    const Theme& colours = ui.theme();
    const I18n& i18n = services.i18n;
    const Store& store = services.store;
    Economy& economy = services.economy;
    const ScreenFrame frame(ui);
    // add_row() sizes everything from this field, so it must be set before the first row is added.
    _fs = frame.fs;
    const int fs = _fs;

    ui.animate_bg(this, 4);

    const QRectF title_box = frame.title_rect();
    Title* title = ui.title(u"shop"_s, i18n.t(u"shop"), ui.fit_font_size(i18n.t(u"shop"), frame.cw - frame.tf * 1.6, frame.tf),
                            title_box.size(), Qt::white, this);
    title->label()->setObjectName(u"title"_s);
    title->setPos(title_box.topLeft());
    if (title->icon()) title->icon()->setObjectName(u"title_icon"_s);

    qreal y = title_box.bottom();
    const QString coins = i18n.digits(store.coins);
    const qreal balance_h = fs * 2 * ui.text_scale();
    Title* balance = ui.title(u"coin"_s, coins, int(fs * 1.25), QSizeF(frame.cw, balance_h),
                              colours.gold, this);
    balance->setPos(frame.x0, y);
    _balance = balance->label();
    _balance->setObjectName(u"balance"_s);
    _balance->set_direction(Qt::LeftToRight);
    y += balance_h + frame.gap * 0.5;

    const qreal tab_gap = 10;
    const qreal tab_w = (frame.cw - tab_gap) / 2;
    const qreal tab_h = std::max(fs * 2.4, 40.0);
    auto tab_button = [&](Tab tab, const QString& key, qreal x) {
        const QString text = i18n.t(key);
        Button* b = ui.button(text, ui.fit_font_size(text, tab_w - 2 * Button::MARGIN_X - 2, fs),
                              [this, tab] { open_tab(tab); }, QSizeF(tab_w, tab_h),
                              _tab == tab ? colours.accent : colours.button, this);
        b->setObjectName(key);
        b->setPos(x, y);
        return b;
    };
    // Side by side in the language's reading order.
    const bool rtl = reads_right_to_left(i18n);
    // With a column 400 wide each tab is 195, and the second starts 205 from the left edge. In a
    // right-to-left language the items tab takes that right-hand place.
    _tab_items = tab_button(Tab::ITEMS, u"tab_items"_s, rtl ? frame.x0 + tab_w + tab_gap : frame.x0);
    _tab_looks = tab_button(Tab::LOOKS, u"tab_themes"_s, rtl ? frame.x0 : frame.x0 + tab_w + tab_gap);
    y += tab_h + frame.gap;

    _back = frame.add_back(ui, i18n, [this] { shell->show_screen(_back_to); }, this);
    // The list gets what is left between the tabs and the back button, and at least 1 pixel, so a
    // very low window cannot give it a zero or negative height.
    const qreal list_h = std::max<qreal>(frame.back_rect().top() - frame.gap - y, 1);
    _list = ui.scroll_list(QSizeF(frame.cw, list_h), this);
    _list->setObjectName(u"rows"_s);
    _list->setPos(frame.x0, y);

    const QString buy = i18n.t(u"buy");
    qreal ry = 0;
    if (_tab == Tab::ITEMS) {
        for (const ShopItem& item : catalogue::ITEMS) {
            // The key is offered only while the economy finds it useful, so this tab can have
            // fewer rows than the catalogue has items.
            if (item.item == Item::key && !economy.key_is_useful()) continue;
            const qint64 held = economy.count(item.item);
            const bool affordable = economy.can_afford(item.cost);
            add_row(ry, {ShopKind::item, item.id.toString()}, i18n.t(item.icon_key), i18n.t(item.name_key),
                    i18n.t(item.desc_key),
                    held > 0 ? i18n.t(u"owned", {i18n.digits(held)}) : QString(),
                    buy + u' ' + i18n.digits(item.cost), true,
                    affordable ? colours.buy : colours.button, affordable,
                    [this, which = item.item] { press_item(which); });
        }
        const QString text = i18n.t(u"items_hint");
        _hint = ui.label(text, fs - 1, false, colours.muted, _list->content());
        _hint->setObjectName(u"items_hint"_s);
        _hint->set_wrap(true);
        // The width is set first with a dummy height, so that the wrapped text can be measured at
        // that width; the second call then gives the label its real height.
        _hint->set_size(QSizeF(frame.cw, 1));
        _hint->set_size(QSizeF(frame.cw, _hint->text_size().height() + fs * 0.6));
        _hint->setPos(0, ry);
        ry += _hint->size().height();
    } else {
        // The order of the cases matters: active comes before owned, and both come before the
        // question, so a look already held never shows a price. Only the two unowned cases show a
        // coin and depend on the balance.
        auto looks_row = [&](ShopKind kind, const QString& id, const QString& icon,
                             const QString& name, const QString& desc, qint64 price) {
            auto press = [this, kind, id] { press_look(kind, id); };
            if (store.look_is_active(kind, id)) {
                add_row(ry, {kind, id}, icon, name, desc, {}, i18n.t(u"active"), false,
                        colours.confirm, true, std::move(press));
            } else if (store.owns_look(kind, id)) {
                add_row(ry, {kind, id}, icon, name, desc, {}, i18n.t(u"select"), false,
                        colours.accent, true, std::move(press));
            } else if (_confirming && _confirming->kind == kind && _confirming->id == id) {
                // The second tap spends the coins; the first only asked.
                add_row(ry, {kind, id}, icon, name, desc, {},
                        i18n.t(u"buy_sure", {i18n.digits(price)}), true, colours.confirm,
                        economy.can_afford(price), std::move(press));
            } else {
                add_row(ry, {kind, id}, icon, name, desc, {}, buy + u' ' + i18n.digits(price), true,
                        colours.buy, economy.can_afford(price), std::move(press));
            }
            // add_row() has just appended this look's row, with the card and icon_box that the
            // swatch needs, so back() is the right one.
            add_swatch(_rows.back(), kind, id);
        };
        // The swatch takes the icon's place in the row.
        for (const ColourTheme& t : catalogue::THEMES)
            looks_row(ShopKind::theme, t.id.toString(), u"swatch"_s, i18n.t(t.name_key),
                      i18n.t(catalogue::THEME_DESC_KEY), t.cost);
        for (const CardFrame& f : catalogue::FRAMES)
            looks_row(ShopKind::frame, f.id.toString(), u"swatch"_s, i18n.t(f.name_key),
                      i18n.t(catalogue::FRAME_DESC_KEY), f.cost);
        // Each row leaves a gap after itself. On the items tab it separates the last row from the
        // hint; here nothing follows, so it is taken off again.
        ry -= frame.gap;
    }
    _list->set_content_height(std::max<qreal>(ry, 0));
}

// Takes the row by value holding just its kind and id, fills in the widgets and stores the
// finished copy. y comes in as the card's top and goes out as the top of the next one.
void ShopScreen::add_row(qreal& y, Row row, const QString& icon, const QString& name,
                         const QString& desc, const QString& owned, const QString& button_text,
                         bool coin, QColor button_bg, bool enabled, std::function<void()> press) {
    UI& ui = services.ui;
    const I18n& i18n = services.i18n;
    const int fs = _fs;
    const qreal cw = _list->size().width();
    const qreal pad = fs * 0.7;
    const bool swatch = icon == u"swatch"_s;
    // An icon the kit does not have gets no space at all: the side becomes 0 and the words take
    // over its width and padding.
    const qreal icon_side = swatch ? fs * 2.4 : ui.has_icon(icon) ? fs * 2 : 0;
    const qreal bw = std::clamp<qreal>(cw * 0.34, 112, 180);
    const qreal bh = std::max(fs * 2.4, 40.0);
    // With cw 400, fs 15 and a swatch, pad is 10.5, the button 136 and the swatch 36, which leaves
    // 186 for the words. Left to right they run from 57 to 243 and the button starts at 253.5, one
    // pad further on.
    const qreal text_w = cw - 2 * pad - bw - pad - (icon_side > 0 ? icon_side + pad : 0);
    const bool rtl = reads_right_to_left(i18n);
    const Qt::Alignment side = reading_side(i18n, Qt::AlignTop);

    row.card = ui.panel(ui.panel_color(), 16, _list->content());
    row.card->setObjectName(kind_name(row.kind) + u"_row"_s);
    row.card->setPos(0, y);

    // The words: in Persian from the right edge (after the icon), in English from the left.
    const qreal text_x = rtl ? cw - pad - (icon_side > 0 ? icon_side + pad : 0) - text_w
                             : pad + (icon_side > 0 ? icon_side + pad : 0);
    qreal ty = pad;
    // Adds one line at ty and moves ty down past it. Wrapping lines keep their size and grow in
    // height; the others shrink to fit, and are cut short if even that is too wide.
    auto line = [&](const QString& text, int size, bool bold, QColor color, bool wrap) {
        Label* l = ui.label(text, wrap ? size : ui.fit_font_size(text, text_w, size), bold, color, row.card);
        l->set_alignment(side);
        l->set_wrap(wrap);
        l->set_size(QSizeF(text_w, 1));
        l->set_size(QSizeF(text_w, l->text_size().height() + 2));
        if (!wrap) ui.elide_to_fit(l, text_w, text);
        l->setPos(text_x, ty);
        ty += l->size().height() + fs * 0.15;
        return l;
    };
    row.name = line(name, fs + 1, true, Qt::white, false);
    row.name->setObjectName(u"name"_s);
    line(desc, fs - 2, false, ui.theme().muted, true)->setObjectName(u"desc"_s);
    if (!owned.isEmpty()) {
        row.owned = line(owned, fs - 2, true, ui.theme().gold, false);
        row.owned->setObjectName(u"owned"_s);
    }
    // The tallest of words, button and icon sets the height. The last line's spacing is taken back
    // before the bottom padding is added. At fs 15 the button alone asks for 40 + 21 = 61.
    const qreal h = std::max({ty - fs * 0.15 + pad, bh + 2 * pad, icon_side + 2 * pad});
    row.card->set_size(QSizeF(cw, h));

    row.icon_box = QRectF(rtl ? cw - pad - icon_side : pad, (h - icon_side) / 2, icon_side, icon_side);
    if (icon_side > 0 && !swatch) {
        Icon* glyph = ui.icon(icon, icon_side, ui.accent(), row.card);
        glyph->setPos(rtl ? cw - pad - icon_side : pad, (h - icon_side) / 2);
    }
    row.button = ui.icon_button(coin ? u"coin"_s : QString(), button_text, std::move(press),
                                QSizeF(bw, bh), button_bg, ui.theme().gold, row.card);
    row.button->setObjectName(u"buy"_s);
    row.button->setPos(rtl ? pad : cw - pad - bw, (h - bh) / 2);
    row.button->set_enabled(enabled);
    // A screen reader reads the row as one item, its button inside it.
    a11y::describe(row.card, QAccessible::ListItem, name, owned.isEmpty() ? desc : desc + u' ' + owned);

    y += h + ScreenFrame(ui).gap;
    _rows.push_back(row);
}

void ShopScreen::add_swatch(Row& row, ShopKind kind, const QString& id) {
    // A default QColor is invalid, and for a theme outline stays so, which is how LookSwatch knows
    // to draw no card outlines. A frame in turn leaves tiles empty.
    QColor base, outline;
    QList<QColor> tiles;
    if (kind == ShopKind::theme) {
        // An id without an entry here is drawn with the classic theme's colours.
        const Theme& look = UI::THEMES().value(id, UI::THEMES().value(u"classic"_s));
        base = look.bg;
        for (const qint64 value : {2, 4, 8, 16}) tiles << look.tiles.value(value);
    } else {
        const std::optional<CardFrame> frame = catalogue::frame(id);
        base = QColor(FalScreen::POEM_BG);
        outline = QColor::fromRgb(frame ? frame->color : UI::GOLD);
    }
    auto* swatch = new LookSwatch(row.icon_box.size(), base, tiles, outline, row.card);
    swatch->setObjectName(u"swatch"_s);
    swatch->setPos(row.icon_box.topLeft());
    row.swatch = swatch;
}

// A refused purchase changes nothing, so only the toast appears. After a successful one the
// rebuild refreshes the balance, the held count and which buttons can still be afforded.
void ShopScreen::press_item(Item which) {
    const Theme& colours = services.ui.theme();
    if (!services.economy.buy_item(which)) {
        show_toast(services.i18n.t(u"not_enough"), colours.bad_news);
        return;
    }
    services.sfx.play(Sound::coin);
    rebuild();
    show_toast(services.i18n.t(u"bought"), colours.gold);
}

void ShopScreen::press_look(ShopKind kind, const QString& id) {
    Store& store = services.store;
    if (store.look_is_active(kind, id)) return;
    const bool owned = store.owns_look(kind, id);
    // The question belongs to one look at a time: tapping another unowned look moves it there, and
    // the first shows its price again. Only kind and id are compared, so the stored Row needs no
    // widgets.
    if (!owned && !(_confirming && _confirming->kind == kind && _confirming->id == id)) {
        // Coins are spent on a look only on a second tap: the first turns its button into the
        // question.
        _confirming = Row{kind, id};
        services.sfx.play(Sound::ui);
        rebuild();
        return;
    }
    // Cleared before the outcome is known, so a refused purchase also puts the button back to its
    // price in the rebuild that follows.
    _confirming.reset();
    // Selecting is tried first and costs nothing; only when the store declines does the press go
    // on to buying. Themes are bought through the store, frames through the economy.
    if (store.select_look(kind, id)) {
        services.sfx.play(Sound::ui);
    } else if (kind == ShopKind::theme ? store.buy_theme(id) : services.economy.buy_frame(id)) {
        services.sfx.play(Sound::coin);
    } else {
        show_toast(services.i18n.t(u"not_enough"), services.ui.theme().bad_news);
        rebuild();
        return;
    }
    // A frame is not part of the theme: the shell's background stays as it is.
    if (kind == ShopKind::theme) shell->refresh_theme();
    rebuild();
}

void ShopScreen::show_toast(const QString& text, QColor color) {
    UI& ui = services.ui;
    const ScreenFrame frame(ui);
    Toast::Look look;
    look.text = text;
    look.font_size = frame.fs + 2;
    look.color = color;
    look.box = QSizeF(frame.cw, (frame.fs + 2) * 2);
    look.stay_ms = TOAST_MS;
    // _toast is a QPointer, so it turns null by itself once the toast is deleted and never dangles
    // between two messages.
    replace_toast(_toast, ui, look, toast_above_back(frame, look.box), this);
}

}  // namespace tilvana
