// The main menu and Varid's lines, driven the way a player sees and presses them.

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QAnimationGroup>
#include <QDir>
#include <QImage>
#include <QPointer>
#include <QVariantAnimation>
#include <QSignalSpy>

#include <limits>

#include "screens/board_screen.h"
#include "screens/fal_screen.h"
#include "screens/game/game_screen.h"
#include "screens/menu_screen.h"
#include "screens/records_screen.h"
#include "screens/settings_screen.h"
#include "screens/shop_screen.h"
#include "screens/tasks_screen.h"
#include "ui/swing.h"
#include "services/mascot_lines.h"
#include "shell_fixture.h"

namespace tilvana {
namespace {

// These tests put a player's state into the services, build the main menu from it and read the
// widgets back, comparing texts, colours and boxes with values worked out in the test. The menu
// takes coins, streak, language and window size when it is built, so a test changes those first
// and then calls rebuild(). Widget pointers belong to one build and have to be fetched again after
// the next. One test instead emits the online service's signals and expects the shown menu to
// catch up by itself. The rules for Varid's lines are tested on the services alone, without
// launching the shell.
class MenuTest : public test::ShellFixture {
protected:
    MenuScreen* menu() const { return current_as<MenuScreen>(); }

    // Shows the menu again so that it is built from the services as they stand now.
    MenuScreen* rebuild() {
        show(ScreenId::menu);
        return menu();
    }

