// The play screen's game flow: what one drop sets off, achievements and goals, the undo, the
// recording of a finished game, daily rewards, retry and back. Drops are real presses on the
// board.

#include <gtest/gtest.h>

#include <QPixmapCache>
#include <QSignalSpy>
#include <QTimer>

#include "game_fixture.h"
#include "screens/menu_screen.h"

namespace tilvana {
namespace {

using test::Columns;
constexpr std::int64_t S = Board::STONE;

class GameFlow : public test::GameTest {};

// Counts the timer events and queued calls the main thread delivers, to anything.
class WakeCounter : public QObject {
public:
    WakeCounter() { QCoreApplication::instance()->installEventFilter(this); }
    int wakes = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Timer || event->type() == QEvent::MetaCall) ++wakes;
        return false;
    }
};

// The unattended run waits for a drop to end without spinning: while a tile falls, the event
// loop wakes for the fall's own timers and the effects' animation frames, a few dozen times a
// drop, not on every turn of the loop.
TEST_F(GameFlow, TheUnattendedRunSleepsWhileItsDropsRun) {
    arrange();
    launch(false);
    shell->autoplay_args.autoplay_seed = 7;
    shell->start(true);
    ASSERT_TRUE(wait_for([&] { return game() && game()->board().drops_count() >= 2; }));
    const qint64 drops_before = game()->board().drops_count();
    WakeCounter counter;
    ASSERT_TRUE(wait_for([&] { return game()->board().drops_count() >= drops_before + 10; }));
    const double per_drop = double(counter.wakes) / double(game()->board().drops_count() - drops_before);
    EXPECT_LT(per_drop, 200) << counter.wakes << " wakes";  // 26 here; spinning, ~50,000
}

struct DropCase {
    const char* name;
    Columns columns;
    std::int64_t next;
    std::int64_t drops_in_level;
    QList<int> vibration;       // the buzzes the drop asked for
    qreal shake;                // 0: none
    QString banner;             // empty: none
    QStringList popups;
    QStringList sounds;         // among those heard
};

TEST_F(GameFlow, EachDropPlaysItsEffects) {
    const DropCase cases[] = {
        {"no merge", {{4}}, 2, 0, {}, 0, {}, {}, {}},
        {"one merge", {{2}}, 2, 0, {20}, 0, {}, {"+4"}, {"merge"}},
        {"three merges", {{8, 4, 2}}, 2, 0, {45}, 5, "Chain x3!", {"+4", "+16", "+48"},
         {"merge", "merge2", "merge3"}},
        {"a broken stone", {{S, 2}}, 2, 0, {35}, 5, {}, {"+4"}, {"merge", "stone"}},
        {"a level-up", {{2}, {}, {}, {}, {16}}, 2, 11, {20}, 8, {}, {}, {"levelup"}},
    };
    open();
    for (const DropCase& c : cases) {
        SCOPED_TRACE(c.name);
        set_board(c.columns, c.next, c.drops_in_level);
        drain_sound();
        vibration.lengths.clear();
        board_view().shake(0);  // so that a drop without a shake leaves 0 behind

        test::click_at(view(), column_point(0));
        ASSERT_TRUE(game()->busy());
        // The falling tile is on its way before the board moves.
        ASSERT_NE(board_view().falling_tile(), nullptr);
        ASSERT_TRUE(wait_idle());

        // A level-up's garbage row may merge again and buzz harder; its shake is always 8.
        if (c.shake == 8) {
            ASSERT_EQ(vibration.lengths.size(), 1);
        } else {
            EXPECT_EQ(vibration.lengths, c.vibration);
        }
        EXPECT_EQ(board_view().last_shake(), c.shake);
        QStringList fx;
        for (Label* l : test::find_all<Label>(board_view().effects_layer())) fx << l->text();
        if (c.shake != 8) {
            QStringList expected = c.popups;
            if (!c.banner.isEmpty()) expected.append(c.banner);
            std::sort(expected.begin(), expected.end());
            std::sort(fx.begin(), fx.end());
            EXPECT_EQ(fx, expected);
        }
        const QSet<QString> heard = sounding();
        EXPECT_TRUE(heard.contains("drop") || heard.contains("drop2") || heard.contains("drop3"));
        for (const QString& sound : c.sounds) EXPECT_TRUE(heard.contains(sound)) << sound.toStdString();
        if (c.shake == 8) {
            EXPECT_TRUE(toast_texts().contains("Level 2"));
            EXPECT_EQ(game()->board().level(), 2);
        }
        test::settle(1300);  // the effects run out
    }
}

