/*
 * Turns mouse, touch and wheel input into one clamped offset and moves the content item by its
 * negative. Presses on rows arrive through sceneEventFilter, those on the bare list through its
 * own handlers; both feed begin, follow and finish, while _source and _touch_id say which pointer
 * is being followed. A fast enough release starts the glide, whose frame ticks call glide_step
 * until it is slow or reaches an end. Drag, glide and wheel all move the content through
 * scroll_to, which also emits scrolled.
 */
#include "ui/scroll_list.h"

#include <QAbstractAnimation>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSceneWheelEvent>
#include <QTouchEvent>

#include <algorithm>
#include <cmath>

namespace tilvana {

namespace {

// Holds the rows; paints nothing itself and moves as a whole when the list scrolls.
class Content : public QGraphicsObject {
public:
    explicit Content(QGraphicsItem* parent) : QGraphicsObject(parent) {
        setFlag(ItemHasNoContents);
        setAcceptedMouseButtons(Qt::NoButton);
    }
    QRectF boundingRect() const override { return {}; }
    void paint(QPainter*, const QStyleOptionGraphicsItem*, QWidget*) override {}
};

// An endless animation that only calls back on each frame of Qt's animation timer.
class FrameTicks : public QAbstractAnimation {
public:
    FrameTicks(std::function<void()> tick, QObject* parent)
        : QAbstractAnimation(parent), _tick(std::move(tick)) {}
    // A duration of -1 is undefined to Qt, so the animation runs until it is stopped.
    int duration() const override { return -1; }

protected:
    void updateCurrentTime(int) override { _tick(); }

private:
    std::function<void()> _tick;
};

// The glide after a flick loses this share of its speed per second; flicks slower than
// MIN_FLICK_SPEED do not glide at all, and a glide ends below STOP_SPEED.
constexpr qreal FRICTION_PER_SECOND = 0.87;
constexpr qreal MIN_FLICK_SPEED = 60;  // pixels per second
// A glide that starts at 1000 pixels per second is down to 130 after one second and reaches this
// speed after about 2.2 seconds.
constexpr qreal STOP_SPEED = 12;
constexpr qint64 FLICK_WINDOW_MS = 100;  // the pointer's last moves that set the flick speed
constexpr qint64 FLICK_MIN_SPAN_MS = 8;  // shorter spans give no trustworthy speed

}  // namespace

ScrollList::ScrollList(QSizeF size, QGraphicsItem* parent, MotionClock clock)
    : Widget(parent),
      _content(new Content(this)),
      _clock(clock ? std::move(clock) : steady_motion_clock()),
      _glide(new FrameTicks([this] { glide_step(); }, this)) {
    setFlag(ItemClipsChildrenToShape);
    setFlag(ItemHasNoContents);
    // Lets sceneEventFilter see the rows' events before the rows do, so that a press on a row can
    // turn into a scroll.
    setFiltersChildEvents(true);
    setAcceptedMouseButtons(Qt::LeftButton);
    setAcceptTouchEvents(true);
    set_size(size);
}

void ScrollList::set_content_height(qreal height) {
    _content_height = std::max<qreal>(0, height);
    // Shorter content can leave the old offset past the new end, so it is clamped again.
    scroll_to(_offset);
}

qreal ScrollList::max_offset() const { return std::max<qreal>(0, _content_height - size().height()); }

// max_offset() is at least 0, which keeps clamp's bounds in order when the content is shorter than
// the list. Content 500 high in a list 200 high gives offsets from 0 to 300. Nothing is emitted
// when the position stays the same.
void ScrollList::scroll_to(qreal offset) {
    offset = std::clamp(offset, 0.0, max_offset());
    if (offset == _offset && _content->pos().y() == -offset) return;
    _offset = offset;
    _content->setPos(0, -offset);
    emit scrolled(offset);
}

QRectF ScrollList::visible_rect() const {
    return QRectF(0, _offset, size().width(), size().height());
}

bool ScrollList::gliding() const { return _glide->state() == QAbstractAnimation::Running; }

void ScrollList::size_changed() { scroll_to(_offset); }

// Starts following one pointer. A running glide stops first, so a press halts a moving list and
// _press_offset is taken from a resting one. The press counts as the first speed sample.
void ScrollList::begin(Source source, int touch_id, qreal scene_y) {
    stop_glide();
    _source = source;
    _touch_id = touch_id;
    _dragging = false;
    _press_y = _last_y = scene_y;
    _press_offset = _offset;
    _samples.clear();
    _samples.emplace_back(_clock(), scene_y);
}

bool ScrollList::follow(qreal scene_y) {
    if (_source == Source::NONE) return false;
    _last_y = scene_y;
    // Once dragging, the content point that was pressed stays under the pointer.
    if (!_dragging && std::abs(scene_y - _press_y) > DRAG_THRESHOLD) _dragging = true;
    const qint64 now = _clock();
    _samples.emplace_back(now, scene_y);
    // Old samples go so that the speed reflects the end of the move, but two stay, since finish()
    // needs a pair.
    while (_samples.size() > 2 && now - _samples.front().first > FLICK_WINDOW_MS)
        _samples.erase(_samples.begin());
    if (_dragging) scroll_to(_press_offset - (scene_y - _press_y));
    return _dragging;
}

// Ends the press and glides if it was a fast enough drag. The speed is the distance between the
// oldest and newest samples over their time, negated because a pointer moving up raises the
// offset: 50 pixels up in 50 ms gives +1000 pixels per second.
void ScrollList::finish() {
    const bool was_drag = _dragging;
    _source = Source::NONE;
    _touch_id = -1;
    _dragging = false;
    if (!was_drag || _samples.size() < 2) return;
    const auto& [t0, y0] = _samples.front();
    const auto& [t1, y1] = _samples.back();
    // Serves the rest check below and is also the moment from which the first glide step measures
    // its time.
    _glide_at = _clock();
    if (_glide_at - t1 > FLICK_WINDOW_MS) return;  // the pointer came to rest
    if (t1 - t0 < FLICK_MIN_SPAN_MS) return;
    _velocity = -(y1 - y0) * 1000.0 / qreal(t1 - t0);
    if (std::abs(_velocity) < MIN_FLICK_SPEED) return;
    _glide->start();
}

void ScrollList::glide_step() {
    const qint64 now = _clock();
    // A step of zero length would leave the offset unchanged, and the test at the end would take
    // that for the edge of the list and stop the glide.
    if (now <= _glide_at) return;  // no time has passed since the last step
    const qreal dt = (now - _glide_at) / 1000.0;
    _glide_at = now;
    const qreal before = _offset;
    scroll_to(_offset + _velocity * dt);
    // Raising to the power of dt makes the slowdown independent of the frame rate. At 1000 pixels
    // per second, a 16 ms step moves 16 pixels and leaves about 968.
    _velocity *= std::pow(1 - FRICTION_PER_SECOND, dt);
    // An unchanged offset means scroll_to clamped the move away at the top or bottom.
    if (std::abs(_velocity) < STOP_SPEED || _offset == before) stop_glide();
}

void ScrollList::stop_glide() {
    _glide->stop();
    _velocity = 0;
}

// Walks from the touched item up to the list, so a Pressable that encloses the item is cancelled
// too.
void ScrollList::cancel_pressed_rows(QGraphicsItem* from) {
    for (QGraphicsItem* item = from; item && item != this; item = item->parentItem()) {
        if (auto* p = dynamic_cast<Pressable*>(item)) p->cancel_press();
    }
}

void ScrollList::mousePressEvent(QGraphicsSceneMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        event->ignore();
        return;
    }
    // A press that a row let through has already been begun by the filter; beginning again is
    // skipped.
    if (_source != Source::MOUSE) begin(Source::MOUSE, -1, event->scenePos().y());
    event->accept();
}

