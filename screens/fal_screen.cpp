#include "screens/fal_screen.h"

#include <QEasingCurve>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QTouchEvent>

#include <algorithm>

#include "app/services.h"
#include "core/jalali.h"
#include "i18n/jalali_text.h"
#include "screens/screen_frame.h"
#include "screens/screen_toast.h"
#include "ui/kit.h"
#include "ui/sizing.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

// The poem card's text sizes are steps from this one.
int card_text_size(const Sizing& size) { return size.font(0.023, 18, 29); }

QString first_line(const QString& verse) { return verse.section(u'\n', 0, 0); }

// Shortens a line too long for its row after its last whole word that fits, with an ellipsis;
// a single word too long even alone is cut as the kit cuts it.
void elide_at_word(UI& ui, Label* label, qreal room, const QString& text) {
    label->set_text(text);
    if (label->text_size().width() <= room + 0.5) return;
    QStringList words = text.split(u' ', Qt::SkipEmptyParts);
    while (words.size() > 1) {
        words.removeLast();
        label->set_text(words.join(u' ') + QChar(0x2026));
        if (label->text_size().width() <= room + 0.5) return;
    }
    ui.elide_to_fit(label, room, text);
}

// The layer under the poem card dims the screen this much and takes every press and touch.
constexpr qreal CARD_LAYER_OPACITY = 0.93;

// The card's double frame in the colour of the frame the player chose (gold for the first):
// a firm outline along the edge and a faint one inside it.
class GoldFrame : public Widget {
public:
    static constexpr qreal OUTER_WIDTH = 3, OUTER_OPACITY = 0.85, OUTER_RADIUS = 24;
    static constexpr qreal INNER_INSET = 8, INNER_WIDTH = 2, INNER_OPACITY = 0.4, INNER_RADIUS = 16;

    GoldFrame(QSizeF size, QColor colour, QGraphicsItem* parent) : Widget(parent), _colour(colour) {
        pass_input_through();
        setCacheMode(DeviceCoordinateCache);
        set_size(size);
    }

    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
        p->setRenderHint(QPainter::Antialiasing);
        p->setBrush(Qt::NoBrush);
        auto outline = [&](qreal inset, qreal width, qreal opacity, qreal radius) {
            QColor c = _colour;
            c.setAlphaF(opacity);
            p->setPen(QPen(c, width));
            // The pen straddles the path, so the path runs half a stroke inside the edge.
            const QRectF r = box().adjusted(inset + width / 2, inset + width / 2,
                                            -inset - width / 2, -inset - width / 2);
            p->drawRoundedRect(r, radius, radius);
        };
        outline(0, OUTER_WIDTH, OUTER_OPACITY, OUTER_RADIUS);
        outline(INNER_INSET, INNER_WIDTH, INNER_OPACITY, INNER_RADIUS);
    }

    QColor colour() const { return _colour; }

private:
    QColor _colour;
};

// Where the card's words are cut by the edge of their column: the card's colour fading in over
// the last lines, so that the cut reads as "more below" (or above).
class ScrollFade : public Widget {
public:
    ScrollFade(QSizeF size, QColor colour, bool at_bottom, QGraphicsItem* parent)
        : Widget(parent), _colour(colour), _at_bottom(at_bottom) {
        pass_input_through();
        set_size(size);
    }
    void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
        QLinearGradient g(0, 0, 0, size().height());
        QColor clear = _colour;
        clear.setAlphaF(0);
        g.setColorAt(_at_bottom ? 0 : 1, clear);
        g.setColorAt(_at_bottom ? 1 : 0, _colour);
        p->fillRect(box(), g);
    }

private:
    QColor _colour;
    bool _at_bottom;
};

// What the card's parts hang from; it scales and fades as one for the entrance.
class CardHolder : public Widget {
public:
    CardHolder(QSizeF size, QGraphicsItem* parent) : Widget(parent) {
        setFlag(ItemHasNoContents);
        set_size(size);
        setTransformOriginPoint(box().center());
    }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};

// A row of the treasury a player can open: the poem's first line and its poet on the row's
// colour, cut short at the row's edge.
Button* poem_row(UI& ui, const I18n& i18n, const Poem& poem, QSizeF size, int fs,
                 std::function<void()> open, QGraphicsItem* parent) {
    const QString text = u"📜 "_s + first_line(poem.verse) + u" — "_s + poem.poet;
    Button* row = ui.button(text, fs, std::move(open), size, QColor(FalScreen::CARD_BG), parent);
    row->label()->set_alignment(reading_side(i18n));
    ui.elide_to_fit(row->label(), row->label()->size().width(), text);
    return row;
}

}  // namespace