TEST_F(GameFlow, EffectsRemoveThemselvesAndTheSceneReturnsToRest) {
    open();
    set_board({{8, 4, 2}}, 2);
    test::settle(50);
    const int resting = int(view()->scene()->items().size());
    const int tiles_before = int(board_view().board_tiles().size());
    tap_column(0);
    EXPECT_GT(view()->scene()->items().size(), resting);
    // Three tiles became one (each with the cell a screen reader reads); everything else that
    // the drop added goes by itself.
    const int expected = resting - 2 * (tiles_before - 1);
    EXPECT_TRUE(wait_for([&] { return int(view()->scene()->items().size()) == expected; }))
        << view()->scene()->items().size() << " items, not " << expected;
    EXPECT_FALSE(board_view().shaking());
    EXPECT_EQ(board_view().tiles_layer()->pos(), QPointF(0, 0));
}

TEST_F(GameFlow, AchievementsComeInOrderAsStackedToasts) {
    open();
    services->store.goal_index = 8;  // no goal toast in between
    set_board({{32, 16, 8, 4}}, 4);
    tap_column(0);
    QStringList achievements;
    std::vector<qreal> ys;
    const QStringList all = toast_texts();
    for (int i = 0; i < int(all.size()); ++i) {
        if (!all[i].startsWith("Achievement: ")) continue;
        achievements << all[i];
        ys.push_back(overlays().toasts()[size_t(i)]->y());
    }
    EXPECT_EQ(achievements, (QStringList{"Achievement: First merge", "Achievement: x3 chain",
                                         "Achievement: Make tile 64"}));
    // Each later toast stands below the one before it.
    for (size_t i = 1; i < ys.size(); ++i) EXPECT_GT(ys[i], ys[i - 1]);
    for (const Achievement which : {Achievement::merge1, Achievement::chain3, Achievement::tile64})
        EXPECT_TRUE(services->store.has_ach(which));
}

struct GoalCase {
    const char* name;
    bool daily;
    qint64 goal_index;
    qint64 highest_before;
    Columns columns;
    int column;
    qint64 goal_after;
    int poems_granted;
};

TEST_F(GameFlow, GoalsAreReachedOnlyFromBelowOnePerDropAndNeverInDailyGames) {
    const Columns make_64 = {{32}};
    const Columns make_128 = {{2, 32}, {4}, {2, 32}};  // a 32 between two 32s: 128 at once
    const GoalCase cases[] = {
        {"64 reached", false, 0, 32, make_64, 0, 1, 1},
        {"64 and 128 passed in one drop reach 64 only", false, 0, 32, make_128, 1, 1, 1},
        {"128 current but already passed", false, 1, 128, make_64, 0, 1, 0},
        {"no goal after the last", false, 8, 32, make_64, 0, 8, 0},
        {"daily game", true, 0, 32, make_64, 0, 0, 0},
    };
    for (const GoalCase& c : cases) {
        SCOPED_TRACE(c.name);
        close();
        arrange().store.goal_index = c.goal_index;
        c.daily ? open_daily() : open();
        set_board(c.columns, 32);
        set_position([&](Board::Snapshot& s) { s.highest = c.highest_before; });
        const qint64 collected = services->fal.collected_count();
        tap_column(c.column);
        EXPECT_EQ(services->store.goal_index, c.goal_after);
        EXPECT_EQ(services->fal.collected_count() - collected, c.poems_granted);
        EXPECT_EQ(toast_texts().contains("New poem in your treasury!"), c.poems_granted > 0);
        if (c.poems_granted > 0) {
            EXPECT_EQ(saved().goal_index, c.goal_after);
        }
    }
}

TEST_F(GameFlow, GoalLineShowsTheNextGoalAfterOneIsReached) {
    open();
    EXPECT_EQ(board_view().goal_label()->text(), "Goal: make tile 64");
    set_board({{32}}, 32);
    set_position([](Board::Snapshot& s) { s.highest = 32; });
    tap_column(0);
    EXPECT_EQ(board_view().goal_label()->text(), "Goal: make tile 128");
}