    // Mapping to the scene puts widgets with different parents into one coordinate system, so
    // their edges can be compared directly. The result includes scaling, so the play button's box
    // grows and shrinks with its pulse.
    QRectF scene_box(const Widget* w) const { return w->mapRectToScene(w->box()); }
};

// True when the screen shown is of type S.
template <class S>
bool is(Screen* screen) {
    // The cast gives null for a null screen or another type, so both count as false. Each
    // instantiation has the same signature, which lets the routing table hold them as plain
    // function pointers.
    return dynamic_cast<S*>(screen) != nullptr;
}

// Buttons are found by their translated text and pressed through the view, so a wrong label, a
// wrong target or a button that takes no click each fails here.
TEST_F(MenuTest, EveryButtonLeadsWhereItSays) {
    struct Route {
        const char* text_key;
        ScreenId screen;
        bool (*is_that_screen)(Screen*);
        // Both the play and the daily button lead to ScreenId::game, so the screen alone can't
        // tell them apart; this flag does.
        bool daily;  // for the play screen: today's daily game
    };
    const Route routes[] = {
        {"play", ScreenId::game, is<GameScreen>, false},
        {"daily_short", ScreenId::game, is<GameScreen>, true},
        {"leaderboard", ScreenId::board, is<BoardScreen>, false},
        {"fal", ScreenId::fal, is<FalScreen>, false},
        {"shop", ScreenId::shop, is<ShopScreen>, false},
        {"records", ScreenId::records, is<RecordsScreen>, false},
        {"settings", ScreenId::settings, is<SettingsScreen>, false},
        {"tasks_history", ScreenId::tasks, is<TasksScreen>, false},
    };
    launch();
    for (const Route& r : routes) {
        SCOPED_TRACE(r.text_key);
        // The click of the round before left the menu, so each route starts from a new one.
        rebuild();
        const QString text = services->i18n.t(QString::fromLatin1(r.text_key));
        IconButton* button = nullptr;
        // The search covers the whole menu, which also reaches the history button in the missions
        // panel. Should two buttons carry the same text, the last one found is pressed.
        for (IconButton* b : test::find_all<IconButton>(menu()))
            if (b->text() == text) button = b;
        ASSERT_NE(button, nullptr);

        // The spy is made after rebuild(), which shows a screen itself. Made earlier, it would
        // count that one too and the expected count of 1 would be wrong.
        QSignalSpy shown(shell.get(), &Shell::screen_shown);
        test::click(view(), button);
        test::settle();
        ASSERT_EQ(shown.count(), 1);
        EXPECT_EQ(shell->current_name, r.screen);
        EXPECT_TRUE(r.is_that_screen(current()));
        // The cast gives null on the other screens, so the daily and autoplay checks run just for
        // the two game routes.
        if (auto* game = current_as<GameScreen>()) {
            EXPECT_EQ(game->daily(), r.daily);
            EXPECT_FALSE(game->autoplay());
        }
    }
}

TEST_F(MenuTest, EnteringTheMenuDrawsTodaysMissionsAndCalmsTheMusic) {
    launch();
    // A full day passes after launch, so the missions held by then are yesterday's and the rebuilt
    // menu has to draw new ones.
    clock.advance_secs(24 * 3600);
    // Intensity is raised first so that the fall to the minimum target must come from entering the
    // menu.
    services->music.set_intensity(1.0);
    MenuScreen* m = rebuild();
    EXPECT_EQ(services->missions.state.date, QStringLiteral("20260322"));
    EXPECT_DOUBLE_EQ(services->music.energy_target_db(), Music::ENERGY_MIN_DB);

    // The expected list is drawn separately from the same date, so this comparison relies on a
    // date giving the same missions in the same order each time.
    const QList<Mission> today = Missions::draw(QStringLiteral("20260322"));
    ASSERT_EQ(m->mission_rows().size(), std::size_t(today.size()));
    for (qsizetype i = 0; i < today.size(); ++i)
        EXPECT_EQ(m->mission_rows()[i].icon->name(), Missions::icon_for(today[i].id));
}

TEST_F(MenuTest, ChipsShowStreakOnlyWhenThereIsOneAndKeepTheRankAtTheRightEdge) {
    struct Case {
        QSize window;
        qint64 streak;
        qint64 rank;
    };
    // The cases cover each mix of chips: coins alone, with rank, with streak, and all three. A
    // streak or rank of 0 means there is none, so its chip must be missing.
    const Case cases[] = {
        {{360, 640}, 0, 7}, {{720, 1280}, 0, 7}, {{720, 1280}, 4, 0}, {{360, 640}, 12, 3},
        {{720, 1280}, 0, 0}, {{1080, 1920}, 5, 250},
    };
    struct Seen {
        QString icon, text;
    };
    // A chip must hold exactly one icon and one label. With any other number the text stays empty,
    // and the comparison with the expected name or digits fails.
    const auto seen = [](Panel* chip) {
        const auto icons = test::find_all<Icon>(chip);
        const auto labels = test::find_all<Label>(chip);
        return Seen{icons.size() == 1 ? icons.front()->name() : QString(),
                    labels.size() == 1 ? labels.front()->text() : QString()};
    };
    launch();
    services->store.coins = 1234;
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 streak %2 rank %3").arg(c.window.width()).arg(c.streak).arg(c.rank).toStdString());
        resize(c.window);
        services->store.streak_count = c.streak;
        services->online.last_rank = c.rank;
        MenuScreen* m = rebuild();

        std::vector<Panel*> row;  // the chips that show, left to right
        ASSERT_NE(m->coins_chip(), nullptr);
        EXPECT_EQ(seen(m->coins_chip()).icon, QStringLiteral("coin"));
        EXPECT_EQ(seen(m->coins_chip()).text, QStringLiteral("۱۲۳۴"));
        row.push_back(m->coins_chip());
        // Comparing presence with the condition catches a missing chip as well as one that
        // shouldn't be there. The same form is used for the rank chip below.
        ASSERT_EQ(m->streak_chip() != nullptr, c.streak >= 1);
        if (m->streak_chip()) {
            EXPECT_EQ(seen(m->streak_chip()).icon, QStringLiteral("streak"));
            EXPECT_EQ(seen(m->streak_chip()).text, services->i18n.digits(c.streak));
            row.push_back(m->streak_chip());
        }
        ASSERT_EQ(m->rank_chip() != nullptr, c.rank > 0);
        if (m->rank_chip()) {
            EXPECT_EQ(seen(m->rank_chip()).icon, QStringLiteral("rank"));
            EXPECT_EQ(seen(m->rank_chip()).text, services->i18n.digits(c.rank));
            row.push_back(m->rank_chip());
        }

        // One row inside the window, apart from each other, above everything else.
        const QRectF window(QPointF(0, 0), QSizeF(c.window));
        // Missing chips were never added to the row, so neighbours here are neighbours on screen.
        // With streak 0 and rank 7 the row is coins then rank, and the gap between those two is
        // checked.
        for (std::size_t i = 0; i < row.size(); ++i) {
            const QRectF box = scene_box(row[i]);
            EXPECT_TRUE(window.contains(box)) << i;
            EXPECT_EQ(box.top(), scene_box(row.front()).top()) << i;
            EXPECT_LE(box.bottom(), scene_box(m->title_label()).top()) << i;
            if (i > 0) {
                EXPECT_LT(scene_box(row[i - 1]).right(), box.left()) << i;
            }
        }
        // The rank chip keeps to the right edge as the coins chip keeps to the left one.
        if (m->rank_chip()) {
            // The left margin of the coins chip is the measure for the right margin of the rank
            // chip, so no fixed number is needed and the check holds at each window size.
            EXPECT_DOUBLE_EQ(window.right() - scene_box(m->rank_chip()).right(),
                             scene_box(m->coins_chip()).left());
        }
    }