FalScreen::FalScreen(Services& s) : Screen(s) {}

void FalScreen::start() { build(); }

void FalScreen::relayout() { rebuild(); }

bool FalScreen::on_back() {
    if (!_layer) return false;
    close_card();
    return true;
}

void FalScreen::rebuild() {
    clear();
    build();
}

Poem FalScreen::today_poem() const {
    const QString today = services.devices.clock.today_key();
    if (services.store.fal_last_date != today) return {};
    return services.fal.by_id.value(services.fal.daily_id(today));
}

void FalScreen::build() {
    _today_button = nullptr;
    _today_heading = _today_text = _ledger = _heading = nullptr;
    _list = nullptr;
    _rows.clear();
    _key = _back = nullptr;
    forget_card();

    UI& ui = services.ui;
    const I18n& i18n = services.i18n;
    const Store& store = services.store;
    Fal& fal = services.fal;

    ScreenFrame frame(ui);
    const Sizing size(ui.vp());
    const qreal W = frame.W;
    const int fs = frame.fs;
    frame.tf = size.font(0.038, 28, 50);
    frame.title_h = frame.tf * 1.6 * ui.text_scale();
    const qreal bh = size.button_height();
    frame.back_h = bh;

    ui.animate_bg(this, 4);
    frame.add_title(ui, u"🔮 "_s + i18n.t(u"fal"), this);

    // Today's card.
    const qreal card_w = std::min(size.of_width(0.88, 300, 540), W - 16);
    const qreal card_h = fs * 6.4;
    const qreal card_x = (W - card_w) / 2;
    qreal y = frame.top + frame.title_h + frame.gap;
    Panel* today = ui.panel(QColor(CARD_BG), 20, this);
    today->setObjectName(u"today_card"_s);
    today->set_size(QSizeF(card_w, card_h));
    today->setPos(card_x, y);

    const qreal pad = fs * 0.8;
    const qreal inner_w = card_w - 2 * pad;
    const qreal button_h = fs * 2.2;
    const qreal button_w = std::min(inner_w, std::max(card_w * 0.6, 200.0));
    const Poem poem = today_poem();
    // Text lines at their natural height, the button at the bottom, the room left shared out
    // evenly above, between and below them.
    auto line = [&](const QString& text, int size, bool bold, QColor color) {
        Label* l = ui.label(text, size, bold, color, today);
        l->set_size(QSizeF(inner_w, l->text_size().height()));
        return l;
    };
    if (!poem.is_empty()) {
        const QString heading = u"✨ "_s + i18n.t(u"fal_title");
        _today_heading = line(heading, ui.fit_font_size(heading, inner_w, fs), true, ui.theme().gold);
        _today_heading->setObjectName(u"today_heading"_s);
        _today_text = line(first_line(poem.verse) + u" …"_s, fs - 1, false, Qt::white);
        ui.elide_to_fit(_today_text, inner_w, first_line(poem.verse), u" …"_s);
        const qreal gap = std::max<qreal>(
            (card_h - _today_heading->size().height() - _today_text->size().height() - button_h) / 4, 0);
        _today_heading->setPos(pad, gap);
        _today_text->setPos(pad, gap * 2 + _today_heading->size().height());
        const QString label = i18n.t(u"fal_open");
        _today_button = ui.button(label, ui.fit_font_size(label, button_w - 2 * Button::MARGIN_X, fs),
                                  [this] { open_today(); }, QSizeF(button_w, button_h),
                                  ui.theme().buy, today);
        _today_button->setPos((card_w - button_w) / 2, card_h - gap - button_h);
    } else {
        const qreal gap = fs * 0.35;
        const QString text = i18n.t(u"fal_locked");
        _today_text = ui.label(text, fs, false, ui.theme().muted, today);
        _today_text->set_wrap(true);
        _today_text->set_size(QSizeF(inner_w, card_h - button_h - 3 * gap));
        _today_text->setPos(pad, gap);
        for (int size = fs; size > UI::MIN_FONT_SIZE && !_today_text->text_fits(); --size)
            _today_text->set_font(ui.font(size - 1, false));
        const QString label = u"🗓 "_s + i18n.t(u"daily_short");
        _today_button = ui.button(
            label, ui.fit_font_size(label, button_w - 2 * Button::MARGIN_X, fs),
            [this] { shell->show_screen(ScreenId::game, GameArgs::daily_game()); },
            QSizeF(button_w, button_h), ui.theme().buy, today);
        _today_button->setPos((card_w - button_w) / 2, card_h - gap - button_h);
    }
    _today_text->setObjectName(u"today_text"_s);
    _today_button->setObjectName(u"today_button"_s);
    y += card_h + frame.gap * 0.6;

    if (!store.fal_log.isEmpty()) {
        const QString text = u"📖 "_s + i18n.t(u"ledger_count", {i18n.digits(store.fal_log.size())});
        _ledger = ui.label(text, ui.fit_font_size(text, card_w, fs - 1), false, ui.theme().muted, this);
        _ledger->setObjectName(u"ledger"_s);
        _ledger->set_size(QSizeF(card_w, fs * 1.7));
        _ledger->setPos(card_x, y);
        y += fs * 1.7;
    }

    const QString heading = I18n::fill(u"📜 %s (%s/%s)"_s,
                                       {i18n.t(u"treasury"), i18n.digits(fal.collected_count()),
                                        i18n.digits(fal.poems.size())});
    _heading = ui.label(heading, ui.fit_font_size(heading, card_w, fs + 2), true, ui.theme().gold, this);
    _heading->setObjectName(u"treasury_heading"_s);
    _heading->set_size(QSizeF(card_w, fs * 2.2));
    _heading->setPos(card_x, y);
    y += fs * 2.2 + frame.gap * 0.4;

    // The buttons at the bottom: back, and the key just above it.
    _back = frame.add_back(ui, i18n, [this] { shell->show_screen(ScreenId::menu); }, this);
    qreal list_bottom = frame.back_rect().top() - frame.gap;
    if (services.economy.key_is_useful()) {
        const qint64 keys = services.economy.count(Item::key);
        const QString text = I18n::fill(u"🗝 %s (%s)"_s, {i18n.t(u"use_key"), i18n.digits(keys)});
        const QRectF box(frame.back_rect().left(), frame.back_rect().top() - frame.gap * 0.8 - bh,
                         frame.back_w, bh);
        _key = ui.button(text, ui.fit_font_size(text, box.width() - 2 * Button::MARGIN_X - 2, fs),
                         [this] { use_key(); }, box.size(),
                         keys > 0 ? ui.theme().buy : ui.theme().button, this);
        _key->setObjectName(u"key"_s);
        _key->setPos(box.topLeft());
        list_bottom = box.top() - frame.gap;
    }

    // The treasury, in catalogue order.
    _list = ui.scroll_list(QSizeF(card_w, std::max<qreal>(list_bottom - y, 1)), this);
    _list->setObjectName(u"treasury"_s);
    _list->setPos(card_x, y);
    const qreal row_h = std::max(fs * 2.6, 40.0);
    const qreal row_gap = 8;
    qreal ry = 0;
    for (const Poem& p : fal.poems) {
        Widget* row = nullptr;
        if (store.fal_collected.contains(p.id)) {
            row = poem_row(ui, i18n, p, QSizeF(card_w, row_h), fs,
                           [this, p] { open_card(p, false); }, _list->content());
            row->setObjectName(u"poem_row"_s);
        } else {
            Panel* locked = ui.panel(QColor(LOCKED_BG), 16, _list->content());
            locked->set_size(QSizeF(card_w, row_h));
            const QString text = u"🔒 ؟؟؟ — "_s + i18n.t(u"treasury_locked_hint");
            const qreal w = card_w - 2 * Button::MARGIN_X;
            Label* label = ui.label(text, fs, false, ui.theme().muted, locked);
            // The marks at its start are Persian punctuation; an English line still reads from
            // the left, its ellipsis at the right end.
            if (!reads_right_to_left(i18n)) label->set_direction(Qt::LeftToRight);
            label->set_alignment(reading_side(i18n));
            label->set_size(QSizeF(w, row_h));
            label->setPos(Button::MARGIN_X, 0);
            elide_at_word(ui, label, w, text);
            locked->setObjectName(u"locked_row"_s);
            row = locked;
        }
        row->setPos(0, ry);
        _rows.push_back(row);
        ry += row_h + row_gap;
    }
    _list->set_content_height(std::max<qreal>(ry - row_gap, 0));
}

