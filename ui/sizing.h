#pragma once
// Sizes that follow the window: a fraction of its height or width, kept within a range of
// pixels, so that a size grows with the screen but stays usable on a small one and modest on a
// large one. Font sizes are whole pixels, cut down (not rounded) from the scaled value.

#include <QSizeF>

#include <algorithm>

namespace tilvana {

struct Sizing {
    explicit Sizing(QSizeF window) : W(window.width()), H(window.height()) {}

    qreal W, H;

    qreal of_height(qreal fraction, qreal lo, qreal hi) const {
        return std::clamp(H * fraction, lo, hi);
    }
    qreal of_width(qreal fraction, qreal lo, qreal hi) const {
        return std::clamp(W * fraction, lo, hi);
    }
    int font(qreal fraction, int lo, int hi) const { return int(of_height(fraction, lo, hi)); }

    // The body text of the screens.
    int text() const { return font(0.02, 15, 25); }
    // The text of the mission rows, on the menu and on the missions screen.
    int mission_text() const { return font(0.018, 14, 22); }
    // The width of a screen's column of cards, before the window's own edge is taken into account.
    qreal column() const { return of_width(0.92, 300, 552); }
    // A button under a list or a card (the leaderboard's nickname, the fal screen's buttons).
    qreal button_height() const { return of_height(0.05, 46, 64); }
};

}  // namespace tilvana