    // With the streak chip gone, the rank chip stays where it stood.
    for (const QSize size : {QSize(360, 640), QSize(720, 1280)}) {
        SCOPED_TRACE(size.width());
        resize(size);
        services->online.last_rank = 7;
        services->store.streak_count = 4;
        // The box is kept as a copied rectangle, because the chip itself goes when the menu is
        // rebuilt for the comparison below.
        const QRectF with_streak = scene_box(rebuild()->rank_chip());
        services->store.streak_count = 0;
        EXPECT_EQ(scene_box(rebuild()->rank_chip()), with_streak);
    }
}

// The menu's own fetch answers after it is built; a rank that moved (or a score that landed)
// shows at once in the chip and in what Varid says, and an answer that changes nothing leaves the
// build alone.
TEST_F(MenuTest, ARankThatMovesWhileTheMenuShowsUpdatesTheChipAndVarid) {
    const auto chip_text = [](Panel* chip) {
        const auto labels = test::find_all<Label>(chip);
        return labels.size() == 1 ? labels.front()->text() : QString();
    };
    // The services are made before launch() so that the first menu is already built from these
    // values. The reference stays in use afterwards, since the shell runs on the same services.
    Services& s = make_services();
    s.i18n.set_locale(u"en"_qs);
    // The welcome line wins over the others during the first run and would hide the top rank line
    // this test looks for.
    s.store.first_run = false;
    s.store.games_played = 4;
    s.online.last_rank = 1;
    launch();
    show(ScreenId::menu);
    ASSERT_TRUE(menu()->rank_chip());
    EXPECT_EQ(chip_text(menu()->rank_chip()), u"1");
    EXPECT_EQ(menu()->bubble_text()->text(), s.i18n.t(u"char_top_rank", {u"1"_qs}));

    // The chip's address is the evidence: if the answer had caused a rebuild, menu()->rank_chip()
    // would return a different object.
    Panel* chip = menu()->rank_chip();
    emit s.online.board_result(BoardReply{true, {}, std::nullopt});
    EXPECT_EQ(menu()->rank_chip(), chip);  // nothing moved: not built again

    // The rank is stored before the signal is emitted, because the menu compares what the service
    // holds at that moment with what it shows.
    s.online.last_rank = 2;
    emit s.online.board_result(BoardReply{true, {}, std::nullopt});
    ASSERT_TRUE(menu()->rank_chip());
    EXPECT_EQ(chip_text(menu()->rank_chip()), u"2");
    EXPECT_EQ(menu()->bubble_text()->text(), s.i18n.t(u"char_top_rank", {u"2"_qs}));

    // Rank 14 lies outside the top ten, so the chip takes the new number while Varid has to move
    // on to another line. This time the news comes through score_uploaded rather than
    // board_result.
    s.online.last_rank = 14;
    emit s.online.score_uploaded(true);
    EXPECT_EQ(chip_text(menu()->rank_chip()), u"14");
    EXPECT_NE(menu()->bubble_text()->text(), s.i18n.t(u"char_top_rank", {u"14"_qs}));

    // The rank stays, but the score Varid was waiting to send has gone up: his line follows.
    s.online.nickname = u"Sara"_qs;
    s.store.pending_scores.set(u"endless"_qs, 900);
    show(ScreenId::menu);
    EXPECT_EQ(menu()->bubble_text()->text(), s.i18n.t(u"char_pending"));
    // The rank is still 14 here, so a menu that watched the rank alone would keep the outdated
    // line.
    s.store.pending_scores.remove(u"endless"_qs, {});
    emit s.online.score_uploaded(true);
    EXPECT_NE(menu()->bubble_text()->text(), s.i18n.t(u"char_pending"));
}

// The grid's six labels share one size, the largest at which the longest of them fits on one
// line, and the grid's last row keeps clear of the bottom edge.
TEST_F(MenuTest, TheGridsLabelsShareOneSizeAndTheGridKeepsOffTheBottomEdge) {
    launch();
    for (const char* lang : {"en", "fa"}) {
        services->i18n.set_locale(QString::fromLatin1(lang));
        for (const QSize window : {QSize(360, 640), QSize(720, 1280), QSize(1080, 1920)}) {
            SCOPED_TRACE(std::string(lang) + " " + std::to_string(window.width()));
            resize(window);
            MenuScreen* m = rebuild();
            ASSERT_EQ(m->grid_buttons().size(), 6u);
            // Collecting the sizes in a set turns "one shared size" into a check that a single
            // element remains after the six buttons.
            QSet<int> sizes;
            int one_line = 0;
            qreal bottom = 0;
            for (IconButton* b : m->grid_buttons()) {
                sizes.insert(b->label()->font().pixelSize());
                EXPECT_TRUE(b->label()->text_fits()) << b->text().toStdString();
                // A label that doesn't wrap counts as one line. If fewer than six do, at least one
                // wraps, and that is accepted only when the shared size is already at
                // MIN_FONT_SIZE.
                if (!b->label()->wrap()) ++one_line;
                bottom = std::max(bottom, scene_box(b).bottom());
            }
            EXPECT_EQ(sizes.size(), 1);
            // The size is the one the longest label needs; only at the readable floor may it wrap.
            const int size = *sizes.begin();
            if (one_line < 6) {
                EXPECT_EQ(size, UI::MIN_FONT_SIZE);
            }
            EXPECT_LE(bottom, services->ui.vp().height() - 8);
        }
    }
}

TEST_F(MenuTest, MissionRowsFillByProgressAndMarkTheDoneOnes) {
    // English keeps the digits plain, so the numbers formatted by QString::arg below match the
    // row's text.
    make_services().i18n.set_locale(QStringLiteral("en"));
    launch();
    struct Row {
        qint64 part_of_two;  // progress in halves of the target
        bool done;
    };
    // The three rows stand for full and done, part way, and not started. They are applied to the
    // missions by position.
    const Row rows[] = {{2, true}, {1, false}, {0, false}};
    QList<Mission>& list = services->store.missions.list;
    ASSERT_EQ(list.size(), 3);
    // The targets are copied before the rebuild so that the expected numbers don't depend on what
    // the menu does to the list.
    QList<qint64> targets;
    for (int i = 0; i < 3; ++i) {
        targets << list[i].target;
        // This is integer division, so half of an odd target rounds down: a target of 5 with one
        // half gives 2. The expected progress below is computed the same way, giving a fraction of
        // 0.4.
        list[i].progress = list[i].target * rows[i].part_of_two / 2;
        list[i].done = rows[i].done;
    }
    MenuScreen* m = rebuild();

    ASSERT_EQ(m->mission_rows().size(), 3u);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const MenuScreen::MissionRow& row = m->mission_rows()[std::size_t(i)];
        const qint64 progress = targets[i] * rows[i].part_of_two / 2;
        const qreal fraction = qreal(progress) / qreal(targets[i]);
        // Without progress the row has no fill widget at all, rather than one of zero width, so
        // code that reads row.fill must allow for null.
        ASSERT_EQ(row.fill != nullptr, fraction > 0);
        if (row.fill) {
            EXPECT_DOUBLE_EQ(row.fill->size().width(), row.track->size().width() * fraction);
            EXPECT_EQ(row.fill->color(), rows[i].done ? QColor(0x2e7d5b) : services->ui.accent());
        }
        EXPECT_EQ(row.icon->tint(), rows[i].done ? QColor(0x9fe8c4) : QColor(Qt::white));
        EXPECT_TRUE(row.text->text().endsWith(QStringLiteral("  (%1/%2)").arg(progress).arg(targets[i])))
            << row.text->text().toStdString();
    }
}

