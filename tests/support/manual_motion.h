#pragma once
// Time for the UI kit's motion moved by hand: one count of milliseconds read both by the kit's
// motion clock and by Qt's animation timer (installed as its driver while this object lives), so
// flicks, glides, blobs and bursts run the same on a busy machine as on an idle one, and a test
// never waits on real time.

#include <QAbstractAnimation>
#include <QCoreApplication>

#include <algorithm>

#include "ui/motion_clock.h"

namespace tilvana::test {

class ManualMotion : public QAnimationDriver {
public:
    static constexpr qint64 FRAME_MS = 16;  // a frame of the animation timer

    ManualMotion() { install(); }
    ~ManualMotion() override { uninstall(); }
    ManualMotion(const ManualMotion&) = delete;
    ManualMotion& operator=(const ManualMotion&) = delete;

    MotionClock clock() const {
        return [this] { return _now; };
    }
    qint64 now() const { return _now; }
    qint64 elapsed() const override { return _now; }

    // Time passing between two frames, as between two input events: the clock moves, no
    // animation steps.
    void pass(qint64 ms) { _now += ms; }
    // Plays `ms` of animation in frames of at most FRAME_MS, each frame ticking every animation.
    // Qt starts newly started animations from a posted call, so those are delivered first.
    void run(qint64 ms) {
        while (ms > 0) {
            QCoreApplication::sendPostedEvents();
            const qint64 step = std::min(ms, FRAME_MS);
            _now += step;
            ms -= step;
            advance();
        }
    }

private:
    qint64 _now = 0;
};

}  // namespace tilvana::test
