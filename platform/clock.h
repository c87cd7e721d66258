#pragma once
// The device's clock: local date and time, Unix time and the time zone's offset. Everything that
// asks "what day is it" takes a Clock, so tests can pin the date and move it across midnight.

#include <QDateTime>
#include <QString>

#include "core/civil_date.h"

namespace tilvana {

class Clock {
public:
    virtual ~Clock() = default;
    virtual QDateTime now() const = 0;  // local time

    CivilDate today() const;
    QString today_key() const { return QString::fromStdString(day_key(today())); }  // "20241220"
    QString today_iso() const { return QString::fromStdString(iso_date(today())); }  // "2024-12-20"
    qint64 unix_time() const { return now().toSecsSinceEpoch(); }
    int utc_offset_seconds() const { return now().offsetFromUtc(); }
};

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTime(); }
};

// A clock that shows a set local time until it is moved. For tests, screenshots and replays.
class FixedClock final : public Clock {
public:
    explicit FixedClock(QDateTime at) : _at(std::move(at)) {}
    FixedClock(int year, int month, int day, int hour = 12, int minute = 0)
        : _at(QDate(year, month, day), QTime(hour, minute)) {}

    QDateTime now() const override { return _at; }
    void set(QDateTime at) { _at = std::move(at); }
    void advance_secs(qint64 secs) { _at = _at.addSecs(secs); }

private:
    QDateTime _at;
};

inline CivilDate Clock::today() const {
    const QDate d = now().date();
    return {d.year(), d.month(), d.day()};
}

}  // namespace tilvana