TEST_F(MenuTest, VaridSaysTheLineForThePlayerAndLeavesTheBubbleTheRoomThePictureLeaves) {
    make_services().i18n.set_locale(QStringLiteral("en"));
    launch();
    for (const QSize size : {QSize(360, 640), QSize(1080, 1920)}) {
        SCOPED_TRACE(size.width());
        resize(size);
        MenuScreen* m = rebuild();
        EXPECT_EQ(m->bubble_text()->text(), QStringLiteral("Hi! I'm Varid. Let's play!"));
        // The mascot's height is 14% of the window's, held between 100 and 200. A height of 640
        // gives 89.6 and is raised to 100; 1920 gives 268.8 and is cut to 200.
        const qreal mh = std::clamp(size.height() * 0.14, 100.0, 200.0);
        const bool has_picture = !services->mascot.portrait(false).isNull();
        // The test holds with or without the mascot's art: a null portrait must mean no picture,
        // and the bubble then gets the picture's share of the width.
        ASSERT_EQ(m->mascot_picture() != nullptr, has_picture);
        const qreal picture_w = has_picture ? mh * 0.95 : 0;
        // At width 360 the picture takes 95, which leaves the bubble 360 - 95 - 36 = 229; without
        // a picture it gets 324. The floor of 160 doesn't come into play at these two sizes.
        EXPECT_DOUBLE_EQ(m->bubble()->size().width(), std::max(160.0, size.width() - picture_w - 36));
        EXPECT_DOUBLE_EQ(m->bubble()->size().height(), mh * 0.66);
        EXPECT_TRUE(m->bubble_text()->text_fits());
        if (has_picture) {
            EXPECT_DOUBLE_EQ(m->mascot_picture()->x(), size.width() - picture_w - 10);
        }
    }
}