// --- undo -------------------------------------------------------------------------------------

TEST_F(GameFlow, ThreeFreeUndosThenTheInventoryItem) {
    arrange();
    open();
    const auto drop_and_undo = [&] {
        set_board({{4}}, 2);
        tap_column(1);
        const bool dropped = game()->board().grid()[1][0] == 2;
        EXPECT_TRUE(board_view().undo_button()->isEnabled());
        test::click(view(), board_view().undo_button());
        test::settle();
        return dropped && game()->board().grid()[1][0] == 0;
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(drop_and_undo());
        EXPECT_EQ(game()->undos_left(), 2 - i);
        EXPECT_FALSE(board_view().undo_button()->isEnabled());  // no snapshot after an undo
    }
    // Spent, no item: the button stays off, also after a drop, and the undo is refused.
    set_board({{4}}, 2);
    tap_column(1);
    EXPECT_EQ(board_view().undo_button()->text(), "⏪ Undo (0)");
    EXPECT_FALSE(board_view().undo_button()->isEnabled());
    EXPECT_EQ(board_view().undo_button()->opacity(), 0.5);
    game()->undo_requested();
    EXPECT_EQ(game()->board().grid()[1][0], 2);

    // One item: the button offers it, and the undo uses it up for 30 more.
    services->store.inventory["undo"] = 1;
    board_view().refresh_undo();
    EXPECT_EQ(board_view().undo_button()->text(), "⏪ Undo (+1)");
    EXPECT_TRUE(board_view().undo_button()->isEnabled());
    test::click(view(), board_view().undo_button());
    test::settle();
    EXPECT_EQ(game()->board().grid()[1][0], 0);
    EXPECT_EQ(game()->undos_left(), 29);
    EXPECT_EQ(services->economy.count(Item::undo), 0);
    EXPECT_TRUE(toast_texts().contains("Undo refill used: 30 more undos"));
    EXPECT_EQ(saved().inventory.value("undo"), 0);
}

TEST_F(GameFlow, DailyGamesHaveNoUndo) {
    open_daily();
    EXPECT_EQ(board_view().undo_button(), nullptr);
    tap_column(0);
    EXPECT_FALSE(game()->has_undo_snapshot());
}

// At game over the pictures the game cached go (they are not shown again), while the panel is
// up; the cache keeps the play screen's size for a retry, and the panel and board still draw.
TEST_F(GameFlow, GameOverLetsTheGamesPicturesGo) {
    open();
    // Only the game over lets go of pictures here, not the start's own settling.
    if (auto* settle = shell->findChild<QTimer*>(QStringLiteral("pictures settle"))) settle->stop();
    const QString key = QStringLiteral("test: a picture the game drew long ago");
    ASSERT_TRUE(QPixmapCache::insert(key, QPixmap(64, 64)));
    const int limit = QPixmapCache::cacheLimit();
    QPixmap found;
    ASSERT_TRUE(QPixmapCache::find(key, &found));

    end_endless_game();
    ASSERT_NE(overlays().over_panel(), nullptr);
    EXPECT_FALSE(QPixmapCache::find(key, &found));
    EXPECT_EQ(QPixmapCache::cacheLimit(), limit);
    EXPECT_FALSE(view()->grab().isNull());

    // A retry plays on with the same cache.
    ASSERT_TRUE(QPixmapCache::insert(key, QPixmap(64, 64)));
    game()->retry_requested();
    test::settle();
    EXPECT_EQ(overlays().over_panel(), nullptr);
    EXPECT_TRUE(QPixmapCache::find(key, &found));
}

