#pragma once
// The phone's vibration motor. Android has one (the system Vibrator); the desktop has none, so
// there it is absent and a request to vibrate does nothing.

namespace tilvana {

class Vibration {
public:
    virtual ~Vibration() = default;
    virtual bool available() const = 0;
    // Buzzes for `ms` milliseconds; nothing without a motor or for a length below 1.
    virtual void vibrate(int ms) = 0;
};

class SystemVibration final : public Vibration {
public:
    bool available() const override;
    void vibrate(int ms) override;
};

}  // namespace tilvana
