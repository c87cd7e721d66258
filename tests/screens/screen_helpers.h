#pragma once
// What the tests of the single screens share: a fixture that opens one screen after the test has
// arranged the services, finders by object name, and the scene box of a widget.

#include <gtest/gtest.h>

#include <QRectF>
#include <QString>

#include <utility>
#include <vector>

#include "shell_fixture.h"

namespace tilvana::test {

// The widget's own box (glows and shadows left out) in scene coordinates, which are the window's.
inline QRectF scene_box(const Widget* w) { return w->mapRectToScene(w->box()); }

// Every widget of type T under `root` with the object name `name`, in tree order.
template <class T = Widget>
std::vector<T*> named(QGraphicsItem* root, const QString& name) {
    std::vector<T*> out;
    for (T* w : find_all<T>(root))
        if (w->objectName() == name) out.push_back(w);
    return out;
}

// The one widget of type T named `name` under `root`; null when there is none or more than one.
template <class T = Widget>
T* only(QGraphicsItem* root, const QString& name) {
    const auto all = named<T>(root, name);
    return all.size() == 1 ? all.front() : nullptr;
}

// Effects handed to a player of `sfx` under `name` since the start: the loopback device never
// plays them out, so every one is still sounding.
inline int sounding(const Sfx& sfx, const QString& name) {
    int n = 0;
    for (int i = 0; i < Sfx::POOL_SIZE; ++i) n += sfx.sounding(i) && sfx.held_by(i) == name ? 1 : 0;
    return n;
}

// A stored date and what a screen shows for it in one language.
struct DateCase {
    const char* locale;
    QString stored, shown;
};

// The shell started, then the screen `screen` opened on it.
class ScreenTest : public ShellFixture {
protected:
    explicit ScreenTest(ScreenId screen) : _screen(screen) {}

    // The services first, so a test can arrange the store before the screen is built.
    Services& arrange(const QString& locale = QStringLiteral("en")) {
        Services& s = make_services();
        s.i18n.set_locale(locale);
        return s;
    }

    // Unarranged services start in English.
    void open() {
        if (!services) arrange();
        launch();
        show(_screen);
        ASSERT_EQ(shell->current_name, _screen);
    }

private:
    ScreenId _screen;
};

}  // namespace tilvana::test
