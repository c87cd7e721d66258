#pragma once
// The system clipboard, as far as sharing needs it: put a text on it and read it back.

#include <QString>

namespace tilvana {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual bool available() const = 0;
    virtual void set_text(const QString& text) = 0;
    // "" when the clipboard holds no text.
    virtual QString text() const = 0;
};

// Qt's clipboard. Present while a QGuiApplication runs on a platform that offers a clipboard;
// without one (a console program, a QCoreApplication) it is absent and does nothing.
class SystemClipboard final : public Clipboard {
public:
    bool available() const override;
    void set_text(const QString& text) override;
    QString text() const override;
};

}  // namespace tilvana
