#pragma once
// A vibration motor that records the length of every buzz it was asked for.

#include <QList>

#include "platform/vibration.h"

namespace tilvana {

class FakeVibration final : public Vibration {
public:
    bool present = true;
    QList<int> lengths;

    bool available() const override { return present; }
    void vibrate(int ms) override {
        if (present && ms >= 1) lengths.append(ms);
    }
};

}  // namespace tilvana