bool FalScreen::open_today() {
    const Poem poem = today_poem();
    if (poem.is_empty()) return false;
    open_card(poem, true);
    return true;
}

bool FalScreen::open_first_collected() {
    for (const Poem& p : services.fal.poems) {
        if (!services.store.fal_collected.contains(p.id)) continue;
        open_card(p, false);
        return true;
    }
    return false;
}

void FalScreen::use_key() {
    Economy& economy = services.economy;
    if (economy.count(Item::key) <= 0) {
        shell->show_screen(ScreenId::shop);
        return;
    }
    const Poem poem = economy.use_key();
    if (poem.is_empty()) return;
    services.sfx.play(Sound::coin);
    rebuild();
    open_card(poem, false);
}

QString FalScreen::returned_line(const Poem& poem) const {
    const QStringList dates = services.fal.previous_dates(poem.id);
    if (dates.isEmpty()) return {};
    const QStringList parts = dates.last().split(u'-');
    if (parts.size() != 3) return {};
    const JalaliDate date =
        Jalali::from_gregorian(parts[0].toInt(), parts[1].toInt(), parts[2].toInt());
    return services.i18n.t(u"verse_returned", {format_jalali(date, services.i18n, false)});
}

void FalScreen::open_card(const Poem& poem, bool as_daily) {
    close_card();
    UI& ui = services.ui;
    const I18n& i18n = services.i18n;
    const Sizing size(ui.vp());
    const qreal W = size.W, H = size.H;
    const int base = card_text_size(size);
    _card_poem = poem;
    _card_daily = as_daily;

    _layer = new Scrim(ui.vp(), QColor::fromRgbF(0.04, 0.03, 0.09, CARD_LAYER_OPACITY), this);
    _layer->setObjectName(u"card_layer"_s);
    _layer->setZValue(1000);

    const qreal cw = std::min(W - 40, 560.0);
    const int ornament = int(base * 1.1);
    const QColor frame_colour(u"#"_s + services.economy.frame_color());
    // The card is as tall as its words need, from its usual height up to all the room the window
    // leaves above the two buttons under it; beyond that the words scroll, and say so.
    const qreal bh = size.button_height();
    const qreal below = 16 + bh + 8 + bh;
    const qreal margin = 12;
    const qreal room = std::max<qreal>(H - 2 * margin - below, 200);
    const qreal side = GoldFrame::INNER_INSET + 12;
    const qreal top = 26 + ornament * 0.7;

    auto* holder = new CardHolder(QSizeF(cw, 1), _layer);
    holder->setObjectName(u"card"_s);
    _card = holder;
    Panel* bg = ui.panel(QColor(POEM_BG), 24, holder);

    ScrollList* words = ui.scroll_list(QSizeF(cw - 2 * side, 1), holder);
    words->setObjectName(u"card_words"_s);
    words->setPos(side, top);
    _card_words = words;
    const qreal ww = words->size().width();
    qreal y = 0;
    auto add = [&](const QString& text, int size, bool bold, QColor color, qreal opacity,
                   bool wrap) {
        Label* l = ui.label(text, size, bold, color, words->content());
        l->setOpacity(opacity);
        if (wrap) {
            l->set_wrap(true);
            l->set_size(QSizeF(ww, 1));
            l->set_size(QSizeF(ww, l->text_size().height() + 2));
        } else {
            l->set_font(ui.font(ui.fit_font_size(text, ww, size), bold));
            l->set_size(QSizeF(ww, l->text_size().height() + 2));
            ui.elide_to_fit(l, ww, text);
        }
        l->setPos(0, y);
        y += l->size().height() + base * 0.35;
        return l;
    };

    _card_heading = add(as_daily ? u"✨ "_s + i18n.t(u"fal_title") : u"📜 "_s + poem.poet, base + 4,
                        true, ui.theme().gold, 1.0, false);
    _card_heading->setObjectName(u"card_heading"_s);
    QString date = format_today(services.devices.clock, i18n, true);
    const QString occasion = occasion_today(services.devices.clock);
    if (as_daily && !occasion.isEmpty()) date = i18n.t(occasion) + u" — "_s + date;
    _card_date = add(date, base - 5, false, ui.theme().gold, 0.75, true);
    _card_date->setObjectName(u"card_date"_s);
    y += base * 0.3;
    // Each line of the poem on a line of its own where a slightly smaller size allows it.
    int verse_size = base + 2;
    const QStringList verse_lines = poem.verse.split(u'\n');
    const auto widest = [&](int size) {
        qreal w = 0;
        for (const QString& line : verse_lines) w = std::max(w, ui.text_width(line, size));
        return w;
    };
    while (verse_size > base - 2 && widest(verse_size) > ww) --verse_size;
    // Each couplet (two lines) apart from the next.
    for (qsizetype i = 0; i < verse_lines.size(); i += 2) {
        if (i > 0) y += base * COUPLET_GAP;
        add(verse_lines.mid(i, 2).join(u'\n'), verse_size, true, Qt::white, 1.0, true)
            ->setObjectName(u"card_verse"_s);
    }
    add(u"— "_s + poem.poet, base - 2, false, ui.theme().muted, 1.0, true)->setObjectName(u"card_poet"_s);
    if (as_daily) {
        const QString returned = returned_line(poem);
        if (!returned.isEmpty()) {
            _card_returned = add(returned, base - 6, false, frame_colour, 0.85, true);
            _card_returned->setObjectName(u"card_returned"_s);
        }
    }
    y += base * 0.3;
    add(i18n.t(u"fal_interp"), base - 1, true, ui.theme().accent_text, 1.0, false)->setObjectName(u"card_interp_heading"_s);
    add(poem.interp, base - 1, false, Qt::white, 1.0, true)->setObjectName(u"card_interp"_s);
    const qreal content = std::max<qreal>(y - base * 0.35, 0);
    words->set_content_height(content);

    const qreal ch = std::min(std::max(size.of_height(0.56, 420, 620), content + 2 * top), room);
    const qreal view_h = ch - 2 * top;
    words->set_size(QSizeF(ww, view_h));
    holder->set_size(QSizeF(cw, ch));
    holder->setTransformOriginPoint(holder->box().center());
    bg->set_size(QSizeF(cw, ch));
    // The card and its buttons together, in the middle of the window (a little above it).
    const qreal group = ch + below;
    const QPointF at((W - cw) / 2, std::clamp(H / 2 - 20 - ch / 2, margin, H - margin - group));
    holder->setPos(at);
    auto* frame = new GoldFrame(QSizeF(cw, ch), frame_colour, holder);
    frame->setObjectName(u"card_frame"_s);
    for (const QPointF corner : {QPointF(26, 26), QPointF(cw - 26, 26), QPointF(26, ch - 26),
                                 QPointF(cw - 26, ch - 26)}) {
        Label* mark = ui.label(u"۞"_s, ornament, false, frame_colour, holder);
        mark->setObjectName(u"ornament"_s);
        mark->setOpacity(0.7);
        mark->setPos(corner - QPointF(mark->size().width() / 2, mark->size().height() / 2));
    }
    if (content > view_h + 0.5) build_scroll_cues(ui, *words, frame_colour, base);

    // The entrance: the card grows out of its middle with a little overshoot as it fades in.
    auto* enter = new QParallelAnimationGroup(holder);
    auto* grow = new QPropertyAnimation(holder, "scale", enter);
    grow->setDuration(ENTER_SCALE_MS);
    grow->setStartValue(ENTER_SCALE_FROM);
    grow->setEndValue(1.0);
    grow->setEasingCurve(QEasingCurve::OutBack);
    auto* fade = new QPropertyAnimation(holder, "opacity", enter);
    fade->setDuration(ENTER_FADE_MS);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    if (ui.reduce_motion()) {
        // Reduced motion: the card only fades in, briefly.
        grow->setStartValue(1.0);
        fade->setDuration(ENTER_CALM_FADE_MS);
    } else {
        holder->setScale(ENTER_SCALE_FROM);
    }
    holder->setOpacity(0.0);
    enter->start(QAbstractAnimation::DeleteWhenStopped);
    services.sfx.play(Sound::bigmerge);

    // Under the card: share, then close.
    const qreal bw = std::min(cw, std::max(cw * 0.7, 220.0));
    const qreal bx = (W - bw) / 2;
    const qreal by = at.y() + ch + 16;
    // Today's card is the player's fal; a poem opened from the treasury is shared as that poem.
    const QString share_text = u"📤 "_s + i18n.t(as_daily ? u"share_fal" : u"share_poem");
    _share = ui.button(share_text, ui.fit_font_size(share_text, bw - 2 * Button::MARGIN_X - 2, base - 3),
                       [this] { share(); }, QSizeF(bw, bh), ui.theme().confirm, _layer);
    _share->setObjectName(u"share"_s);
    _share->setPos(bx, by);
    const QString close_text = u"✖ "_s + i18n.t(u"back");
    _close = ui.button(close_text, ui.fit_font_size(close_text, bw - 2 * Button::MARGIN_X - 2, base - 3),
                       [this] { close_card(); }, QSizeF(bw, bh), ui.theme().button_quiet, _layer);
    _close->setObjectName(u"close"_s);
    _close->setPos(bx, by + bh + 8);
}

