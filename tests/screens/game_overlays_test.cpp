// The play screen's overlays: toasts and their stacking, the game-over panel in its two forms and
// after a rebuild, sharing the daily result, the tutorial, and the daily rules toast.

#include <gtest/gtest.h>

#include "game_fixture.h"

namespace tilvana {
namespace {

using test::Columns;

// These tests bring the play screen's overlays up and read them back from the scene, the store and
// the loopback sound. A game is opened first, then finish() arranges a position that one drop
// ends; it asks the running game for its mode, so it has to come after open() or open_daily().
// Tests that loop over cases close the previous game and arrange fresh services before opening
// again. A resize builds the overlays anew, so panels, buttons and toasts are looked up again
// after it instead of being kept in pointers.
class GameOverlays : public test::GameTest {
protected:
    // Ends the game with one drop; the panel is up afterwards.
    void finish(std::int64_t score) {
        // The two modes end differently: a daily game by running out of moves, an endless one by a
        // full board. The score argument counts only in the endless branch, so daily callers read
        // the score from the board.
        if (game()->daily()) {
            set_board({}, 2);
            set_position([](Board::Snapshot& s) { s.moves_left = 1; });
            tap_column(0);
        } else {
            // The 32 lands on a 16 beside a 4 and merges with nothing, so the score set on the
            // next line is still the final one.
            set_board(test::ONE_DROP_FROM_FULL, 32);
            set_position([&](Board::Snapshot& s) { s.score = score; });
            tap_column(4);
        }
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_TRUE(game()->board().game_over());
        ASSERT_NE(overlays().over_panel(), nullptr);
    }
    QStringList panel_texts() const { return test::labels_text(overlays().over_panel()); }
    // Null when the panel has no button of that name, which is how the tests check that a form
    // leaves one out.
    Button* panel_button(const char* name) const {
        return test::only<Button>(overlays().over_panel(), name);
    }
};

// Toasts stand in the band above the board, one below the other, and never reach the board, the
// next tile or the undo button, however many come at once.
TEST_F(GameOverlays, ToastsStackInTheBandAboveTheBoardAndARebuildClearsThem) {
    open();
    for (const char* text : {"one", "two", "three"}) overlays().toast(text);
    ASSERT_EQ(overlays().toasts().size(), 3u);
    const qreal board_top = board_view().board_rect().top();
    for (size_t i = 0; i < 3; ++i) {
        Panel* t = overlays().toasts()[i];
        EXPECT_EQ(t->size().width(), 520);
        // Centred in a scene 720 wide: (720 - 520) / 2 = 100.
        EXPECT_EQ(t->x(), (720 - 520) / 2.0);
        // Taking no mouse button, a toast lets presses through to whatever lies under it.
        EXPECT_EQ(t->acceptedMouseButtons(), Qt::NoButton);
        EXPECT_LE(t->y() + t->size().height(), board_top);
        if (i > 0) {
            const Panel* above = overlays().toasts()[i - 1];
            EXPECT_GT(t->y(), above->y() + above->size().height());
        }
    }
    EXPECT_EQ(toast_texts(), (QStringList{"one", "two", "three"}));

    resize(QSize(600, 1100));
    EXPECT_TRUE(overlays().toasts().empty());
    overlays().toast("four");
    ASSERT_EQ(overlays().toasts().size(), 1u);
    // With the old toasts gone, stacking starts again from the top margin, not below where "three"
    // stood.
    EXPECT_EQ(overlays().toasts().front()->y(), Overlays::TOAST_MARGIN);
    EXPECT_EQ(overlays().toasts().front()->size().width(), 520);
}

TEST_F(GameOverlays, WhenTheBandIsFullTheOldestToastGivesWay) {
    open();
    // A window this small leaves a band too short for six toasts, so at least one has to give way.
    resize(QSize(360, 640));
    const QStringList texts = {"one", "two", "three", "four", "five", "six"};
    for (const QString& text : texts) overlays().toast(text);
    const QStringList shown = toast_texts();
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_LT(shown.size(), texts.size());
    EXPECT_EQ(shown.back(), "six");
    // What is left is the newest, oldest first.
    EXPECT_EQ(shown, texts.mid(texts.size() - shown.size()));
    const qreal board_top = board_view().board_rect().top();
    for (const Panel* t : overlays().toasts()) {
        EXPECT_LE(t->y() + t->size().height(), board_top);
        EXPECT_GE(t->y(), 0);
        for (const Panel* u : overlays().toasts()) {
            if (u != t) {
                EXPECT_FALSE(t->sceneBoundingRect().intersects(u->sceneBoundingRect()));
            }
        }
    }
}

TEST_F(GameOverlays, AToastFadesInStaysAndLeavesWithoutMovingTheOthers) {
    open();
    // The second argument sets how long a toast stays, so the upper one goes well before the lower
    // one.
    overlays().toast("short", 0.1);
    overlays().toast("long", 5);
    // A QPointer turns null when its object is deleted, so the wait below can see the toast go
    // without touching freed memory.
    QPointer<Panel> first = overlays().toasts()[0];
    Panel* second = overlays().toasts()[1];
    const qreal first_y_of_second = second->y();
    EXPECT_GT(first_y_of_second, first->y());
    // No events have run since the toasts were made, so the fade has not begun.
    EXPECT_EQ(first->opacity(), 0.0);
    EXPECT_EQ(second->opacity(), 0.0);
    EXPECT_TRUE(wait_for([&] { return second->opacity() == 1.0; }));
    EXPECT_TRUE(wait_for([&] { return first.isNull(); }));
    ASSERT_EQ(overlays().toasts().size(), 1u);
    EXPECT_EQ(overlays().toasts().front(), second);
    // The place freed above is not closed up; the remaining toast keeps its height.
    EXPECT_EQ(second->y(), first_y_of_second);
}

// stored_best goes into the store before the game opens and score is handed to finish(); title and
// best_line are compared with the panel's first and third labels.
struct PanelCase {
    const char* name;
    bool daily;
    qint64 stored_best;
    qint64 score;
    QString title;
    QString best_line;
    bool coins, retry, share;
};

TEST_F(GameOverlays, ThePanelInItsTwoFormsAndAgainAfterARebuild) {
    const PanelCase cases[] = {
        {"endless below the best", false, 5000, 1200, "Game Over", "Best: 5000", false, true, false},
        {"endless new best", false, 500, 1200, "New Best!", "Best: 1200", false, true, false},
        {"endless zero is never a best", false, 0, 0, "Game Over", "Best: 0", false, true, false},
    };
    for (const PanelCase& c : cases) {
        SCOPED_TRACE(c.name);
        close();
        arrange().store.best_score = c.stored_best;
        open();
        finish(c.score);
        // The first pass reads the panel the game over put up, the second the one built after the
        // resize at the end of the loop.
        for (int pass = 0; pass < 2; ++pass) {
            const QStringList texts = panel_texts();
            EXPECT_EQ(texts.value(0), c.title);
            EXPECT_EQ(texts.value(1), QString::number(c.score));
            EXPECT_EQ(texts.value(2), c.best_line);
            EXPECT_EQ(panel_button("retry") != nullptr, c.retry);
            EXPECT_EQ(panel_button("share") != nullptr, c.share);
            EXPECT_NE(panel_button("menu"), nullptr);
            EXPECT_FALSE(texts.join(" ").contains("🪙"));
            // The header under the panel shows the best the game over recorded.
            EXPECT_EQ(board_view().best_label()->text(),
                      QString::number(std::max(c.stored_best, c.score)));
            resize(QSize(700, 1240));  // the same panel, built anew
            ASSERT_NE(overlays().over_panel(), nullptr);
        }
        // Changes the size back, so that the next case's resize to 700 by 1240 is a real change
        // again.
        resize(QSize(720, 1280));
    }
}

TEST_F(GameOverlays, TheDailyPanelShowsTodaysBestTheCoinsAndSharing) {
    // The key is the test clock's day. 9000 is far above what one drop on an empty board earns, so
    // the stored best stands.
    arrange().store.daily_best["20260321"] = 9000;
    open_daily();
    finish(0);
    const qint64 score = game()->board().score();
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        const QStringList texts = panel_texts();
        EXPECT_EQ(texts.value(0), "Game Over");
        EXPECT_EQ(texts.value(1), QString::number(score));
        EXPECT_EQ(texts.value(2), "Today's best: 9000");
        // For a score of 0 the line reads "🪙 +200", the lowest reward.
        EXPECT_EQ(texts.value(3), "🪙 +" + QString::number(GameScreen::daily_reward(score)));
        EXPECT_EQ(panel_button("retry"), nullptr);
        EXPECT_NE(panel_button("share"), nullptr);
        EXPECT_NE(panel_button("menu"), nullptr);
        resize(QSize(700, 1240));
    }
    EXPECT_EQ(services->store.games_played, 1);  // the rebuilds recorded nothing again
}

TEST_F(GameOverlays, ThePanelTakesEveryTouchAndItsMenuButtonLeaves) {
    open();
    finish(100);
    test::touch_tap_at(view(), column_point(0));
    // An endless game is needed here, since a daily one has no undo button. Had the click reached
    // the button, the undo would have taken the game over back.
    test::click(view(), board_view().undo_button());
    test::settle();
    EXPECT_TRUE(game()->board().game_over());
    EXPECT_NE(overlays().over_panel(), nullptr);
    test::click(view(), panel_button("menu"));
    test::settle();
    EXPECT_EQ(shell->current_name, ScreenId::menu);
}

TEST_F(GameOverlays, SharingTheDailyResultSaysWhetherTheCopyWorked) {
    struct Case {
        const char* name;
        bool clipboard, keeps_text;
        QString toast;
    };
    const Case cases[] = {
        {"copied", true, true, "Copied — paste it in Telegram!"},
        {"the copy did not hold", true, false, "Couldn't copy — try again."},
        {"no clipboard", false, false, "Couldn't copy — try again."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        close();
        clipboard.present = c.clipboard;
        clipboard.keeps_text = c.keeps_text;
        // Text held from the case before must not pass for this one's copy.
        clipboard.held.clear();
        arrange();
        open_daily();
        finish(0);
        // The game over's own sounds run out first, so the "coin" heard below comes from the share
        // press. It is expected even when the copy fails.
        drain_sound();
        test::click(view(), panel_button("share"));
        test::settle();
        EXPECT_EQ(toast_texts().value(toast_texts().size() - 1), c.toast);
        EXPECT_TRUE(sounding().contains("coin"));
        const Board& b = game()->board();
        const QString text = services->share.daily_text(b.grid(), b.score(), services->store.streak_count);
        // With a clipboard present the text is handed over even if it does not hold; without one
        // there is no call to compare.
        if (c.clipboard) {
            EXPECT_EQ(clipboard.set_calls.value(clipboard.set_calls.size() - 1), text);
        }
    }
}

TEST_F(GameOverlays, TheTutorialNeedsThreePressesBeforeTheBoardPlays) {
    // Made directly because arrange() would mark the tutorial as seen; open() then keeps these
    // services.
    make_services().i18n.set_locale("en");  // first_run as on a fresh save
    open();
    ASSERT_NE(overlays().tutorial(), nullptr);
    const QStringList steps = {
        "Tap or drag on a column to drop the tile there.",
        "Equal neighbours merge: two make double, three make four times. Chain merges for big "
        "scores!",
        "Stones can't merge — destroy them by merging next to them. Watch for new rows rising!"};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(overlays().tutorial_text()->text(), steps[i]);
        // The card says which step it is, of three, above the words and apart from them.
        ASSERT_TRUE(overlays().tutorial_count());
        // The two characters are Unicode's left-to-right isolate and its end, which keep "1/3" in
        // order inside right-to-left text.
        EXPECT_EQ(overlays().tutorial_count()->text(),
                  QChar(0x2066) + QString::number(i + 1) + "/3" + QChar(0x2069));
        EXPECT_LE(overlays().tutorial_count()->sceneBoundingRect().bottom(),
                  overlays().tutorial_text()->sceneBoundingRect().top());
        // A press on the board and two keys are tried at every step, and none may drop a tile or
        // count as finishing the tutorial.
        test::click_at(view(), column_point(2));
        QTest::keyClick(view()->viewport(), Qt::Key_3);
        QTest::keyClick(view()->viewport(), Qt::Key_Space);
        test::settle(200);
        EXPECT_EQ(game()->board().drops_count(), 0);
        EXPECT_TRUE(services->store.first_run);
        test::click(view(), overlays().tutorial_button());
        test::settle();
    }
    EXPECT_EQ(overlays().tutorial(), nullptr);
    EXPECT_FALSE(services->store.first_run);
    // The flag has to reach the save as well, or the tutorial would return at the next start.
    EXPECT_FALSE(saved().first_run);
    tap_column(2);
    EXPECT_EQ(game()->board().drops_count(), 1);
}

TEST_F(GameOverlays, TheTutorialComesBackUntilFinishedAndNeverInADailyGame) {
    make_services().i18n.set_locale("en");
    // first_run is still true here, so it is the daily mode alone that keeps the tutorial away.
    open_daily();
    EXPECT_EQ(overlays().tutorial(), nullptr);
    show(ScreenId::game);
    ASSERT_NE(overlays().tutorial(), nullptr);
    test::click(view(), overlays().tutorial_button());
    // A size change keeps the step reached.
    resize(QSize(600, 1000));
    ASSERT_NE(overlays().tutorial(), nullptr);
    EXPECT_EQ(overlays().tutorial_step(), 2);
    EXPECT_EQ(overlays().tutorial_text()->text(),
              "Equal neighbours merge: two make double, three make four times. Chain merges for "
              "big scores!");
    show(ScreenId::menu);
    show(ScreenId::game);
    ASSERT_NE(overlays().tutorial(), nullptr);
    // Leaving the screen forgets the step reached; only finishing clears first_run, so the
    // tutorial starts over from step 1.
    EXPECT_EQ(overlays().tutorial_step(), 1);
}

TEST_F(GameOverlays, TheDailyRulesToastUntilADailyGameIsFinishedToday) {
    open_daily();
    EXPECT_EQ(toast_texts(), QStringList{"60 moves — max score! Stones block the board."});
    finish(0);
    // The services stay the same, so the game just recorded for today is what silences the toast.
    show(ScreenId::game, GameArgs::daily_game());
    EXPECT_TRUE(toast_texts().isEmpty());
    show(ScreenId::game);  // endless games never show it
    EXPECT_TRUE(toast_texts().isEmpty());
}

}  // namespace
}  // namespace tilvana
