#pragma once
// A clipboard held in memory. `keeps_text` false stands for a clipboard that takes the text but
// reads back something else (another app wrote over it, or the system refused).

#include <QString>
#include <QStringList>

#include "platform/clipboard.h"

namespace tilvana {

class FakeClipboard final : public Clipboard {
public:
    bool present = true;
    bool keeps_text = true;
    QString held;
    QStringList set_calls;

    bool available() const override { return present; }
    void set_text(const QString& text) override {
        set_calls.append(text);
        if (keeps_text) held = text;
    }
    QString text() const override { return held; }
};

}  // namespace tilvana