TEST_F(MenuTest, NothingOverlapsOrSpillsAtAnySizeInEitherLanguage) {
    launch();
    // Every chip, and Varid's longest line.
    services->store.first_run = false;
    // Long numbers in each chip make the row as crowded as a real game is likely to. A streak and
    // a rank above 0 also ensure that both optional chips exist, which the last checks of the loop
    // dereference without a null test.
    services->store.coins = 9876543;
    services->store.streak_count = 123;
    services->store.best_score = 1234567;
    services->online.last_rank = 4321;
    const QSize sizes[] = {{360, 640}, {412, 915}, {540, 960}, {720, 1280}, {1080, 2400}, {1440, 2560}};
    for (const char* locale : {"fa", "en"}) {
        services->i18n.set_locale(QString::fromLatin1(locale));
        for (const QSize size : sizes) {
            SCOPED_TRACE(QStringLiteral("%1 %2x%3").arg(locale).arg(size.width()).arg(size.height()).toStdString());
            resize(size);
            MenuScreen* m = rebuild();
            const QRectF window(QPointF(0, 0), QSizeF(size));

            // One-line texts must not run past their box sideways (Vazirmatn's generous line
            // height may exceed a tight box without any glyph leaving it); wrapped ones must fit.
            for (Label* l : test::find_all<Label>(m)) {
                // The title's box is wider than its text, so box checks say little about it. Its
                // text width is checked against the window below instead.
                if (l == m->title_label()) continue;
                if (l->wrap()) {
                    EXPECT_TRUE(l->text_fits()) << l->text().toStdString() << " " << l->text_size().width() << "x" << l->text_size().height() << " in " << l->size().width() << "x" << l->size().height();
                } else {
                    EXPECT_LE(l->text_size().width(), l->size().width() + 0.5) << l->text().toStdString();
                }
            }
            EXPECT_LE(m->title_label()->text_size().width(), size.width() - 28);
            for (Widget* w : test::find_all<Widget>(m)) {
                if (w == m->title_label()) continue;  // a wide box around its centred text
                const QRectF r = scene_box(w);
                // The half pixel on each side absorbs fractional layout positions without letting
                // a real overflow pass.
                EXPECT_TRUE(window.adjusted(-0.5, -0.5, 0.5, 0.5).contains(r))
                    << w->metaObject()->className() << " " << r.x() << "," << r.y() << " "
                    << r.width() << "x" << r.height();
            }
            // The blocks follow each other from top to bottom.
            const qreal chips_bottom = scene_box(m->coins_chip()).bottom();
            EXPECT_LE(chips_bottom, scene_box(m->title_label()).top());
            EXPECT_LE(scene_box(m->best_label()).bottom(), scene_box(m->bubble()).top());
            EXPECT_LE(scene_box(m->bubble()).bottom(), scene_box(m->missions_panel()).top());
            EXPECT_LE(scene_box(m->missions_panel()).bottom(), scene_box(m->play_button()).top());
            EXPECT_LE(scene_box(m->play_button()).bottom(), scene_box(m->grid_buttons().front()).top());
            if (m->mascot_picture()) {
                const QRectF pic = m->mascot_picture()->mapRectToScene(m->mascot_picture()->boundingRect());
                EXPECT_LE(scene_box(m->bubble()).right(), pic.left());
                EXPECT_LE(pic.bottom(), scene_box(m->missions_panel()).top());
            }
            ASSERT_EQ(m->grid_buttons().size(), 6u);
            EXPECT_LE(scene_box(m->grid_buttons().back()).bottom(), size.height());
            // The chips keep their left to right order in both languages: coins, streak, rank.
            EXPECT_LE(scene_box(m->coins_chip()).right(), scene_box(m->streak_chip()).left());
            EXPECT_LE(scene_box(m->streak_chip()).right(), scene_box(m->rank_chip()).left());
        }
    }
}

// The layout formulas are repeated here, so a change to the menu's proportions has to be made in
// both places. The two window sizes reach different ends of several clamps.
TEST_F(MenuTest, TheMissionsPanelPlayAndTheGridTakeTheirMeasuresFromTheWindow) {
    struct Expected {
        const char* icon;
        const char* text_key;
        QRgb tint;
    };
    // The order is that of the grid, two to a row, because the buttons are compared by index
    // further down.
    const Expected grid[] = {{"daily", "daily_short", 0x6fb3ff}, {"board", "leaderboard", 0x7fd8ff},
                             {"fal", "fal", 0xc39bf5},           {"shop", "shop", 0xffc76f},
                             {"records", "records", 0x9fe8c4},   {"settings", "settings", 0xaab4cc}};
    launch();
    for (const QSize size : {QSize(720, 1280), QSize(360, 640)}) {
        SCOPED_TRACE(size.width());
        resize(size);
        MenuScreen* m = rebuild();
        const qreal W = size.width(), H = size.height(), cx = W / 2;

        const qreal mw = std::clamp(W * 0.92, 300.0, 552.0);
        // The font size is cut to a whole number after clamping. A height of 1280 gives 23.04,
        // held to 22, and 640 gives 11.52, raised to 14.
        const qreal mf = int(std::clamp(H * 0.018, 14.0, 22.0));
        const QRectF panel = scene_box(m->missions_panel());
        EXPECT_DOUBLE_EQ(panel.width(), mw);
        // The height is a heading of 2.6 font sizes, three rows of 2.5 and a margin of 0.7. With a
        // font size of 22 that is 57.2 + 165 + 15.4 = 237.6.
        EXPECT_DOUBLE_EQ(panel.height(), mf * 2.6 + 3 * mf * 2.5 + mf * 0.7);
        EXPECT_DOUBLE_EQ(panel.center().x(), cx);
        EXPECT_EQ(m->history_button()->size(), QSizeF(mw * 0.38, mf * 1.9));
        EXPECT_DOUBLE_EQ(scene_box(m->history_button()).left(), panel.left() + mf * 0.7);

        // pos(), not the scene box: the pulse scales the button about its centre.
        const qreal top = m->play_button()->pos().y();
        EXPECT_DOUBLE_EQ(top, panel.bottom() + std::clamp(H * 0.018, 10.0, 24.0));
        // At width 720 the 70% share is 504 and is cut to 380; at 360 it is 252 and stays.
        const qreal bw = std::clamp(W * 0.7, 250.0, 380.0);
        const qreal avail = std::max(220.0, H - top - 24);
        // Play gives up height where the grid would otherwise run into the bottom margin.
        const qreal grid_least = 14 + 3 * 46 + 2 * 10;
        // Play takes a fifth of the available height within 54 to 96, less if the grid's minimum
        // would otherwise not fit, but never under 48.
        const qreal bh = std::max(48.0, std::min(std::clamp(avail * 0.2, 54.0, 96.0),
                                                 H - top - MenuScreen::BOTTOM_MARGIN - grid_least));
        EXPECT_EQ(m->play_button()->size(), QSizeF(bw, bh));
        EXPECT_EQ(m->play_button()->bg(), services->ui.accent());

        const qreal gw = (bw - 12) / 2;
        const qreal gh = std::clamp((avail - bh - 24) / 3 - 10, 46.0, 84.0);
        ASSERT_EQ(m->grid_buttons().size(), std::size(grid));
        for (std::size_t i = 0; i < std::size(grid); ++i) {
            SCOPED_TRACE(grid[i].icon);
            const IconButton* b = m->grid_buttons()[i];
            // i % 2 picks the column and the whole-number division i / 2 picks the row, so index 3
            // lands in the second column of the second row. The button's top comes from pos(),
            // which the pulse doesn't move.
            EXPECT_EQ(scene_box(b), QRectF(cx - bw / 2 + qreal(i % 2) * (gw + 12),
                                           top + bh + 14 + qreal(i / 2) * (gh + 10), gw, gh));
            ASSERT_NE(b->icon(), nullptr);
            EXPECT_EQ(b->icon()->name(), QString::fromLatin1(grid[i].icon));
            EXPECT_EQ(b->tint(), QColor(grid[i].tint));
            EXPECT_EQ(b->bg(), QColor(0x232a3d));
            EXPECT_EQ(b->text(), services->i18n.t(QString::fromLatin1(grid[i].text_key)));
        }
    }
}

