/*
 * Shows one timed message and carries it across a screen's rebuild. The constructor lays the text
 * out and starts the timer; when that runs out the toast deletes itself, after a fade if one was
 * asked for. replace_toast() keeps one message per slot, relying on QPointer to turn null once a
 * toast is gone.
 */
#include "screens/screen_toast.h"

#include <QPropertyAnimation>
#include <QTimer>

#include "app/shell.h"
#include "screens/screen_frame.h"
#include "ui/kit.h"

namespace tilvana {

Toast::Toast(UI& ui, const Look& look, QPointF at, QGraphicsItem* parent)
    : Widget(parent), _stay_ms(look.stay_ms), _fade_ms(look.fade_ms) {
    pass_input_through();
    setFlag(ItemHasNoContents);
    setObjectName(QStringLiteral("toast"));
    setZValue(Z);
    set_size(look.box);
    setPos(at);
    if (look.bg.alpha() > 0) {
        Panel* box = ui.panel(look.bg, look.radius, this);
        box->set_size(look.box);
    }
    // The font is fitted to 16 pixels less than the box first; eliding is for text that is still
    // too wide after that.
    _label = ui.label(look.text, ui.fit_font_size(look.text, look.box.width() - 16, int(look.font_size)),
                      true, look.color, this);
    _label->set_size(look.box);
    ui.elide_to_fit(_label, look.box.width(), look.text);

    // With `this` as its context, the timer does not fire for a toast already deleted.
    QTimer::singleShot(_stay_ms, this, [this] {
        if (_fade_ms <= 0) {
            deleteLater();
            return;
        }
        auto* fade = new QPropertyAnimation(this, "opacity", this);
        fade->setDuration(_fade_ms);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        connect(fade, &QPropertyAnimation::finished, this, &QObject::deleteLater);
        fade->start();
    });
}

QString Toast::text() const { return _label->text(); }
QColor Toast::color() const { return _label->color(); }

Toast* replace_toast(QPointer<Toast>& slot, UI& ui, const Toast::Look& look, QPointF at,
                     QGraphicsItem* parent) {
    if (slot) {
        // deleteLater() waits for the event loop, so hide() takes the old message away at once.
        slot->hide();
        slot->deleteLater();
    }
    slot = new Toast(ui, look, at, parent);
    return slot;
}

QPointF toast_above_back(const ScreenFrame& frame, QSizeF box) {
    return QPointF(frame.x0, frame.back_rect().top() - frame.gap - box.height());
}

void clear_keeping_toasts(Screen& screen) {
    QList<Toast*> toasts;
    for (QGraphicsItem* item : screen.childItems()) {
        if (auto* toast = dynamic_cast<Toast*>(item)) {
            toasts.append(toast);
            // Still in the scene, on its own, until the build is back.
            toast->setParentItem(nullptr);
        }
    }
    screen.clear();
    // A toast keeps its pos() through both changes of parent, so it returns to the same place in
    // the screen.
    for (Toast* toast : toasts) toast->setParentItem(&screen);
}

}  // namespace tilvana
