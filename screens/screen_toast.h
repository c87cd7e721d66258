#pragma once
// A short message over a screen: a line of text, optionally on a rounded box, that takes no
// input and removes itself after a while. Toasts stand above everything the screen builds and
// outlive its rebuilds (see clear_keeping_toasts), so a message that follows a purchase or a
// saved name stays up while the screen is built again under it.

#include <QColor>
#include <QPointer>
#include <QString>

#include "ui/widgets.h"

namespace tilvana {

class Screen;
struct ScreenFrame;
class UI;

class Toast : public Widget {
    Q_OBJECT

public:
    static constexpr qreal Z = 10000;

    struct Look {
        QString text;
        qreal font_size = 16;
        QColor color = Qt::white;
        QSizeF box;
        QColor bg = Qt::transparent;  // transparent: the text alone
        qreal radius = 0;
        int stay_ms = 1600;
        int fade_ms = 0;  // then fades out over this long before it goes
    };

    // Placed with its top-left corner at `at` in the parent's coordinates.
    Toast(UI& ui, const Look& look, QPointF at, QGraphicsItem* parent);

    Label* label() const { return _label; }
    QString text() const;
    QColor color() const;
    int stay_ms() const { return _stay_ms; }
    int fade_ms() const { return _fade_ms; }

    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

private:
    Label* _label = nullptr;
    int _stay_ms, _fade_ms;
};

// Shows a toast in place of the one `slot` holds, which goes at once: a screen shows one message
// at a time.
Toast* replace_toast(QPointer<Toast>& slot, UI& ui, const Toast::Look& look, QPointF at,
                     QGraphicsItem* parent);

// Where a screen of the common frame puts a toast of `box`: just above its back button.
QPointF toast_above_back(const ScreenFrame& frame, QSizeF box);

// Screen::clear() for a screen whose toasts must stay up: they step aside while everything else
// goes, and come back on top.
void clear_keeping_toasts(Screen& screen);

}  // namespace tilvana
