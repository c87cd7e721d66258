/*
 * Makes a clock from a started QElapsedTimer, which the returned function keeps alive.
 */
#include "ui/motion_clock.h"

#include <QElapsedTimer>

#include <memory>

namespace tilvana {

MotionClock steady_motion_clock() {
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    return [timer] { return timer->elapsed(); };
}

}  // namespace tilvana