TEST_F(MenuTest, NumbersTooLongForTheSmallestSizeEndInAnEllipsisInsteadOfSpilling) {
    launch();
    services->store.first_run = false;
    services->store.coins = 999999999999999;
    // The largest qint64 has 19 digits, the longest streak the field can hold.
    services->store.streak_count = std::numeric_limits<qint64>::max();
    services->online.last_rank = 123456789012;
    QList<Mission>& list = services->store.missions.list;
    ASSERT_FALSE(list.isEmpty());
    // Only the first mission gets oversized numbers, so the other rows can show that text which
    // fits is left whole.
    list[0].target = 99999999999999;
    list[0].progress = 999999999999;
    list[0].done = false;
    resize(QSize(360, 640));
    const QString ellipsis(QChar(0x2026));

    for (const char* locale : {"fa", "en"}) {
        SCOPED_TRACE(locale);
        services->i18n.set_locale(QString::fromLatin1(locale));
        MenuScreen* m = rebuild();
        // The pairs are built again for each language because rebuild() replaces the chips.
        const std::pair<Panel*, qint64> chips[] = {{m->coins_chip(), services->store.coins},
                                                   {m->streak_chip(), services->store.streak_count},
                                                   {m->rank_chip(), services->online.last_rank}};
        for (const auto& [chip, value] : chips) {
            ASSERT_NE(chip, nullptr);
            const auto labels = test::find_all<Label>(chip);
            ASSERT_EQ(labels.size(), 1u);
            const Label* l = labels.front();
            EXPECT_EQ(l->font().pixelSize(), UI::MIN_FONT_SIZE);
            // The text's room is the chip's width less its height, with half a pixel of tolerance.
            EXPECT_LE(l->text_size().width(), chip->size().width() - chip->size().height() + 0.5);
            // The leading digits, then the ellipsis.
            ASSERT_TRUE(l->text().endsWith(ellipsis)) << l->text().toStdString();
            // Dropping the last character removes the ellipsis, and what is left must be the start
            // of the full number in the current language's digits. The size check after it asks
            // for at least two digits before the ellipsis.
            EXPECT_TRUE(services->i18n.digits(value).startsWith(l->text().chopped(1)));
            EXPECT_GT(l->text().size(), 2);
        }

        const Label* row = m->mission_rows().front().text;
        EXPECT_LE(row->text_size().width(), row->size().width() + 0.5) << row->text().toStdString();
        // The numbers go through digits() because this test also runs in Persian, where the row
        // doesn't use plain digits.
        const QString count = QStringLiteral("  (%1/%2)").arg(services->i18n.digits(999999999999),
                                                             services->i18n.digits(99999999999999));
        // In a mission row it is the description that gets shortened: the ellipsis stands before
        // the count, and the count itself stays complete.
        EXPECT_TRUE(row->text().endsWith(ellipsis + count)) << row->text().toStdString();
        // The rows that fit keep their whole text.
        for (std::size_t i = 1; i < m->mission_rows().size(); ++i) {
            EXPECT_FALSE(m->mission_rows()[i].text->text().contains(ellipsis));
        }
    }
}

