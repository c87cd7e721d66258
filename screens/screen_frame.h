#pragma once
// The frame the column screens (records, settings, missions, and later the shop, the fal and the
// leaderboard) stand in: a centred column whose sizes follow the window, the title at its top and
// the back button pinned to the bottom of the window. Keeping it in one place keeps the title and
// the back button exactly where the player saw them on the last screen.

#include <QRectF>
#include <QSizeF>
#include <QString>

#include <functional>

class QGraphicsItem;

namespace tilvana {

class Button;
class I18n;
class Label;
class UI;

// True when the interface language reads right to left (Persian).
bool reads_right_to_left(const I18n& i18n);
// Where headings and rows start: the right edge in Persian, the left in English, whatever the
// text itself begins with; `vertical` is added as it stands.
Qt::Alignment reading_side(const I18n& i18n, Qt::Alignment vertical = Qt::AlignVCenter);

struct ScreenFrame {
    ScreenFrame() = default;
    // The frame of a window of size `window`.
    explicit ScreenFrame(QSizeF window, qreal text_scale = 1.0);
    // The frame of the kit's window, with room for its text size.
    explicit ScreenFrame(const UI& ui);

    qreal W = 0, H = 0;      // the window
    int fs = 15;             // the pixel size of the column's own text
    qreal cw = 0, x0 = 0;    // the column's width and its left edge
    qreal gap = 0;           // between the pieces of the column
    qreal top = 0;           // the title's top edge
    int tf = 22;             // the title's pixel size
    qreal title_h = 0;
    qreal back_w = 0, back_h = 0, bottom_margin = 0;

    // Where the title and the back button stand, in window coordinates.
    QRectF title_rect() const;
    QRectF back_rect() const;
    // The column between the title and the back button, `space` clear of each; at least a pixel
    // high, so a list made from it always exists.
    QRectF free_rect(qreal space) const;
    QRectF free_rect() const { return free_rect(gap); }

    // The title as one white line across the column (an icon in front goes in `text`), named
    // "title".
    Label* add_title(UI& ui, const QString& text, QGraphicsItem* parent) const;
    // "↩ Back" in the frame's place, named "back"; `go` runs on a tap.
    Button* add_back(UI& ui, const I18n& i18n, std::function<void()> go, QGraphicsItem* parent) const;
};

}  // namespace tilvana
