#pragma once
// The phone's vibration motor. Android has one (the system Vibrator); a Linux phone buzzes
// through feedbackd; a desktop without feedbackd has none, so there it is absent and a request
// to vibrate does nothing.

#include <memory>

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
    SystemVibration();
    ~SystemVibration() override;
    bool available() const override;
    void vibrate(int ms) override;

private:
    std::unique_ptr<Vibration> _feedback;  // Linux: feedbackd on the session bus
};

}  // namespace tilvana
