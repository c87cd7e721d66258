#pragma once
// The phone's share sheet: hands a text to another app of the player's choice. Android has one
// (an ACTION_SEND chooser); the desktop has none, so there it is absent and does nothing.

#include <QString>

namespace tilvana {

class ShareSheet {
public:
    virtual ~ShareSheet() = default;
    virtual bool available() const = 0;
    // Opens the chooser under `chooser_title`. Reports nothing: the player may still cancel.
    virtual void share(const QString& text, const QString& chooser_title) = 0;
};

class SystemShareSheet final : public ShareSheet {
public:
    bool available() const override;
    void share(const QString& text, const QString& chooser_title) override;
};

}  // namespace tilvana
