// The game on a phone's Wayland shell, a headless Weston at 360x720 logical pixels and scale 2
// (tests/wayland/under_weston.sh starts it): Qt sees that screen at twice its pixels, the menu
// laid out 360 pixels wide shows every control whole, and the game's own --screenshot there is
// the picture the offscreen platform makes at the same size and ratio.

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QScreen>

#include <vector>

#include "screens/menu_screen.h"
#include "shell_fixture.h"
#include "support/child_process.h"
#include "ui/widgets.h"

namespace tilvana {
namespace {

using namespace Qt::StringLiterals;

// The whole screen in logical pixels; at ratio 2 that is 720x1440 physical ones.
const QSize PHONE(360, 720);
// The window is 80 logical pixels shorter than the screen. It has to agree with the --size 360x640
// passed in screenshot() and the 720x1280 expected of its picture.
const QSize WINDOW(360, 640);

TEST(Weston, QtSeesThePhoneScreenAtTwiceItsPixels) {
    // Fatal, because the sizes below hold only for the Weston screen and would fail misleadingly
    // on another platform.
    ASSERT_EQ(QGuiApplication::platformName(), u"wayland"_s) << "run under tests/wayland/under_weston.sh";
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->geometry().size(), PHONE);
    EXPECT_EQ(screen->devicePixelRatio(), 2.0);
}

class WestonMenu : public test::ShellFixture {};

TEST_F(WestonMenu, AtThreeHundredSixtyPixelsShowsEveryControlWhole) {
    ASSERT_EQ(QGuiApplication::platformName(), u"wayland"_s);
    for (const QString& locale : {u"fa"_s, u"en"_s}) {
        SCOPED_TRACE(locale.toStdString());
        // The second locale starts by closing what the first one launched; locale, window size and
        // scale are all set before launch().
        close();
        make_services().i18n.set_locale(locale);
        window_size = WINDOW;
        scale.reset();  // as the game draws it
        launch();
        auto* menu = current_as<MenuScreen>();
        ASSERT_TRUE(menu);
        EXPECT_EQ(view()->devicePixelRatioF(), 2.0);
        EXPECT_EQ(view()->size(), WINDOW);

        const QRectF window(QPointF(0, 0), QSizeF(WINDOW));
        std::vector<const Pressable*> buttons;
        int labels = 0;
        for (const Pressable* p : test::find_all<Pressable>(menu)) {
            if (!p->isVisible()) continue;
            const auto* b = dynamic_cast<const Button*>(p);
            const auto* ib = dynamic_cast<const IconButton*>(p);
            // The text serves the failure messages only. A Pressable that is neither kind of
            // button leaves it empty and still has its box checked.
            const QString text = b ? b->text() : ib ? ib->text() : QString();
            // From item to scene to view coordinates, so that the box is in the window's logical
            // pixels even where the view scales the scene.
            const QRectF box = view()->mapFromScene(p->mapRectToScene(p->box())).boundingRect();
            EXPECT_TRUE(window.contains(box)) << text.toStdString();
            if (const Label* l = b ? b->label() : ib ? ib->label() : nullptr) EXPECT_TRUE(l->text_fits()) << text.toStdString();
            buttons.push_back(p);
        }
        // Goes over the visible labels whether or not a button owns them; an empty one has nothing
        // to cut off.
        for (const Label* l : test::find_all<Label>(menu)) {
            if (!l->isVisible() || l->text().isEmpty()) continue;
            EXPECT_TRUE(l->text_fits()) << l->text().toStdString();
            ++labels;
        }
        // Keeps the test from passing on an empty menu, where the loops would check nothing: 1
        // play button and 6 in the grid make 7.
        EXPECT_GE(buttons.size(), 7u) << "play, the six of the grid";
        EXPECT_GT(labels, 0);
        for (size_t i = 0; i < buttons.size(); ++i)
            for (size_t j = i + 1; j < buttons.size(); ++j) {
                const QRectF a = buttons[i]->mapRectToScene(buttons[i]->box());
                const QRectF b = buttons[j]->mapRectToScene(buttons[j]->box());
                // A control nested in another overlaps it by design.
                if (buttons[i]->isAncestorOf(buttons[j]) || buttons[j]->isAncestorOf(buttons[i])) continue;
                // Shrinking one box by half a pixel a side forgives rounding: if a ends at 100.3
                // and b begins at 100, a counts as ending at 99.8 and they do not meet.
                EXPECT_FALSE(a.adjusted(0.5, 0.5, -0.5, -0.5).intersects(b)) << "controls " << i << " and " << j;
            }
    }
}

// Runs the game as a child process and reads back the PNG it wrote. The platform's name is part of
// both the picture's name and the data folder, so the two runs of one screen and locale do not
// share files. A failed run is recorded and answers a null image.
QImage screenshot(const QProcessEnvironment& env, const QString& dir, const QString& screen, const QString& locale) {
    QProcess game;
    game.setProcessEnvironment(env);
    const QString out = dir + u'/' + screen + u'-' + locale + u'-' + env.value(u"QT_QPA_PLATFORM"_s) + u".png"_s;
    start_program(game, QStringLiteral(TILVANA_PROGRAM),
                  {u"--data-dir"_s, dir + u"/data-"_s + env.value(u"QT_QPA_PLATFORM"_s), u"--size"_s, u"360x640"_s,
                   u"--locale"_s, locale, u"--screenshot"_s, screen, u"--out"_s, out});
    if (!game.waitForFinished(120000) || game.exitCode() != 0) {
        ADD_FAILURE() << game.readAllStandardError().toStdString();
        return {};
    }
    // One common format makes the two pictures comparable with !=. An unreadable file stays a null
    // image through the conversion.
    return QImage(out).convertToFormat(QImage::Format_RGB32);
}

// How many pixels of two pictures of one size differ, and where.
std::string differences(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return "size";
    // Starts empty, so the first differing pixel sets the bounds and later ones widen them: (3, 4)
    // and (10, 6) give 8x3 at (3, 4).
    QRect where;
    int count = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) {
                ++count;
                where |= QRect(x, y, 1, 1);
            }
    return QStringLiteral("%1 pixels, within %2x%3 at (%4, %5)")
        .arg(count).arg(where.width()).arg(where.height()).arg(where.x()).arg(where.y()).toStdString();
}