// Words taller than their column: a fade where they are cut (at the bottom until the end is
// reached, at the top once they have moved) and a thin bar along the reading side that shows how
// far down the column stands.
void FalScreen::build_scroll_cues(UI& ui, ScrollList& words, QColor colour, int base) {
    const qreal w = words.size().width(), h = words.size().height();
    const qreal fade_h = std::min(base * 2.2, h / 3);
    auto* holder = words.parentItem();
    auto* bottom = new ScrollFade(QSizeF(w, fade_h), QColor(POEM_BG), true, holder);
    bottom->setObjectName(u"card_fade_bottom"_s);
    bottom->setPos(words.pos() + QPointF(0, h - fade_h));
    auto* top = new ScrollFade(QSizeF(w, fade_h), QColor(POEM_BG), false, holder);
    top->setObjectName(u"card_fade_top"_s);
    top->setPos(words.pos());
    top->hide();

    const qreal track_w = 3;
    const bool rtl = services.i18n.locale == u"fa"_s;
    // Beside the words, inside the card's inner outline, on the side the lines end.
    const qreal track_x = rtl ? words.x() - track_w - 6 : words.x() + w + 6;
    Panel* track = ui.panel(colour, track_w / 2, holder);
    track->setObjectName(u"card_scroll_track"_s);
    track->setOpacity(0.2);
    track->set_size(QSizeF(track_w, h));
    track->setPos(track_x, words.y());
    Panel* thumb = ui.panel(colour, track_w / 2, holder);
    thumb->setObjectName(u"card_scroll_thumb"_s);
    thumb->setOpacity(0.8);
    const qreal content = words.content_height();
    const qreal thumb_h = std::max(h * h / content, base * 1.5);
    thumb->set_size(QSizeF(track_w, thumb_h));
    _card_thumb = thumb;
    const auto follow = [=, &words](qreal offset) {
        const qreal most = std::max<qreal>(words.max_offset(), 1);
        thumb->setPos(track_x, words.y() + (h - thumb_h) * std::clamp(offset / most, 0.0, 1.0));
        top->setVisible(offset > 0.5);
        bottom->setVisible(offset < words.max_offset() - 0.5);
    };
    follow(words.offset());
    connect(&words, &ScrollList::scrolled, thumb, follow);
}