TEST_F(MenuTest, ThePlayPulseLoopsWhileTheMenuIsShownAndEndsWithIt) {
    launch();
    IconButton* play = menu()->play_button();
    ASSERT_NE(play, nullptr);
    // Scaling about the centre makes the button grow equally on both sides, which the pixel
    // arithmetic below depends on.
    EXPECT_EQ(play->transformOriginPoint(), play->box().center());
    const QList<Swing*> swings = play->findChildren<Swing*>();
    ASSERT_EQ(swings.size(), 1);
    // QPointer becomes null when its object is destroyed, so the last check can ask whether the
    // pulse is gone without touching a dead object.
    QPointer<Swing> pulse = swings.front();
    EXPECT_DOUBLE_EQ(pulse->from(), 1.0);
    EXPECT_DOUBLE_EQ(pulse->to(), MenuScreen::PULSE_SCALE);
    EXPECT_EQ(pulse->leg_ms(), MenuScreen::PULSE_MS);
    EXPECT_TRUE(pulse->running());

    // Half-way through the swell the button is larger, by whole pixels on each side.
    const qreal half = pulse->stepped_at(MenuScreen::PULSE_MS / 2);
    // This is the growth on each side in pixels: a button 300 wide at scale 1.02 gains 6 in width,
    // so 3 on each side. A whole number means the edges land on full pixels.
    const qreal grown = (half - 1.0) * play->box().width() / 2;
    EXPECT_GT(grown, 0.5);
    EXPECT_NEAR(grown, std::round(grown), 1e-6);
    // And the button follows it, in the same whole pixels.
    test::settle(MenuScreen::PULSE_MS / 2);
    const qreal now = (play->scale() - 1.0) * play->box().width() / 2;
    EXPECT_GT(now, 0.5);
    EXPECT_NEAR(now, std::round(now), 1e-6);

    rebuild();  // the old menu goes
    // The swing is a child of the button, so it must go together with the old menu instead of
    // running on against a button that no longer exists.
    EXPECT_TRUE(pulse.isNull());
}

TEST_F(MenuTest, TheBackdropLiesUnderAScrimInTheThemesBackground) {
    launch();
    MenuScreen* m = menu();
    ASSERT_NE(m->backdrop(), nullptr);
    // An item that accepts no mouse buttons lets presses go past it, so the backdrop can't take
    // them away from other items.
    EXPECT_EQ(m->backdrop()->acceptedMouseButtons(), Qt::NoButton);
    const QImage picture = m->backdrop()->pixmap().toImage();
    const QPoint corner(1, 1);
    const QColor bg = services->ui.bg_color();
    // The art may be missing. A null pixmap leads to the plain background check, so the test works
    // in both situations.
    const QPixmap art = services->ui.backdrop(services->ui.vp());
    if (art.isNull()) {
        // The scrim over the shell's own background: the background colour itself.
        EXPECT_EQ(picture.pixelColor(corner), bg);
    } else {
        const QColor under = art.toImage().pixelColor(corner);
        const QColor seen = picture.pixelColor(corner);
        // The scrim covers with 55% of the background colour and lets 45% of the art through. An
        // art value of 200 over a background of 20 gives 90 + 11 = 101; the tolerance of 2 allows
        // for rounding.
        EXPECT_NEAR(seen.red(), under.red() * 0.45 + bg.red() * 0.55, 2);
        EXPECT_NEAR(seen.green(), under.green() * 0.45 + bg.green() * 0.55, 2);
        EXPECT_NEAR(seen.blue(), under.blue() * 0.45 + bg.blue() * 0.55, 2);
    }
}

// Varid's rules, first that holds wins.
struct LineCase {
    const char* name;
    bool first_run = false;
    qint64 streak = 0;
    int streak_day = 0;  // streak_last: 0 today, -1 yesterday, 1 none
    bool pending = false;
    qint64 rank = 0;
    qint64 games = 5;
    qint64 best = 0;
    const char* key;
    const char* arg;
    Mood mood;
    bool named = true;  // a nickname is claimed
};

// GoogleTest finds this overload through the argument's namespace and prints the case's name in
// place of the struct's raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class MascotLineTest : public test::ShellFixture, public ::testing::WithParamInterface<LineCase> {};