TEST(Weston, TheGamesScreenshotIsTheOffscreenOne) {
    QTemporaryDir dir;
    QProcessEnvironment wayland = QProcessEnvironment::systemEnvironment();
    ASSERT_EQ(wayland.value(u"QT_QPA_PLATFORM"_s), u"wayland"_s);
    wayland.insert(u"ALSOFT_DRIVERS"_s, u"null"_s);
    // Copied after the sound driver is set, so both runs have the null one.
    QProcessEnvironment offscreen = wayland;
    offscreen.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    // Stands in for the ratio Weston's screen supplies, so 360x640 becomes 720x1280 here too.
    offscreen.insert(u"QT_SCALE_FACTOR"_s, u"2"_s);
    offscreen.remove(u"WAYLAND_DISPLAY"_s);
    for (const QString& screen : {u"menu"_s, u"game"_s})
        for (const QString& locale : {u"fa"_s, u"en"_s}) {
            SCOPED_TRACE((screen + u' ' + locale).toStdString());
            const QImage on_weston = screenshot(wayland, dir.path(), screen, locale);
            const QImage off = screenshot(offscreen, dir.path(), screen, locale);
            ASSERT_FALSE(on_weston.isNull());
            EXPECT_EQ(on_weston.size(), QSize(720, 1280)) << "the window's pixels at ratio 2";
            // The match must be exact. A null offscreen picture also lands here, reported as a
            // difference in size.
            if (on_weston != off) {
                dir.setAutoRemove(false);  // the pictures stay for a look
                ADD_FAILURE() << "the pictures differ in " << differences(on_weston, off) << "; both are in "
                              << dir.path().toStdString();
            }
        }
}

}  // namespace
}  // namespace tilvana