void ScrollList::mouseMoveEvent(QGraphicsSceneMouseEvent* event) {
    if (_source == Source::MOUSE) follow(event->scenePos().y());
}

void ScrollList::mouseReleaseEvent(QGraphicsSceneMouseEvent* event) {
    if (event->button() == Qt::LeftButton && _source == Source::MOUSE) finish();
}

void ScrollList::wheelEvent(QGraphicsSceneWheelEvent* event) {
    // With nothing to scroll, the event is left for whatever lies beneath.
    if (event->orientation() != Qt::Vertical || max_offset() <= 0) {
        event->ignore();
        return;
    }
    stop_glide();
    // Pixel deltas are preferred where the device gives them. Otherwise delta() is in eighths of a
    // degree: 120 is 15 degrees, or 60 pixels, and a positive value scrolls towards the top.
    const qreal pixels = !event->pixelDelta().isNull()
                             ? event->pixelDelta().y()
                             : event->delta() / 8.0 * WHEEL_PIXELS_PER_DEGREE;
    scroll_to(_offset - pixels);
    event->accept();
}

bool ScrollList::sceneEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
        for (const QEventPoint& p : static_cast<QTouchEvent*>(event)->points()) {
            if (p.state() == QEventPoint::Stationary) continue;
            const qreal y = p.scenePosition().y();
            // The first finger down is followed by its id; further fingers are passed over until
            // it lifts.
            if (_source == Source::NONE && p.state() == QEventPoint::Pressed)
                begin(Source::TOUCH, p.id(), y);
            else if (_source == Source::TOUCH && p.id() == _touch_id) {
                if (p.state() == QEventPoint::Released) finish();
                else follow(y);
            }
        }
        event->accept();
        return true;
    case QEvent::TouchCancel:
        // A cancelled touch skips finish(), so it cannot start a glide.
        if (_source == Source::TOUCH) {
            _source = Source::NONE;
            _dragging = false;
        }
        event->accept();
        return true;
    default:
        return Widget::sceneEvent(event);
    }
}