TEST_P(MascotLineTest, MenuLine) {
    const LineCase& c = GetParam();
    Services& s = make_services();
    s.store.first_run = c.first_run;
    s.store.streak_count = c.streak;
    // An empty string stands for no day played. Otherwise the day is counted from the test clock,
    // so -1 is yesterday whatever date the clock holds.
    s.store.streak_last = c.streak_day == 1 ? QString()
                                            : clock.now().date().addDays(c.streak_day).toString(Qt::ISODate);
    if (c.pending) s.store.pending_scores.set(QStringLiteral("endless"), 900);
    if (c.named) s.online.nickname = QStringLiteral("Varid_fan");
    s.online.last_rank = c.rank;
    s.store.games_played = c.games;
    s.store.best_score = c.best;

    const MascotLine line = s.mascot.menu_line();
    EXPECT_EQ(line.key, QString::fromLatin1(c.key));
    EXPECT_EQ(line.arg, QString::fromUtf8(c.arg));
    EXPECT_EQ(line.mood, c.mood);
}

// Several cases sit on either side of a limit: a streak of 3 is worth a warning while 2 is not,
// and rank 10 counts as top where 11 falls through to the best score. Others make two rules hold
// at once to fix which one wins. The names become part of the test names, so they must be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(
    Rules, MascotLineTest,
    ::testing::Values(
        LineCase{"FirstRunWinsOverEverything", true, 5, -1, true, 3, 0, 900, "char_welcome", "", Mood::HAPPY},
        LineCase{"StreakAtRiskBeforePendingScores", false, 3, -1, true, 0, 5, 0, "char_streak_risk", "۳", Mood::URGE},
        LineCase{"NoStreakWarningOnceTodayIsPlayed", false, 3, 0, true, 0, 5, 0, "char_pending", "", Mood::HAPPY},
        LineCase{"TwoDaysAreNoStreakToWarnAbout", false, 2, -1, true, 0, 5, 0, "char_pending", "", Mood::HAPPY},
        LineCase{"PendingWithoutANameAsksForOne", false, 0, 1, true, 0, 5, 0, "char_pending_name", "", Mood::HAPPY, false},
        LineCase{"RankTenIsTopRank", false, 0, 1, false, 10, 5, 0, "char_top_rank", "۱۰", Mood::CHEER},
        LineCase{"RankElevenFallsThrough", false, 0, 1, false, 11, 5, 800, "char_beat_best", "۸۰۰", Mood::URGE},
        LineCase{"TopRankBeforeDoneToday", false, 1, 0, false, 5, 5, 0, "char_top_rank", "۵", Mood::CHEER},
        LineCase{"DoneToday", false, 1, 0, false, 0, 5, 300, "char_done_today", "", Mood::CHEER},
        LineCase{"FirstGameWhenNoneFinished", false, 0, 1, false, 0, 0, 0, "char_first_game", "", Mood::HAPPY},
        LineCase{"BeatTheBest", false, 0, 1, false, 0, 4, 1200, "char_beat_best", "۱۲۰۰", Mood::URGE},
        LineCase{"Idle", false, 0, 1, false, 0, 4, 0, "char_idle", "", Mood::HAPPY}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MenuTest, VaridsTextFillsInItsNumber) {
    Services& s = make_services();
    // The number arrives already written in the language's digits, as menu_line() returns it. The
    // last case has an empty key, which must give an empty text.
    const struct {
        const char* locale;
        MascotLine line;
        const char* text;
    } cases[] = {
        {"en", {QStringLiteral("char_top_rank"), QStringLiteral("10"), Mood::CHEER}, "You're #10 in the world!"},
        {"fa", {QStringLiteral("char_top_rank"), QStringLiteral("۱۰"), Mood::CHEER}, "تو رتبهٔ ۱۰ جهانی هستی! 🌍"},
        {"en", {QStringLiteral("char_idle"), {}, Mood::HAPPY}, "Ready when you are."},
        {"en", {{}, {}, Mood::HAPPY}, ""},
    };
    for (const auto& c : cases) {
        s.i18n.set_locale(QString::fromLatin1(c.locale));
        EXPECT_EQ(s.mascot.text(c.line), QString::fromUtf8(c.text));
    }
}

TEST_F(MenuTest, ThePortraitIsTheOneTheMoodAsksForOrNone) {
    Services& s = make_services();
    QTemporaryDir assets;
    // QImage::save() doesn't create folders, so art has to exist before the picture is written.
    ASSERT_TRUE(QDir(assets.path()).mkpath(QStringLiteral("art")));
    // Width and height differ, so the size check below recognises this very picture and would
    // notice swapped sides.
    QImage art(20, 24, QImage::Format_ARGB32);
    art.fill(Qt::red);
    ASSERT_TRUE(art.save(assets.filePath(QStringLiteral("art/mascot.png"))));

    const MascotLines plain_only(s.store, s.i18n, s.online, clock, assets.path());
    EXPECT_EQ(plain_only.portrait(false).size(), QSize(20, 24));
    EXPECT_TRUE(plain_only.portrait(true).isNull());  // no stand-in for the cheering picture
    // The folder named here was never created, so even the plain portrait must come back null.
    const MascotLines none(s.store, s.i18n, s.online, clock, dir.filePath(QStringLiteral("nothing")));
    EXPECT_TRUE(none.portrait(false).isNull());
}

}  // namespace
}  // namespace tilvana