void FalScreen::close_card() {
    if (!_layer) return;
    Widget* layer = _layer;
    forget_card();
    // The close button that asked for this is still in its own press handler.
    layer->hide();
    if (QGraphicsScene* s = layer->scene()) s->removeItem(layer);
    layer->deleteLater();
}

void FalScreen::forget_card() {
    _layer = nullptr;
    _card = nullptr;
    _card_heading = _card_date = _card_returned = nullptr;
    _card_words = nullptr;
    _card_thumb = nullptr;
    _share = _close = nullptr;
    _toast = nullptr;
    _card_poem = {};
    _card_daily = false;
}

void FalScreen::share() {
    if (!_layer) return;
    const bool copied = services.share.share_text(services.share.fal_text(_card_poem));
    services.sfx.play(Sound::coin);
    UI& ui = services.ui;
    const Sizing size(ui.vp());
    const qreal W = size.W, H = size.H;
    const int base = card_text_size(size);
    Toast::Look look;
    look.text = services.i18n.t(copied ? u"copied" : u"copy_failed");
    look.font_size = base - 3;
    look.box = QSizeF(std::min(W - 60, 460.0), 60);
    look.bg = copied ? ui.theme().confirm : ui.theme().bad_news;
    look.radius = 14;
    look.stay_ms = TOAST_STAY_MS;
    look.fade_ms = TOAST_FADE_MS;
    replace_toast(_toast, ui, look, QPointF((W - look.box.width()) / 2, H - 110), _layer);
}

}  // namespace tilvana
