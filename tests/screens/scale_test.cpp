// The window as a phone screen: every screen lays out in layout pixels, the same at any scale,
// and what is rendered ahead follows the scale; and the game sleeps while it cannot be seen.

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QGraphicsPixmapItem>
#include <QPixmapCache>
#include <QTimer>
#include <QVariantAnimation>

#include <map>
#include <vector>

#include "screens/menu_screen.h"
#include "ui/kit.h"
#include "ui/swing.h"
#include "shell_fixture.h"

namespace tilvana {
namespace {

class ScaleTest : public test::ShellFixture {
protected:
    ScaleTest() { scale.reset(); }
};

struct Placed {
    QString what;
    QRectF rect;  // in the scene, in layout pixels
    friend bool operator==(const Placed&, const Placed&) = default;
};

// Every text and control of the screen, with where it is laid out.
std::vector<Placed> placements(QGraphicsItem* root) {
    std::vector<Placed> out;
    std::vector<QGraphicsItem*> items;
    for (auto* l : test::find_all<Label>(root)) items.push_back(l);
    for (auto* p : test::find_all<Pressable>(root)) items.push_back(p);
    for (QGraphicsItem* item : items) {
        if (!item->isVisible()) continue;
        const auto* w = static_cast<const Widget*>(dynamic_cast<const Widget*>(item));
        QString what = QString::fromLatin1(dynamic_cast<QObject*>(item)->metaObject()->className());
        if (const auto* l = dynamic_cast<const Label*>(item))
            what += u' ' + l->text() + QStringLiteral(" %1px").arg(l->font().pixelSize());
        // Positions summed up the parents, so the Play pulse's scale does not count.
        QPointF at;
        for (const QGraphicsItem* p = item; p && p != root; p = p->parentItem()) at += p->pos();
        out.push_back({what, QRectF(at, w->size())});
    }
    return out;
}

TEST(ScaleFor, APhoneIsDrawnOneToOneAndATallerWindowAsAPhone) {
    struct Case {
        QSizeF window;
        qreal scale;
    };
    const Case cases[] = {
        {{412, 900}, 1},      // a tall phone in its own pixels
        {{360, 640}, 1},
        {{1280, 800}, 1},     // a landscape desktop window keeps its pixels
        {{708, 1260}, 1.75},  // the default desktop window: 405 x 720
        {{720, 1280}, 1.75},
        {{1080, 1920}, 2.5},
        {{1440, 2560}, 3.5},
        {{400, 2000}, 1},     // never narrower than a phone: 400 / 360 allows no step
        {{200, 8192}, 1},
        {{8192, 8192}, 11.25},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Shell::scale_for(c.window), c.scale) << c.window.width() << "x" << c.window.height();
        const qreal s = Shell::scale_for(c.window);
        if (s > 1) {
            EXPECT_GE(c.window.width() / s, Shell::PHONE_MIN_WIDTH);
        }
    }
}

TEST_F(ScaleTest, EveryScreenHasTheSameLayoutAtTwiceTheScale) {
    window_size = QSize(720, 1280);
    launch();
    ASSERT_EQ(shell->scale(), 1.75);
    const QSizeF layout = services->ui.vp();
    EXPECT_NEAR(layout.width(), 720 / 1.75, 1e-9);
    EXPECT_NEAR(layout.height(), 1280 / 1.75, 1e-9);

    for (const ScreenId id : shell->table().keys()) {
        SCOPED_TRACE(screen_name(id).toStdString());
        resize(QSize(720, 1280));
        show(id);
        settle_network();  // the global board shows what its request brought
        const std::vector<Placed> small = placements(current());
        ASSERT_FALSE(small.empty());

        resize(QSize(1440, 2560));
        ASSERT_EQ(shell->scale(), 3.5);
        EXPECT_EQ(services->ui.vp(), layout);
        EXPECT_EQ(services->ui.pixel_ratio(), 3.5 * view()->devicePixelRatioF());
        // Relaid out for the new scale, and the same as a build afresh at it.
        settle_network();
        EXPECT_EQ(placements(current()), small);
        show(id);
        settle_network();
        const std::vector<Placed> large = placements(current());
        ASSERT_EQ(large.size(), small.size());
        for (std::size_t i = 0; i < large.size(); ++i) {
            EXPECT_EQ(large[i], small[i]) << large[i].what.toStdString();
        }
        // On the window the same layout is twice as large.
        for (const Label* l : test::find_all<Label>(current())) {
            if (!l->isVisible()) continue;
            const QRectF in_window =
                view()->viewportTransform().mapRect(l->mapRectToScene(l->box()));
            const QRectF in_scene = l->mapRectToScene(l->box());
            EXPECT_NEAR(in_window.left() / 3.5, in_scene.left(), 1e-6);
            EXPECT_NEAR(in_window.width() / 3.5, in_scene.width(), 1e-6);
        }
    }
}

TEST_F(ScaleTest, PicturesMadeAheadFollowTheScale) {
    for (const auto& [window, ratio] : {std::pair{QSize(720, 1280), 1.75}, std::pair{QSize(1440, 2560), 3.5}}) {
        SCOPED_TRACE(ratio);
        window_size = window;
        close();
        launch();
        auto* menu = current_as<MenuScreen>();
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(services->ui.pixel_ratio(), ratio);

        // The backdrop covers the window in its own pixels.
        const QPixmap backdrop = menu->backdrop()->pixmap();
        EXPECT_EQ(backdrop.size(), window);
        EXPECT_EQ(backdrop.devicePixelRatio(), ratio);

        // An icon: its layout side, times the ratio.
        const Icon* icon = menu->play_button()->icon();
        ASSERT_NE(icon, nullptr);
        ASSERT_FALSE(icon->is_empty());
        EXPECT_EQ(icon->pixmap().devicePixelRatio(), ratio);
        const QSize px = icon->pixmap().size();
        EXPECT_EQ(std::max(px.width(), px.height()), qRound(icon->side() * ratio));

        // The pulsing Play button is one picture, sharp up to the top of its pulse.
        view()->grab();
        EXPECT_DOUBLE_EQ(menu->play_button()->picture_ratio(), ratio * MenuScreen::PULSE_SCALE);

        // A glow: its layout size, times the ratio.
        const QPixmap glow = glow_pixmap(QSizeF(40, 20), 6, 4, Qt::white, ratio);
        EXPECT_EQ(glow.size(), QSize(int(std::ceil(50 * ratio)), int(std::ceil(30 * ratio))));
        EXPECT_EQ(glow.deviceIndependentSize(), QSizeF(glow.size()) / ratio);
    }
}

// A tile renders its picture at the ratio it is drawn at, so on a scaled window its number is as
// sharp as the window's pixels.
TEST_F(ScaleTest, ATileIsRenderedAtTheRatioOfTheWindowItIsDrawnIn) {
    for (const auto& [window, ratio] : {std::pair{QSize(720, 1280), 1.75}, std::pair{QSize(1440, 2560), 3.5}}) {
        SCOPED_TRACE(ratio);
        window_size = window;
        close();
        launch();
        Tile* tile = services->ui.tile(128, 60, 1.0, current());
        tile->setPos(100, 100);
        view()->grab();
        EXPECT_EQ(tile->picture_ratio(), ratio);
        const QSizeF bounds = tile->boundingRect().size() * ratio;
        EXPECT_EQ(tile->picture_size(), QSize(int(std::ceil(bounds.width())), int(std::ceil(bounds.height()))));
    }
}

// The play screen sizes the picture cache for a board of every tile value in the window's own
// pixels; once the player has left it, the cache is back to what the other screens need.
TEST_F(ScaleTest, LeavingThePlayScreenGivesItsPictureCacheBack) {
    window_size = QSize(1080, 1920);
    scale.reset();
    launch();
    auto* settle_timer = shell->findChild<QTimer*>(QStringLiteral("pictures settle"));
    ASSERT_NE(settle_timer, nullptr);
    settle_timer->stop();
    show(ScreenId::game);
    EXPECT_GT(QPixmapCache::cacheLimit(), Shell::PICTURE_CACHE_KB);
    show(ScreenId::menu);
    test::settle();
    EXPECT_EQ(QPixmapCache::cacheLimit(), Shell::PICTURE_CACHE_KB);
    // And once the menu is back and settled, its own pictures go as after the first frame.
    EXPECT_TRUE(settle_timer->isActive());
    // A screen that is not the play screen leaves it as it is.
    show(ScreenId::settings);
    test::settle();
    EXPECT_EQ(QPixmapCache::cacheLimit(), Shell::PICTURE_CACHE_KB);
}

// The pictures the first frame cached are let go once the start has settled; the window still
// shows the menu, drawn again where it changes.
TEST_F(ScaleTest, TheFirstFramesPicturesGoOnceTheStartHasSettled) {
    window_size = QSize(1080, 1920);
    launch();
    shell->view()->repaint();  // the first frame
    auto* settle_timer = shell->findChild<QTimer*>(QStringLiteral("pictures settle"));
    ASSERT_NE(settle_timer, nullptr);
    EXPECT_TRUE(settle_timer->isActive());
    EXPECT_EQ(settle_timer->interval(), Shell::PICTURES_SETTLE_MS);
    const QString key = QStringLiteral("test: a picture of the first frame");
    ASSERT_TRUE(QPixmapCache::insert(key, QPixmap(64, 64)));

    settle_timer->start(0);  // its time has come
    test::settle();
    QPixmap found;
    EXPECT_FALSE(QPixmapCache::find(key, &found));
    EXPECT_EQ(QPixmapCache::cacheLimit(), Shell::PICTURE_CACHE_KB);
    EXPECT_FALSE(shell->view()->grab().isNull());
    // Only once: another paint starts nothing.
    shell->view()->repaint();
    EXPECT_FALSE(settle_timer->isActive());
}

// ---- asleep when hidden ----

struct Running {
    std::vector<QAbstractAnimation*> animations;
    std::vector<QTimer*> timers;  // besides the swings' own
    std::vector<Swing*> swings;
    bool empty() const { return animations.empty() && timers.empty() && swings.empty(); }
};

Running running_under(QGraphicsItem* root) {
    Running r;
    std::vector<QGraphicsItem*> pending{root};
    while (!pending.empty()) {
        QGraphicsItem* item = pending.back();
        pending.pop_back();
        if (QGraphicsObject* o = item->toGraphicsObject()) {
            for (QAbstractAnimation* a : o->findChildren<QAbstractAnimation*>())
                if (!a->group() && a->state() == QAbstractAnimation::Running) r.animations.push_back(a);
            for (QTimer* t : o->findChildren<QTimer*>())
                if (t->isActive() && !qobject_cast<Swing*>(t->parent())) r.timers.push_back(t);
            for (Swing* s : o->findChildren<Swing*>())
                if (s->running()) r.swings.push_back(s);
        }
        for (QGraphicsItem* c : item->childItems()) pending.push_back(c);
    }
    return r;
}

// A screen with a looping animation and a running timer of its own, besides a burst.
class Busy : public Screen {
public:
    using Screen::Screen;
    void start() override {
        Panel* p = services.ui.panel(Qt::red, 4, this);
        p->set_size(QSizeF(40, 40));
        auto* a = new QVariantAnimation(p);
        a->setStartValue(0.0);
        a->setEndValue(1.0);
        a->setDuration(5000);
        a->setLoopCount(-1);
        a->start();
        auto* t = new QTimer(p);
        t->start(1000);
        services.ui.burst(this, QPointF(100, 100), Qt::yellow);
    }
    void relayout() override {
        clear();
        start();
    }
};
// Where the busy screen stands in the table.
constexpr ScreenId BUSY = ScreenId::settings;

TEST_F(ScaleTest, HidingPausesEveryAnimationTimerAndTheSoundAndShowingResumesThemInStep) {
    table.insert(BUSY, [](Services& s) { return std::make_unique<Busy>(s); });
    launch();
    // Hidden by the game's own window, or still shown but nowhere to be seen (unmapped by the
    // window manager, on another desktop), as the window's expose events tell the shell.
    struct Way {
        const char* what;
        std::function<void()> hide, show;
    };
    const Way ways[] = {
        {"hidden", [this] { view()->hide(); }, [this] { view()->show(); }},
        {"not exposed", [this] { shell->window_exposed_changed(false); },
         [this] { shell->window_exposed_changed(true); }},
    };
    for (const Way& way : ways)
    for (const ScreenId id : {ScreenId::menu, BUSY}) {
        SCOPED_TRACE(way.what);
        SCOPED_TRACE(screen_name(id).toStdString());
        show(id);
        const Running before = running_under(current());
        if (id == ScreenId::menu) {
            ASSERT_EQ(before.swings.size(), 2u);  // Varid's bob and the Play pulse
        } else {
            ASSERT_EQ(before.animations.size(), 2u);  // its own and the burst's
            ASSERT_EQ(before.timers.size(), 1u);  // its own; the burst flies on an animation
        }

        way.hide();
        EXPECT_TRUE(shell->asleep());
        EXPECT_TRUE(audio->paused());
        std::map<QAbstractAnimation*, int> at;
        for (QAbstractAnimation* a : before.animations) {
            EXPECT_EQ(a->state(), QAbstractAnimation::Paused);
            at[a] = a->currentTime();
        }
        std::map<Swing*, qint64> swung;
        for (Swing* s : before.swings) swung[s] = s->elapsed();
        for (QTimer* t : before.timers) EXPECT_FALSE(t->isActive());
        EXPECT_TRUE(running_under(current()).empty());
        for (Swing* s : before.swings) EXPECT_FALSE(s->findChild<QTimer*>()->isActive());

        // Events keep coming while hidden; nothing starts again by itself.
        test::settle();
        for (QAbstractAnimation* a : before.animations) EXPECT_EQ(a->currentTime(), at[a]);
        for (Swing* s : before.swings) EXPECT_EQ(s->elapsed(), swung[s]);

        way.show();
        EXPECT_FALSE(shell->asleep());
        EXPECT_FALSE(audio->paused());
        for (QAbstractAnimation* a : before.animations) {
            EXPECT_EQ(a->state(), QAbstractAnimation::Running);
            // Resumed from where it stood, all of them together.
            EXPECT_EQ(a->currentTime(), at[a]);
        }
        for (Swing* s : before.swings) {
            EXPECT_TRUE(s->running());
            EXPECT_GE(s->elapsed(), swung[s]);
            EXPECT_LT(s->elapsed(), swung[s] + 1000);  // not the time it spent hidden
        }
        for (QTimer* t : before.timers) EXPECT_TRUE(t->isActive());
    }
}

TEST_F(ScaleTest, TheAppInTheBackgroundSleepsAndAScreenBuiltMeanwhileSleepsToo) {
    table.insert(BUSY, [](Services& s) { return std::make_unique<Busy>(s); });
    launch();
    show(BUSY);
    shell->application_state_changed(Qt::ApplicationHidden);
    EXPECT_TRUE(shell->asleep());
    EXPECT_TRUE(audio->paused());

    // A size change (and a new screen) while asleep builds everything anew, asleep as well.
    resize(QSize(1080, 1920));
    EXPECT_TRUE(running_under(current()).empty());
    show(ScreenId::menu);
    EXPECT_TRUE(running_under(current()).empty());

    // An inactive window (another one has the focus) is still seen.
    shell->application_state_changed(Qt::ApplicationInactive);
    EXPECT_FALSE(shell->asleep());
    EXPECT_FALSE(audio->paused());
    EXPECT_FALSE(running_under(current()).empty());

    shell->application_state_changed(Qt::ApplicationSuspended);
    EXPECT_TRUE(shell->asleep());
    shell->application_state_changed(Qt::ApplicationActive);
    EXPECT_FALSE(shell->asleep());
}

}  // namespace
}  // namespace tilvana