bool ScrollList::sceneEventFilter(QGraphicsItem* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::GraphicsSceneMousePress: {
        auto* e = static_cast<QGraphicsSceneMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) begin(Source::MOUSE, -1, e->scenePos().y());
        // The row still gets the press, since it may turn out to be a tap.
        return false;
    }
    case QEvent::GraphicsSceneMouseMove: {
        if (_source != Source::MOUSE) return false;
        const bool was_drag = _dragging;
        if (!follow(static_cast<QGraphicsSceneMouseEvent*>(event)->scenePos().y())) return false;
        // Done once, on the move that crosses the threshold; from then on the row sees no more of
        // the moves.
        if (!was_drag) cancel_pressed_rows(watched);
        return true;
    }
    case QEvent::GraphicsSceneMouseRelease: {
        if (_source != Source::MOUSE) return false;
        // Read before finish() clears it. A release that ends a drag is kept from the row, while a
        // tap's release goes through.
        const bool was_drag = _dragging;
        finish();
        return was_drag;
    }
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd: {
        bool consume = false;
        for (const QEventPoint& p : static_cast<QTouchEvent*>(event)->points()) {
            if (p.state() == QEventPoint::Stationary) continue;
            const qreal y = p.scenePosition().y();
            if (_source == Source::NONE && p.state() == QEventPoint::Pressed) {
                begin(Source::TOUCH, p.id(), y);
            } else if (_source == Source::TOUCH && p.id() == _touch_id) {
                if (p.state() == QEventPoint::Released) {
                    // As with the mouse, the drag state has to be read before finish() resets it.
                    consume = _dragging;
                    finish();
                } else {
                    const bool was_drag = _dragging;
                    if (follow(y)) {
                        if (!was_drag) cancel_pressed_rows(watched);
                        consume = true;
                    }
                }
            }
        }
        if (consume) event->accept();
        return consume;
    }
    case QEvent::TouchCancel:
        if (_source == Source::TOUCH) {
            _source = Source::NONE;
            _dragging = false;
        }
        return false;
    default:
        return false;
    }
}

}  // namespace tilvana
