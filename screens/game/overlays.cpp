#include "screens/game/overlays.h"

#include <QGraphicsSceneMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>

#include <algorithm>

#include "app/services.h"
#include "screens/game/board_view.h"
#include "screens/game/game_screen.h"

namespace tilvana {

// ---------------------------------------------------------------------------------------------

Overlays::Overlays(GameScreen& game) : _game(game), _ui(game.svc().ui) {}

qreal Overlays::font_px(qreal share, qreal lo, qreal hi) const {
    return std::clamp(_ui.vp().height() * share, lo, hi);
}

void Overlays::forget_all() {
    _toasts.clear();
    _over_panel = nullptr;
    _tutorial = nullptr;
    _tutorial_text = nullptr;
    _tutorial_ok = nullptr;
}

void Overlays::toast(const QString& text, double seconds) {
    const qreal W = _ui.vp().width(), H = _ui.vp().height();
    const qreal width = std::min<qreal>(W - 40, 520);
    Panel* toast = _ui.panel(QColor(TOAST_BG), TOAST_RADIUS, &_game);
    toast->setZValue(Z_TOAST);
    toast->set_size(QSizeF(width, TOAST_HEIGHT));
    toast->setPos((W - width) / 2, H - 140 - TOAST_STEP * qreal(_toasts.size()));
    Label* label = _ui.label(text, font_px(0.02, 16, 24), true, Qt::white, toast);
    label->set_wrap(true);
    label->setPos(12, 0);
    label->set_size(QSizeF(width - 24, TOAST_HEIGHT));
    toast->setOpacity(0);
    toast->setCacheMode(QGraphicsItem::DeviceCoordinateCache);  // fades as one picture
    _toasts.push_back(toast);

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
    QObject::connect(life, &QAbstractAnimation::finished, toast, [this, toast] {
        _toasts.erase(std::remove(_toasts.begin(), _toasts.end(), toast), _toasts.end());
        toast->deleteLater();
    });
    life->start();
}

// ---------------------------------------------------------------------------------------------

void Overlays::remove_over_panel() {
    if (!_over_panel) return;
    Scrim* panel = _over_panel;
    _over_panel = nullptr;
    // Its own button may be the one that asked for this.
    panel->hide();
    panel->deleteLater();
}

void Overlays::build_over_panel() {
    remove_over_panel();
    Services& s = _game.svc();
    const Board& b = _game.board();
    const qreal W = _ui.vp().width(), H = _ui.vp().height();
    QColor dim(Qt::black);
    dim.setAlphaF(PANEL_SCRIM);
    _over_panel = new Scrim(_ui.vp(), dim, &_game);
    _over_panel->setZValue(Z_PANEL);

    // Each line at its place from the top, or just below the line above where a tall font
    // would otherwise run into it.
    qreal bottom = 0;
    const auto centred = [&](Label* l, qreal y) {
        l->set_size(QSizeF(W, l->text_size().height()));
        l->setPos(0, std::max(y, bottom));
        bottom = l->y() + l->size().height();
    };
    const qreal cy = 0.24 * H;
    const bool best = !_game.daily() && _game.over_result().new_best;
    centred(_ui.label(s.i18n.t(best ? u"new_best" : u"game_over"), font_px(0.045, 34, 60), true,
                      Qt::white, _over_panel),
            cy);
    centred(_ui.label(s.i18n.digits(b.score), font_px(0.065, 50, 88), true, QColor(UI::GOLD),
                      _over_panel),
            cy + 80);
    const QString best_line =
        _game.daily()
            ? s.i18n.t(u"daily_best_today",
                       {s.i18n.digits(s.store.daily_best.value(_game.daily_key(), 0))})
            : QStringLiteral("%1: %2").arg(s.i18n.t(u"best"), s.i18n.digits(s.store.best_score));
    centred(_ui.label(best_line, font_px(0.023, 18, 30), false, QColor(UI::MUTED), _over_panel),
            cy + 185);
    if (_game.daily() && _game.over_coins() > 0) {
        centred(_ui.label(QStringLiteral("🪙 +") + s.i18n.digits(_game.over_coins()),
                          font_px(0.028, 20, 34), true, QColor(UI::GOLD), _over_panel),
                cy + 216);
    }

    qreal y = std::max(cy + 245, bottom + 8);
    const qreal bw = std::clamp(0.5 * W, 200.0, 300.0);
    if (_game.daily()) {
        const QSizeF size(std::min<qreal>(W - 80, 340), font_px(0.052, 46, 64));
        Button* share = _ui.button(QStringLiteral("📤 ") + s.i18n.t(u"share_result"),
                                   font_px(0.021, 16, 26), [this] { share_daily(); }, size,
                                   QColor(SHARE_GREEN), _over_panel);
        share->setObjectName(QStringLiteral("share"));
        share->setPos((W - size.width()) / 2, y);
        y += size.height() + 14;
    } else {
        const QSizeF size(bw, font_px(0.065, 56, 84));
        Button* retry = _ui.button(s.i18n.t(u"retry"), font_px(0.028, 22, 36),
                                   [this] { _game._on_retry(); }, size, _ui.accent(), _over_panel);
        retry->setObjectName(QStringLiteral("retry"));
        retry->setPos((W - size.width()) / 2, y);
        y += size.height() + 16;
    }
    const QSizeF size(0.8 * bw, font_px(0.05, 44, 64));
    Button* menu = _ui.button(s.i18n.t(u"menu"), font_px(0.022, 17, 28),
                              [this] {
                                  if (_game.shell) _game.shell->show_screen(ScreenId::menu);
                              },
                              size, QColor(UI::BUTTON_BG), _over_panel);
    menu->setObjectName(QStringLiteral("menu"));
    menu->setPos((W - size.width()) / 2, y);
}

// The copy can fail (no clipboard, or another app took it at once); the player is told which.
void Overlays::share_daily() {
    Services& s = _game.svc();
    const Board& b = _game.board();
    const bool copied =
        s.share.share_text(s.share.daily_text(b.grid, b.score, s.store.streak_count));
    s.sfx.play("coin");
    toast(s.i18n.t(copied ? u"copied" : u"copy_failed"), 2.0);
}

// ---------------------------------------------------------------------------------------------

void Overlays::show_tutorial(int step) {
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
    _tutorial_step = std::clamp(step, 1, TUTORIAL_STEPS);
    _tutorial_text = _ui.label(s.i18n.t(QStringLiteral("tutorial_%1").arg(_tutorial_step)), font_px(0.023, 18, 28), false, Qt::white, card);
    _tutorial_text->set_wrap(true);
    _tutorial_text->setPos(pad, pad);
    _tutorial_text->set_size(
        QSizeF(card_size.width() - 2 * pad, card_size.height() - 3 * pad - button_h));
    const QSizeF bsize(card_size.width() / 2, button_h);
    _tutorial_ok = _ui.button(s.i18n.t(u"tutorial_ok"), font_px(0.023, 18, 28),
                              [this] { tutorial_pressed(); }, bsize, _ui.accent(), card);
    _tutorial_ok->setPos((card_size.width() - bsize.width()) / 2,
                         card_size.height() - pad - bsize.height());
}

void Overlays::tutorial_pressed() {
    if (!_tutorial) return;
    Services& s = _game.svc();
    if (_tutorial_step < TUTORIAL_STEPS) {
        ++_tutorial_step;
        _tutorial_text->set_text(s.i18n.t(QStringLiteral("tutorial_%1").arg(_tutorial_step)));
        return;
    }
    s.store.first_run = false;
    s.store.save_in_background();
    Scrim* overlay = _tutorial;
    _tutorial = nullptr;
    _tutorial_text = nullptr;
    _tutorial_ok = nullptr;
    _tutorial_step = 0;
    overlay->hide();
    overlay->deleteLater();
}

}  // namespace tilvana
