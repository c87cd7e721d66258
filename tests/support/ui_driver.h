#pragma once
// Drives graphics-view screens the way a player does: real mouse, touch and wheel events sent
// through the view's viewport (touches through the window system, so Qt's own touch-to-mouse
// rules apply), plus finders for the items a screen built.
//
// Points are in scene coordinates; items are hit at the centre of their own rect.

#include <QApplication>
#include <QElapsedTimer>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QPointingDevice>
#include <QStringList>
#include <QTest>
#include <QWheelEvent>

#include <memory>
#include <vector>

#include "ui/kit.h"

namespace tilvana::test {

// A frameless view showing the scene 1:1 from (0, 0), shown and exposed, taking touches.
inline std::unique_ptr<QGraphicsView> make_view(QGraphicsScene* scene, QSize size) {
    auto view = std::make_unique<QGraphicsView>(scene);
    view->setFrameShape(QFrame::NoFrame);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view->viewport()->setAttribute(Qt::WA_AcceptTouchEvents);
    scene->setSceneRect(0, 0, size.width(), size.height());
    view->resize(size);
    view->show();
    (void)QTest::qWaitForWindowExposed(view.get());
    QApplication::setActiveWindow(view.get());
    view->setFocus();
    return view;
}

inline QPoint to_viewport(QGraphicsView* view, QPointF scene_point) {
    return view->mapFromScene(scene_point);
}

inline QPointF centre_of(const QGraphicsItem* item) {
    const auto* w = dynamic_cast<const Widget*>(item);
    const QRectF r = w ? w->box() : item->boundingRect();
    return item->mapToScene(r.center());
}

inline void send_mouse(QGraphicsView* view, QEvent::Type type, QPointF scene_point,
                       Qt::MouseButton button, Qt::MouseButtons buttons) {
    QWidget* vp = view->viewport();
    const QPoint local = to_viewport(view, scene_point);
    QMouseEvent e(type, QPointF(local), QPointF(vp->mapToGlobal(local)), button, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(vp, &e);
}

inline void mouse_press(QGraphicsView* view, QPointF at) {
    send_mouse(view, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}
inline void mouse_move(QGraphicsView* view, QPointF at, bool held = true) {
    send_mouse(view, QEvent::MouseMove, at, Qt::NoButton, held ? Qt::LeftButton : Qt::NoButton);
}
inline void mouse_release(QGraphicsView* view, QPointF at) {
    send_mouse(view, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

inline void click_at(QGraphicsView* view, QPointF at) {
    mouse_press(view, at);
    mouse_release(view, at);
}
inline void click(QGraphicsView* view, QGraphicsItem* item) { click_at(view, centre_of(item)); }

// Press at `from`, move in `steps` equal steps to `to`, release there.
inline void mouse_drag(QGraphicsView* view, QPointF from, QPointF to, int steps = 10) {
    mouse_press(view, from);
    for (int i = 1; i <= steps; ++i) mouse_move(view, from + (to - from) * (qreal(i) / steps));
    mouse_release(view, to);
}

inline QPointingDevice* touch_device() {
    static QPointingDevice* device = QTest::createTouchDevice();
    return device;
}

inline void touch_press(QGraphicsView* view, int id, QPointF at) {
    QTest::touchEvent(view->viewport(), touch_device()).press(id, to_viewport(view, at), view->viewport());
}
inline void touch_move(QGraphicsView* view, int id, QPointF at) {
    QTest::touchEvent(view->viewport(), touch_device()).move(id, to_viewport(view, at), view->viewport());
}
inline void touch_release(QGraphicsView* view, int id, QPointF at) {
    QTest::touchEvent(view->viewport(), touch_device()).release(id, to_viewport(view, at), view->viewport());
}

inline void touch_tap_at(QGraphicsView* view, QPointF at, int id = 0) {
    touch_press(view, id, at);
    touch_release(view, id, at);
}
inline void touch_tap(QGraphicsView* view, QGraphicsItem* item, int id = 0) {
    touch_tap_at(view, centre_of(item), id);
}

inline void touch_drag(QGraphicsView* view, QPointF from, QPointF to, int steps = 10, int id = 0) {
    touch_press(view, id, from);
    for (int i = 1; i <= steps; ++i) touch_move(view, id, from + (to - from) * (qreal(i) / steps));
    touch_release(view, id, to);
}

// One wheel turn of `delta` eighths of a degree (120 is one notch; positive turns away).
inline void wheel(QGraphicsView* view, QPointF at, int delta) {
    QWidget* vp = view->viewport();
    const QPoint local = to_viewport(view, at);
    QWheelEvent e(QPointF(local), QPointF(vp->mapToGlobal(local)), QPoint(), QPoint(0, delta),
                  Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(vp, &e);
}

// Lets `ms` milliseconds of events, timers and animations pass.
inline void settle(int ms = 0) {
    QElapsedTimer t;
    t.start();
    do {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    } while (t.elapsed() < ms);
}

// Every item of type T in the tree under `root` (root included), in tree order.
template <typename T>
std::vector<T*> find_all(QGraphicsItem* root) {
    std::vector<T*> out;
    if (!root) return out;
    if (auto* t = dynamic_cast<T*>(root)) out.push_back(t);
    for (QGraphicsItem* child : root->childItems()) {
        auto more = find_all<T>(child);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

inline Label* find_label(QGraphicsItem* root, const QString& text) {
    for (Label* l : find_all<Label>(root))
        if (l->text() == text) return l;
    return nullptr;
}

inline QStringList labels_text(QGraphicsItem* root) {
    QStringList out;
    for (Label* l : find_all<Label>(root)) out << l->text();
    return out;
}

}  // namespace tilvana::test
