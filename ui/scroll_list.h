#pragma once
// A clipped vertical list: screens parent their rows to content() in content coordinates, then
// give the content's height. It scrolls by mouse drag, touch drag (one finger, followed by id),
// flick with a decelerating glide, and the wheel. A press on a row that moves further than a small
// threshold becomes a scroll and cancels the row's press; a tap still reaches the row.
// The flick's speed and the glide's steps are measured on the motion clock it is given; the glide
// steps on Qt's animation timer.

#include <QGraphicsObject>

#include "ui/motion_clock.h"
#include "ui/widgets.h"

class QAbstractAnimation;

namespace tilvana {

class ScrollList : public Widget {
    Q_OBJECT

public:
    // Movement (in pixels) after which a press is a drag rather than a tap.
    static constexpr qreal DRAG_THRESHOLD = 8;
    // Wheel pixels per degree of rotation (one notch of 15 degrees scrolls 60 pixels).
    static constexpr qreal WHEEL_PIXELS_PER_DEGREE = 4;

    // An empty clock stands for a steady one.
    explicit ScrollList(QSizeF size, QGraphicsItem* parent = nullptr, MotionClock clock = {});

    QGraphicsObject* content() const { return _content; }
    void set_content_height(qreal height);
    qreal content_height() const { return _content_height; }
    qreal max_offset() const;

    qreal offset() const { return _offset; }
    void scroll_to(qreal offset);  // clamped to 0 .. max_offset()
    QRectF visible_rect() const;   // in content coordinates
    bool dragging() const { return _dragging; }
    bool gliding() const;
    // Ends a glide where it is.
    void stop_glide();

    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}

signals:
    void scrolled(qreal offset);

protected:
    void size_changed() override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void wheelEvent(QGraphicsSceneWheelEvent* event) override;
    bool sceneEvent(QEvent* event) override;
    bool sceneEventFilter(QGraphicsItem* watched, QEvent* event) override;

private:
    enum class Source { NONE, MOUSE, TOUCH };
    void begin(Source source, int touch_id, qreal scene_y);
    // Follows the pointer; returns true once the press has become a drag.
    bool follow(qreal scene_y);
    void finish();
    void cancel_pressed_rows(QGraphicsItem* from);
    void glide_step();

    QGraphicsObject* _content;
    qreal _content_height = 0;
    qreal _offset = 0;

    Source _source = Source::NONE;
    int _touch_id = -1;
    bool _dragging = false;
    qreal _press_y = 0, _press_offset = 0, _last_y = 0;
    QPointer<QGraphicsObject> _pressed_row;
    MotionClock _clock;
    // Recent pointer samples for the flick speed: (ms on the clock, scene y).
    std::vector<std::pair<qint64, qreal>> _samples;

    QAbstractAnimation* _glide;
    qint64 _glide_at = 0;  // the clock's time of the glide's last step
    qreal _velocity = 0;  // pixels per second, positive scrolls the content up
};

}  // namespace tilvana
