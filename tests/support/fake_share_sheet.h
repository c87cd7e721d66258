#pragma once
// A share sheet that records what it was asked to share.

#include <QList>
#include <QString>

#include "platform/share_sheet.h"

namespace tilvana {

class FakeShareSheet final : public ShareSheet {
public:
    struct Shared {
        QString text;
        QString chooser_title;
    };

    bool present = true;
    QList<Shared> shared;

    bool available() const override { return present; }
    void share(const QString& text, const QString& chooser_title) override {
        shared.append({text, chooser_title});
    }
};

}  // namespace tilvana