TEST_F(GameFlow, UndoUnderThePanelResumesAndTheSecondEndIsNotRecorded) {
    open();
    end_endless_game();
    ASSERT_TRUE(game()->board().game_over());
    ASSERT_NE(overlays().over_panel(), nullptr);
    EXPECT_EQ(services->store.games_played, 1);
    EXPECT_EQ(saved().games_played, 1);
    EXPECT_EQ(vibration.lengths.count(120), 1);

    // Ctrl+Z reaches the undo button under the panel; play goes on from before the drop.
    QTest::keyClick(view()->viewport(), Qt::Key_Z, Qt::ControlModifier);
    test::settle();
    EXPECT_EQ(overlays().over_panel(), nullptr);
    EXPECT_FALSE(game()->board().game_over());

    vibration.lengths.clear();
    tap_column(4);
    ASSERT_TRUE(game()->board().game_over());
    ASSERT_NE(overlays().over_panel(), nullptr);
    EXPECT_EQ(services->store.games_played, 1);
    EXPECT_FALSE(vibration.lengths.contains(120));
    EXPECT_NE(test::find_label(overlays().over_panel(), services->i18n.digits(game()->board().score())),
              nullptr);
}

// --- game over, daily ---------------------------------------------------------------------

TEST(DailyReward, IsTwoHundredPlusASixthOfTheScoreUpToThreeThousand) {
    const std::pair<qint64, qint64> cases[] = {
        {0, 200}, {5, 200}, {600, 300}, {1200, 400}, {6000, 1200}, {16799, 2999},
        {16800, 3000}, {1000000, 3000}};
    for (auto [score, coins] : cases) EXPECT_EQ(GameScreen::daily_reward(score), coins) << score;
}

TEST_F(GameFlow, ADailyGameOverPaysAndRecordsOnce) {
    open_daily();
    QSignalSpy missions_done(&services->missions, &Missions::mission_done);
    const qint64 coins = services->store.coins;
    const Board& b = game()->board();
    set_board({{S, 2}}, 2);  // the last drop merges (+4) and breaks a stone (+25)
    set_position([](Board::Snapshot& s) {
        s.moves_left = 1;
        s.score = 571;
    });
    tap_column(0);
    ASSERT_TRUE(b.game_over());
    EXPECT_EQ(b.score(), 600);
    EXPECT_EQ(game()->over_coins(), 300);
    qint64 mission_coins = 0;
    for (const QList<QVariant>& done : missions_done)
        mission_coins += done.at(0).value<Mission>().reward;
    // The reward, the achievements "merge1" and "daily1", and any mission the game completed.
    EXPECT_EQ(services->store.coins - coins, 300 + 500 * 2 + mission_coins);
    EXPECT_TRUE(services->store.has_ach(Achievement::daily1));
    EXPECT_EQ(services->store.daily_best.value(clock.today_key()), 600);
    EXPECT_EQ(saved().games_played, 1);
    EXPECT_EQ(saved().daily_best.value(clock.today_key()), 600);
}

// Its score, its streak and its upload go to the day whose board was played: a 30-day streak
// goes on, and the next day's daily makes it 32.
TEST_F(GameFlow, ADailyGameFinishedAfterMidnightCountsForTheDayOfItsBoard) {
    arrange().store.streak_last = "2026-03-20";
    services->store.streak_count = 30;
    clock.set(QDateTime(QDate(2026, 3, 21), QTime(23, 59, 50)));
    open_daily();
    EXPECT_EQ(game()->daily_key(), "20260321");
    set_position([](Board::Snapshot& s) {
        s.moves_left = 1;
        s.score = 600;
    });
    clock.set(QDateTime(QDate(2026, 3, 22), QTime(0, 0, 10)));
    tap_column(0);
    ASSERT_TRUE(game()->board().game_over());
    EXPECT_EQ(game()->daily_key(), "20260321");
    EXPECT_TRUE(services->store.daily_best.contains("20260321"));
    EXPECT_FALSE(services->store.daily_best.contains("20260322"));
    EXPECT_EQ(services->store.streak_count, 31);
    EXPECT_EQ(services->store.streak_last, "2026-03-21");
    ASSERT_FALSE(services->store.pending_scores.isEmpty());
    EXPECT_EQ(services->store.pending_scores.entries().last().day, "20260321");
    game()->retry_requested();
    EXPECT_EQ(game()->board().grid(), Board(20260321, GameMode::daily).grid());

    show(ScreenId::game, GameArgs::daily_game());
    EXPECT_EQ(game()->daily_key(), "20260322");
    set_position([](Board::Snapshot& s) { s.moves_left = 1; });
    tap_column(0);
    ASSERT_TRUE(game()->board().game_over());
    EXPECT_EQ(services->store.streak_count, 32);
}

