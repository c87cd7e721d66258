#pragma once
// The overlays of the play screen, above the board view: the toasts (short messages near the
// bottom that stack when several come at once), the game-over panel in its endless and daily
// forms, and the three-step tutorial of the first endless game.

#include <QGraphicsObject>
#include <QString>

#include <vector>

#include "ui/kit.h"

namespace tilvana {

class GameFlow;

class Overlays {
public:
    enum Z { Z_PANEL = 200, Z_TOAST = 300, Z_TUTORIAL = 400 };
    static constexpr QRgb TOAST_BG = 0x3a4160, TUTORIAL_CARD = 0x2c3350, SHARE_GREEN = 0x3a6a48;
    static constexpr qreal TOAST_MARGIN = 4, TOAST_GAP = 4, TOAST_RADIUS = 14;
    static constexpr int TOAST_IN_MS = 200, TOAST_OUT_MS = 300;
    static constexpr double TOAST_SECONDS = 1.6;
    static constexpr qreal PANEL_SCRIM = 0.72, TUTORIAL_SCRIM = 0.75;
    static constexpr qreal CARD_MARGIN = 16, CARD_MAX_W = 480, CARD_PAD = 20, CARD_RADIUS = 22;
    static constexpr int TUTORIAL_STEPS = 3;

    explicit Overlays(GameFlow& game);

    // Everything on screen went with a rebuild of the view.
    void forget_all();

    void toast(const QString& text, double seconds = TOAST_SECONDS);
    const std::vector<Panel*>& toasts() const { return _toasts; }

    void build_over_panel();
    void remove_over_panel();
    Scrim* over_panel() const { return _over_panel; }
    void share_daily();

    // Shows the tutorial at a step from 1 to 3.
    void show_tutorial(int step = 1);
    Scrim* tutorial() const { return _tutorial; }
    int tutorial_step() const { return _tutorial_step; }
    Label* tutorial_text() const { return _tutorial_text; }
    // "1/3" and so on: the step shown, of how many.
    Label* tutorial_count() const { return _tutorial_count; }
    Button* tutorial_button() const { return _tutorial_ok; }

private:
    void tutorial_pressed();
    qreal font_px(qreal share, qreal lo, qreal hi) const;
    QString step_text() const;

    GameFlow& _game;
    UI& _ui;
    std::vector<Panel*> _toasts;  // oldest first
    Scrim* _over_panel = nullptr;
    Scrim* _tutorial = nullptr;
    Label* _tutorial_text = nullptr;
    Label* _tutorial_count = nullptr;
    Button* _tutorial_ok = nullptr;
    int _tutorial_step = 0;
};

}  // namespace tilvana
