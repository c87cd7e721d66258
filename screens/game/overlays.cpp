/*
 * Lays short messages, the result of a finished game and the tutorial over the play screen, as
 * items parented to the game, sized from the window and filled from its board, store and
 * translations. The scene items own themselves through that parent, and the pointers kept here
 * only track what is up. Whatever takes an item down therefore clears its pointer first, hides the
 * item and leaves the deletion to the event loop. Button presses come back through lambdas, into
 * this class for sharing and the tutorial, into the game for a retry and to the shell for the
 * menu.
 */
#include "screens/game/overlays.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>

#include <algorithm>
#include <optional>

#include "app/services.h"
#include "ui/accessible.h"
#include "screens/game/game_flow.h"

namespace tilvana {

// ---------------------------------------------------------------------------------------------

Overlays::Overlays(GameFlow& game) : _game(game), _ui(game.svc().ui) {}

// A share of the window's height held between two pixel bounds: with 0.02, 16 and 24, a height of
// 1000 gives 20, while 700 would give 14 and is raised to 16.
qreal Overlays::font_px(qreal share, qreal lo, qreal hi) const {
    return std::clamp(_ui.vp().height() * share, lo, hi);
}

// Drops the pointers without deleting anything, so it is only for items that are already going
// away. The tutorial's step number is kept, and tutorial_step() still tells which step was up.
void Overlays::forget_all() {
    _toasts.clear();
    _over_panel = nullptr;
    _tutorial = nullptr;
    _tutorial_text = nullptr;
    _tutorial_count = nullptr;
    _tutorial_ok = nullptr;
}

// Toasts stand in the band above the board, over the score and the level, which a drop does not
// need: the board, the next tile and the undo button below it are never covered. A toast takes
// the highest free place in the band; when none is left, the oldest gives way at once.
void Overlays::toast(const QString& text, double seconds) {
    const qreal W = _ui.vp().width();
    const qreal width = std::min<qreal>(W - 40, 520);
    const qreal font = font_px(0.02, 16, 24);
    Panel* toast = _ui.panel(QColor(TOAST_BG), TOAST_RADIUS, &_game);
    // Toasts, panel and tutorial are siblings under the game, so these values order them: a toast
    // shows over the result panel (200) and under the tutorial (400).
    toast->setZValue(Z_TOAST);
    Label* label = _ui.label(text, font, true, Qt::white, toast);
    label->set_wrap(true);
    // The width has to be set before the text is measured, since the wrapping depends on it; the
    // height of 1 is a placeholder until the real one is known below.
    label->set_size(QSizeF(width - 24, 1));
    const qreal height = std::max(font * 1.9, label->text_size().height() + font * 0.5);
    label->setPos(12, 0);
    label->set_size(QSizeF(width - 24, height));
    toast->set_size(QSizeF(width, height));
    // Said as it comes, like a drop's outcome.
    a11y::describe(toast, QAccessible::StatusBar, QString());
    a11y::announce(toast, text);

    const qreal band_top = TOAST_MARGIN;
    const qreal band_bottom = _game.board_rect().top() - TOAST_MARGIN;
    // Tries the band's top and the spot just under each standing toast, from the highest down, and
    // returns the first that ends inside the band and touches no other toast. With one toast at 4,
    // 40 high, the candidates are 4 and 48; 4 collides, so a second toast lands at 48. The half
    // pixel of tolerance keeps rounding from rejecting an exact fit.
    const auto place = [&]() -> std::optional<qreal> {
        std::vector<qreal> tops{band_top};
        for (const Panel* t : _toasts) tops.push_back(t->y() + t->size().height() + TOAST_GAP);
        std::sort(tops.begin(), tops.end());
        for (const qreal top : tops) {
            const QRectF want(0, top, 1, height);
            if (want.bottom() > band_bottom + 0.5) continue;
            const bool clear = std::none_of(_toasts.begin(), _toasts.end(), [&](const Panel* t) {
                return want.top() < t->y() + t->size().height() + TOAST_GAP - 0.5 &&
                       t->y() < want.bottom() + TOAST_GAP - 0.5;
            });
            if (clear) return top;
        }
        return std::nullopt;
    };
    std::optional<qreal> top = place();
    // The vector runs oldest first, so the front is evicted. It leaves the vector before place()
    // runs again, otherwise its room would still count as taken.
    while (!top && !_toasts.empty()) {
        Panel* oldest = _toasts.front();
        _toasts.erase(_toasts.begin());
        oldest->hide();
        oldest->deleteLater();
        top = place();
    }
    // No place is left only when the vector is empty and the toast is taller than the band; it
    // then stands at the band's top regardless.
    toast->setPos((W - width) / 2, top.value_or(band_top));
    toast->setOpacity(0);
    toast->setCacheMode(QGraphicsItem::DeviceCoordinateCache);  // fades as one picture
    // Added only after its place is found, so that place() never compares the new toast with
    // itself.
    _toasts.push_back(toast);

    // Owned by the toast, so an evicted toast takes its running animation with it. At the default
    // 1.6 seconds the whole life is 200 + 1600 + 300 = 2100 ms.
    auto* life = new QSequentialAnimationGroup(toast);
    auto* in = new QPropertyAnimation(toast, "opacity", life);
    in->setStartValue(0.0);
    in->setEndValue(1.0);
    in->setDuration(TOAST_IN_MS);
    life->addAnimation(in);
    life->addPause(int(seconds * 1000));
    auto* out = new QPropertyAnimation(toast, "opacity", life);
    out->setStartValue(1.0);
    out->setEndValue(0.0);
    out->setDuration(TOAST_OUT_MS);
    life->addAnimation(out);
    // Removes by value, not from the front: toasts can have different durations, so the one that
    // ends need not be the oldest. If it was already evicted, nothing matches and the vector stays
    // as it is.
    QObject::connect(life, &QAbstractAnimation::finished, toast, [this, toast] {
        _toasts.erase(std::remove(_toasts.begin(), _toasts.end(), toast), _toasts.end());
        toast->deleteLater();
    });
    life->start();
}

// ---------------------------------------------------------------------------------------------

void Overlays::remove_over_panel() {
    // With no panel up this does nothing, which lets build_over_panel() call it every time.
    if (!_over_panel) return;
    Scrim* panel = _over_panel;
    _over_panel = nullptr;
    // Its own button may be the one that asked for this.
    panel->hide();
    panel->deleteLater();
}

// Replaces a panel that is already up. Score, best and coins are read once, here, so the game's
// result has to be in place before the call; later changes show only after another build.
void Overlays::build_over_panel() {
    remove_over_panel();
    Services& s = _game.svc();
    const Board& b = _game.board();
    const qreal W = _ui.vp().width(), H = _ui.vp().height();
    QColor dim(Qt::black);
    dim.setAlphaF(PANEL_SCRIM);
    _over_panel = new Scrim(_ui.vp(), dim, &_game);
    _over_panel->setZValue(Z_PANEL);

    // A card holds every line and button, one below the other, each at its own height: nothing
    // of the board shows through the result, and a large font pushes what follows down instead of
    // running into it.
    Panel* card = _ui.panel(_ui.panel_color(), CARD_RADIUS, _over_panel);
    card->setObjectName(QStringLiteral("over_card"));
    // A window 400 wide gives a card of 368, one of 600 stops at 480.
    const qreal card_w = std::min<qreal>(W - 2 * CARD_MARGIN, CARD_MAX_W);
    // The running height of the card: each line or button is placed at y and then pushes it down,
    // so the order of the code below is the order on screen.
    qreal y = CARD_PAD;
    const auto line = [&](Label* l, qreal gap_after) {
        l->set_size(QSizeF(card_w - 2 * CARD_PAD, l->text_size().height()));
        l->setPos(CARD_PAD, y);
        y += l->size().height() + gap_after;
    };
    // A daily game keeps the plain title even when its result says new best.
    const bool best = !_game.daily() && _game.over_result().new_best;
    Label* title = _ui.label(s.i18n.t(best ? u"new_best" : u"game_over"), font_px(0.045, 34, 60),
                             true, Qt::white, card);
    title->setObjectName(QStringLiteral("over_title"));
    line(title, 0);
    Label* score = _ui.label(s.i18n.digits(b.score()), font_px(0.065, 50, 88), true,
                             _ui.theme().gold, card);
    score->setObjectName(QStringLiteral("over_score"));
    line(score, 2);
    // The daily form looks up the best under this game's day key, with 0 for a day that has no
    // entry; the endless form shows the overall best.
    const QString best_line =
        _game.daily()
            ? s.i18n.t(u"daily_best_today",
                       {s.i18n.digits(s.store.daily_best.value(_game.daily_key(), 0))})
            : QStringLiteral("%1: %2").arg(s.i18n.t(u"best"), s.i18n.digits(s.store.best_score));
    Label* best_label = _ui.label(best_line, font_px(0.023, 18, 30), false, _ui.theme().muted, card);
    best_label->setObjectName(QStringLiteral("over_best"));
    line(best_label, 6);
    // Read first, as one line: what ended, the score and the best beside it.
    a11y::describe(card, QAccessible::Dialog, title->text(),
                   s.i18n.t(u"a11y_score", {s.i18n.digits(b.score())}) + u' ' + best_line);
    if (_game.daily() && _game.over_coins() > 0) {
        Label* coins = _ui.label(QStringLiteral("🪙 ") + s.i18n.signed_digits(_game.over_coins()),
                                 font_px(0.028, 20, 34), true, _ui.theme().gold, card);
        coins->setObjectName(QStringLiteral("over_coins"));
        line(coins, 6);
    }
    y += 12;

    // Half the window, from 200 to 300 pixels; the menu button below takes 0.8 of it, so 160 to
    // 240.
    const qreal bw = std::clamp(0.5 * W, 200.0, 300.0);
    const auto centre_x = [&](qreal w) { return (card_w - w) / 2; };
    // A daily result offers sharing where an endless one offers a retry.
    if (_game.daily()) {
        const QSizeF size(std::min<qreal>(card_w - 2 * CARD_PAD, 340), font_px(0.052, 46, 64));
        Button* share = _ui.button(QStringLiteral("📤 ") + s.i18n.t(u"share_result"),
                                   font_px(0.021, 16, 26), [this] { share_daily(); }, size,
                                   QColor(SHARE_GREEN), card);
        share->setObjectName(QStringLiteral("share"));
        share->setPos(centre_x(size.width()), y);
        y += size.height() + 14;
    } else {
        const QSizeF size(bw, font_px(0.065, 56, 84));
        const QString retry_text = s.i18n.t(u"retry");
        Button* retry = _ui.button(retry_text,
                                   _ui.fit_font_size(retry_text, size.width() - 2 * Button::MARGIN_X - 2,
                                                     int(font_px(0.028, 22, 36))),
                                   [this] { _game.retry_requested(); }, size, _ui.accent(), card);
        retry->setObjectName(QStringLiteral("retry"));
        retry->setPos(centre_x(size.width()), y);
        y += size.height() + 16;
    }
    const QSizeF size(0.8 * bw, font_px(0.05, 44, 64));
    Button* menu = _ui.button(s.i18n.t(u"menu"), font_px(0.022, 17, 28),
                              [this] {
                                  // Without a shell there is no screen to switch to, and the press
                                  // does nothing.
                                  if (_game.shell) _game.shell->show_screen(ScreenId::menu);
                              },
                              size, QColor(UI::BUTTON_BG), card);
    menu->setObjectName(QStringLiteral("menu"));
    menu->setPos(centre_x(size.width()), y);
    y += size.height() + CARD_PAD;

    // The title near a quarter down, as far as the card fits the window below it.
    const qreal card_h = y;
    // The card gets its size last, because its height is the sum of everything placed above.
    card->set_size(QSizeF(card_w, card_h));
    const qreal top = std::clamp(0.24 * H - CARD_PAD, CARD_MARGIN, H - CARD_MARGIN - card_h);
    card->setPos((W - card_w) / 2, std::max<qreal>(CARD_MARGIN, top));
}

// The copy can fail (no clipboard, or another app took it at once); the player is told which.
void Overlays::share_daily() {
    Services& s = _game.svc();
    const Board& b = _game.board();
    // The text is made from the board and streak as they are at the press. The sound plays whether
    // or not the copy worked; only the toast tells the two apart.
    const bool copied =
        s.share.share_text(s.share.daily_text(b.grid(), b.score(), s.store.streak_count));
    s.sfx.play(Sound::coin);
    toast(s.i18n.t(copied ? u"copied" : u"copy_failed"), 2.0);
}

// ---------------------------------------------------------------------------------------------

void Overlays::show_tutorial(int step) {
    // Meant for when no tutorial is up: the pointers are set to the new one without taking an
    // earlier one down.
    Services& s = _game.svc();
    const qreal W = _ui.vp().width(), H = _ui.vp().height();
    QColor dim(Qt::black);
    dim.setAlphaF(TUTORIAL_SCRIM);
    _tutorial = new Scrim(_ui.vp(), dim, &_game);
    _tutorial->setZValue(Z_TUTORIAL);
    const QSizeF card_size(std::min<qreal>(W - 48, 560), std::clamp(0.32 * H, 260.0, 340.0));
    Panel* card = _ui.panel(QColor(TUTORIAL_CARD), 22, _tutorial);
    card->set_size(card_size);
    card->setPos((W - card_size.width()) / 2, (H - card_size.height()) / 2);

    const qreal pad = 24, button_h = 60;
    // Clamped first, because the counter and the text key below both read it: a step of 0 becomes
    // 1, and 9 becomes 3.
    _tutorial_step = std::clamp(step, 1, TUTORIAL_STEPS);
    // Which step of how many, small at the top of the card.
    _tutorial_count = _ui.label(step_text(), font_px(0.017, 13, 20), false, _ui.theme().muted, card);
    _tutorial_count->setObjectName(QStringLiteral("tutorial_step"));
    _tutorial_count->set_size(QSizeF(card_size.width() - 2 * pad, _tutorial_count->text_size().height()));
    _tutorial_count->setPos(pad, pad * 0.5);
    const qreal text_top = pad * 0.5 + _tutorial_count->size().height() + 4;
    _tutorial_text = _ui.label(s.i18n.t(QStringLiteral("tutorial_%1").arg(_tutorial_step)), font_px(0.023, 18, 28), false, Qt::white, card);
    _tutorial_text->set_wrap(true);
    _tutorial_text->setPos(pad, text_top);
    // The text gets what the counter and the button leave: one pad below the button and one
    // between button and text.
    _tutorial_text->set_size(
        QSizeF(card_size.width() - 2 * pad, card_size.height() - text_top - 2 * pad - button_h));
    const QSizeF bsize(card_size.width() / 2, button_h);
    _tutorial_ok = _ui.button(s.i18n.t(u"tutorial_ok"), font_px(0.023, 18, 28),
                              [this] { tutorial_pressed(); }, bsize, _ui.accent(), card);
    _tutorial_ok->setPos((card_size.width() - bsize.width()) / 2,
                         card_size.height() - pad - bsize.height());
}

QString Overlays::step_text() const {
    const I18n& i18n = _game.svc().i18n;
    // Kept left to right, so that it reads "1/3" inside a Persian card too.
    return QChar(0x2066) + i18n.digits(_tutorial_step) + u'/' + i18n.digits(TUTORIAL_STEPS) +
           QChar(0x2069);
}

// With three steps, the first two presses only swap the texts in the standing card; the third
// records the tutorial as seen and closes it.
void Overlays::tutorial_pressed() {
    // A closed overlay lives on until the event loop deletes it, so a late press can still arrive
    // and has to be ignored.
    if (!_tutorial) return;
    Services& s = _game.svc();
    if (_tutorial_step < TUTORIAL_STEPS) {
        ++_tutorial_step;
        _tutorial_text->set_text(s.i18n.t(QStringLiteral("tutorial_%1").arg(_tutorial_step)));
        _tutorial_count->set_text(step_text());
        return;
    }
    // Marked before the save is asked for, so that the save can include it.
    s.store.tutorial_seen();
    s.store.save_in_background();
    Scrim* overlay = _tutorial;
    _tutorial = nullptr;
    _tutorial_text = nullptr;
    _tutorial_count = nullptr;
    _tutorial_ok = nullptr;
    _tutorial_step = 0;
    // The pressed button sits inside this overlay and its callback is still running, hence hiding
    // now and deleting later.
    overlay->hide();
    overlay->deleteLater();
}

}  // namespace tilvana