TEST_F(GameFlow, RetryStartsAFreshEndlessGame) {
    open();
    set_board(test::ONE_DROP_FROM_FULL, 32);
    set_position([](Board::Snapshot& s) { s.score = 1000; });
    tap_column(4);
    ASSERT_NE(overlays().over_panel(), nullptr);
    auto* retry = test::only<Button>(overlays().over_panel(), "retry");
    ASSERT_NE(retry, nullptr);
    test::click(view(), retry);
    test::settle();
    EXPECT_EQ(overlays().over_panel(), nullptr);
    EXPECT_FALSE(game()->board().game_over());
    EXPECT_EQ(game()->board().score(), 0);
    EXPECT_EQ(board_view().score_label()->text(), "0");
    EXPECT_EQ(game()->undos_left(), 3);
    EXPECT_FALSE(game()->over_recorded());
    EXPECT_TRUE(board_view().board_tiles().empty());
}

TEST_F(GameFlow, BackLeavesAGameInProgressUnrecordedAndSaved) {
    open();
    tap_column(2);
    services->store.add_coins(7);  // a pending write
    EXPECT_TRUE(current()->on_back());
    test::settle();
    EXPECT_EQ(shell->current_name, ScreenId::menu);
    EXPECT_EQ(saved().games_played, 0);
    EXPECT_EQ(saved().coins, services->store.coins);
}

TEST_F(GameFlow, MenuOpensEndlessAndDailyGames) {
    launch();
    show(ScreenId::menu);
    auto* menu = current_as<MenuScreen>();
    ASSERT_NE(menu, nullptr);
    test::click(view(), menu->play_button());
    test::settle();
    ASSERT_NE(game(), nullptr) << testing::PrintToString(shell->current_name);
    EXPECT_FALSE(game()->daily());
    EXPECT_EQ(game()->board().mode(), GameMode::endless);
    show(ScreenId::menu);
    ASSERT_TRUE(MenuScreen::GRID().front().game.daily);
    test::click(view(), current_as<MenuScreen>()->grid_buttons().front());
    test::settle();
    ASSERT_NE(game(), nullptr);
    EXPECT_TRUE(game()->daily());
    EXPECT_EQ(game()->board().grid(), Board(20260321, GameMode::daily).grid());
}

TEST_F(GameFlow, DropsAndTheGameOverReportToTheMissions) {
    using Progress = QMap<QString, qint64>;
    // After a drop of three merges (4, 8, 16) and one of a merge and a broken stone.
    const Progress after_drops{{"m_score", 0}, {"m_merges", 4}, {"m_stones", 1},
                               {"m_tile", 16}, {"m_games", 0}, {"m_chain", 3}};
    // Three missions a day: the six kinds in two games, with targets out of reach so that the
    // progress shows every report.
    for (int half = 0; half < 2; ++half) {
        SCOPED_TRACE(half);
        close();
        arrange();
        open();
        MissionState state{clock.today_key(), {}};
        for (int i = 3 * half; i < 3 * half + 3; ++i) {
            const MissionKind& k = Missions::POOL[size_t(i)];
            state.list.append(Mission{k.id.toString(), qint64(1) << 40, 0, k.reward, false});
        }
        services->store.missions = state;
        const auto progress = [&] {
            Progress out;
            for (const Mission& m : services->missions.state.list) out[m.id] = m.progress;
            return out;
        };
        const auto expected = [&](Progress all) {
            Progress out;
            for (const QString& id : progress().keys()) out[id] = all.value(id);
            return out;
        };
        set_board({{8, 4, 2}}, 2);
        tap_column(0);
        set_board({{Board::STONE, 2}}, 2);
        tap_column(0);
        EXPECT_EQ(progress(), expected(after_drops));
        end_endless_game();
        Progress after_over = after_drops;
        after_over["m_score"] = game()->board().score();
        after_over["m_games"] = 1;
        EXPECT_EQ(progress(), expected(after_over));
    }
}

TEST_F(GameFlow, AMissionDoneShowsItsToastWithTheReward) {
    open();
    emit services->missions.mission_done(Mission{QStringLiteral("m_merges"), 50, 50, 150, true});
    EXPECT_TRUE(toast_texts().contains("Mission done! +150 coins"));
}

}  // namespace
}  // namespace tilvana
