#pragma once
// A slow idle motion (Varid's bob, a button's pulse): a value that swings from `from` to `to` and
// back forever, both legs easing in and out along a sine, and that the item follows in whole
// steps only. Between steps it sleeps: instead of waking on every frame, as an animation does,
// it works out when the value next reaches another step and sets one timer for that moment, so
// an idle screen wakes a few times a second rather than sixty.
//
// It belongs to its owner and ends with it. pause() holds it where it is; resume() goes on from
// there.

#include <QElapsedTimer>
#include <QObject>

#include <functional>

#include "ui/motion_clock.h"

class QTimer;

namespace tilvana {

class Swing : public QObject {
    Q_OBJECT

public:
    using Clock = MotionClock;  // milliseconds, never going back

    // Starts at once at `from`. `apply` gets the value rounded to a whole number of `step`s from
    // `from`, each time that changes. `clock` is for tests; by default a steady clock.
    Swing(QObject* owner, qreal from, qreal to, int leg_ms, qreal step,
          std::function<void(qreal)> apply, Clock clock = {});

    qreal from() const { return _from; }
    qreal to() const { return _to; }
    int leg_ms() const { return _leg_ms; }
    qreal step() const { return _step; }

    // The exact value and the stepped value `t` ms into the swing.
    qreal value_at(qint64 t) const;
    qreal stepped_at(qint64 t) const;
    // The first moment after `t` at which the stepped value changes.
    qint64 next_change_after(qint64 t) const;

    // How far into the swing it is now.
    qint64 elapsed() const;
    bool running() const { return !_paused; }
    void pause();
    void resume();
    // Applies the value for now and sets the timer for the next step (the timer calls it).
    void update_now();

private:
    int level_at(qint64 t) const;

    qreal _from, _to;
    int _leg_ms;
    qreal _step;
    qreal _steps;  // the whole swing in steps, fractional
    std::function<void(qreal)> _apply;
    Clock _clock;
    QTimer* _timer;
    qint64 _started = 0;      // on the clock, less the time spent paused
    qint64 _paused_at = 0;
    bool _paused = false;
    int _level = -1;  // the step last applied
};

}  // namespace tilvana
