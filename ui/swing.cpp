#include "ui/swing.h"

#include <QTimer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tilvana {

Swing::Swing(QObject* owner, qreal from, qreal to, int leg_ms, qreal step,
             std::function<void(qreal)> apply, Clock clock)
    : QObject(owner), _from(from), _to(to), _leg_ms(std::max(1, leg_ms)),
      _step(step > 0 ? step : 1), _steps(std::abs(to - from) / _step), _apply(std::move(apply)),
      _clock(clock ? std::move(clock) : steady_motion_clock()), _timer(new QTimer(this)) {
    _timer->setSingleShot(true);
    connect(_timer, &QTimer::timeout, this, &Swing::update_now);
    _started = _clock();
    update_now();
}

qreal Swing::value_at(qint64 t) const {
    const qreal u = (1 - std::cos(std::numbers::pi * qreal(t) / _leg_ms)) / 2;
    return _from + (_to - _from) * u;
}

int Swing::level_at(qint64 t) const {
    const qreal u = (1 - std::cos(std::numbers::pi * qreal(t) / _leg_ms)) / 2;
    return int(std::lround(_steps * u));
}

qreal Swing::stepped_at(qint64 t) const {
    const qreal sign = _to >= _from ? 1 : -1;
    return _from + sign * _step * level_at(t);
}

qint64 Swing::next_change_after(qint64 t) const {
    if (_steps < 0.5) return std::numeric_limits<qint64>::max();  // never moves a whole step
    const qint64 period = 2 * qint64(_leg_ms);
    const qint64 base = t - t % period;
    const qreal phase = qreal(t % period);
    const int level = level_at(t);
    // When, within a period, the swing passes `c` steps on the way there and on the way back.
    const auto rising = [&](qreal c) {
        return qreal(_leg_ms) / std::numbers::pi * std::acos(std::clamp(1 - 2 * c / _steps, -1.0, 1.0));
    };
    const auto falling = [&](qreal c) { return qreal(period) - rising(c); };

    // Worked out to within rounding; a millisecond of slack either way keeps a crossing that
    // falls on `t` itself from being taken for the one after.
    qreal at = 0;
    if (phase < _leg_ms) {
        const qreal c = level + 0.5;
        at = c <= _steps && rising(c) > phase - 1 ? rising(c) : falling(level - 0.5);
    } else {
        const qreal c = level - 0.5;
        at = c >= 0 && falling(c) > phase - 1 ? falling(c) : qreal(period) + rising(0.5);
    }
    // From just before that moment, the first millisecond at which the step is another one.
    for (qint64 u = std::max(t + 1, base + qint64(std::floor(at)) - 2);; ++u)
        if (level_at(u) != level) return u;
}

qint64 Swing::elapsed() const {
    return (_paused ? _paused_at : _clock()) - _started;
}

void Swing::pause() {
    if (_paused) return;
    _paused_at = _clock();
    _paused = true;
    _timer->stop();
}

void Swing::resume() {
    if (!_paused) return;
    _started += _clock() - _paused_at;
    _paused = false;
    update_now();
}

void Swing::update_now() {
    if (_paused) return;
    const qint64 t = elapsed();
    const int level = level_at(t);
    if (level != _level) {
        _level = level;
        if (_apply) _apply(stepped_at(t));
    }
    const qint64 next = next_change_after(t);
    if (next == std::numeric_limits<qint64>::max()) return;
    _timer->start(int(std::min<qint64>(next - t, 60000)));
}

}  // namespace tilvana
