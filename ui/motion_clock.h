#pragma once
// The kit's sense of passing time for motion: flick speeds, the glide after a flick, the blobs'
// shared ticks, idle swings. Milliseconds on a clock that never goes back; the kit runs on a
// steady clock, and tests hand it one they move by hand.

#include <QtGlobal>

#include <functional>

namespace tilvana {

using MotionClock = std::function<qint64()>;

// A steady clock counting from the moment it is made; copies share the same start.
MotionClock steady_motion_clock();

}  // namespace tilvana
