// The play screen's board view and its input: cells drawn from the grid, aim, ghost and column
// highlight, mouse and touch by id, the keyboard, the locks, the danger frame and a rebuild.

#include <gtest/gtest.h>

#include <QAbstractAnimation>
#include <QFontMetricsF>
#include <QPointer>
#include <QSequentialAnimationGroup>

#include "game_fixture.h"
#include "ui/swing.h"

namespace tilvana {
namespace {

using test::Columns;

class GameView : public test::GameTest {
protected:
    qreal highlight_x() const { return board_view().column_highlight()->x(); }
    qreal column_x(int col) const { return board_view().cell_pos(col, 0).x(); }
    int tiles_in(int col) const {
        int n = 0;
        for (std::int64_t v : game()->board().grid()[size_t(col)]) n += v != 0;
        return n;
    }
    // The tile item drawn at the cell; none when no item or more than one stands there.
    Tile* drawn_at(int col, int row) const {
        Tile* found = nullptr;
        for (QGraphicsItem* item : board_view().tiles_layer()->childItems()) {
            auto* t = dynamic_cast<Tile*>(item);
            if (!t || t->pos() != board_view().cell_pos(col, row)) continue;
            if (found) return nullptr;
            found = t;
        }
        return found;
    }
    // The values the tiles layer shows, as columns from the bottom up; an item off every cell
    // shows as a column of its own.
    std::vector<std::vector<qint64>> drawn_columns() const {
        std::vector<std::vector<qint64>> cols(Board::COLS);
        size_t found = 0;
        for (int c = 0; c < Board::COLS; ++c)
            for (int r = 0; r < Board::ROWS; ++r)
                if (Tile* t = drawn_at(c, r)) {
                    cols[size_t(c)].resize(size_t(r) + 1);
                    cols[size_t(c)][size_t(r)] = t->value();
                    ++found;
                }
        if (found != board_view().tiles_layer()->childItems().size()) cols.push_back({-99});
        return cols;
    }
};

TEST_F(GameView, TilesSitAtTheirCellsWithRowZeroAtTheBottom) {
    open();
    set_board({{2, 4}, {}, {}, {}, {Board::STONE}}, 8);
    const BoardMetrics& m = board_view().metrics();
    std::map<std::pair<qreal, qreal>, qint64> drawn;
    for (Tile* t : board_view().board_tiles()) drawn[{t->x(), t->y()}] = t->value();
    const auto at = [&](int c, int r) {
        return std::pair{m.x0 + c * (m.tile + m.gap), m.top + (6 - r) * (m.tile + m.gap)};
    };
    EXPECT_EQ(drawn, (std::map<std::pair<qreal, qreal>, qint64>{
                         {at(0, 0), 2}, {at(0, 1), 4}, {at(4, 0), Board::STONE}}));
    EXPECT_EQ(board_view().next_tile()->value(), 8);
    EXPECT_EQ(board_view().next_tile()->side(), m.tile * 0.72);
    // The preview pulses for as long as it is shown, on the kit's clock.
    auto pulses = board_view().next_tile()->findChildren<Swing*>();
    ASSERT_EQ(pulses.size(), 1);
    EXPECT_TRUE(pulses.front()->running());
    EXPECT_DOUBLE_EQ(pulses.front()->to(), BoardView::NEXT_PULSE);
}

// The preview's pulse goes by the kit's clock alone: while it stands still (as for --screenshot)
// the tile keeps its size however much time goes by, so a picture of the board does not depend
// on when, under load, the shot is taken.
TEST_F(GameView, TheNextTilesPulseGoesByTheKitsClock) {
    auto now = std::make_shared<qint64>(0);
    options.motion.clock = [now] { return *now; };
    open();
    Tile* next = board_view().next_tile();
    ASSERT_TRUE(next);
    test::settle(BoardView::NEXT_PULSE_MS / 2);  // real time passes
    EXPECT_EQ(next->scale(), 1.0);
    *now = BoardView::NEXT_PULSE_MS;  // the top of the swell
    auto* pulse = next->findChild<Swing*>();
    ASSERT_TRUE(pulse);
    pulse->update_now();
    EXPECT_NEAR(next->scale(), BoardView::NEXT_PULSE, 0.5 / next->side());
}

// So does the danger frame's blink.
TEST_F(GameView, TheDangerBlinkGoesByTheKitsClock) {
    auto now = std::make_shared<qint64>(0);
    options.motion.clock = [now] { return *now; };
    open();
    DangerFrame* frame = board_view().danger_frame();
    set_board({{2, 4, 2, 4, 2, 4}}, 8);
    ASSERT_TRUE(board_view().danger_blinking());
    test::settle(BoardView::DANGER_LEG_MS / 2);  // real time passes
    EXPECT_EQ(frame->opacity(), 1.0);
    *now = BoardView::DANGER_LEG_MS;  // the bottom of the first blink
    EXPECT_TRUE(wait_for([&] { return std::abs(frame->opacity() - BoardView::DANGER_LOW) < 1e-9; }));
    *now = BoardView::DANGER_LEG_MS * 3 / 2;  // half-way back
    EXPECT_TRUE(wait_for([&] { return std::abs(frame->opacity() - (1 + BoardView::DANGER_LOW) / 2) < 1e-9; }));
}

// Also in a landscape window, where the screen stands in the window's middle column.
TEST_F(GameView, PointersOverTheMarginsAimAtTheEdgeColumns) {
    struct Case {
        const char* name;
        qreal x;  // from the board's left edge; negative is the margin left of it
        int column;
    };
    open();
    for (const QSize window : {QSize(720, 1280), QSize(1280, 800)}) {
        SCOPED_TRACE(window.width());
        resize(window);
        const BoardMetrics& m = board_view().metrics();
        const Case cases[] = {
            {"left margin", -6, 0},       {"first column", 1, 0},
            {"in the gap after column 1", 2 * m.tile + m.gap + 2, 1},
            {"last column", m.w - 1, 4},  {"right margin", m.w + 6, 4},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const QPointF at = game()->mapToScene(QPointF(m.x0 + c.x, m.top + m.h / 2));
            test::mouse_press(view(), at);
            EXPECT_EQ(board_view().aimed_column(), c.column);
            EXPECT_TRUE(board_view().column_highlight()->isVisible());
            EXPECT_EQ(highlight_x(), column_x(c.column));
            ASSERT_NE(board_view().ghost(), nullptr);
            EXPECT_EQ(board_view().ghost()->pos(), board_view().cell_pos(c.column, 0));
            test::mouse_release(view(), at);
            ASSERT_TRUE(wait_idle());
            EXPECT_EQ(tiles_in(c.column), 1);
            set_board({}, 2);
        }
    }
}

TEST_F(GameView, AFullColumnIsHighlightedWithoutAGhostAndTakesNothing) {
    open();
    set_board({{}, {2, 4, 2, 4, 2, 4, 2}}, 8);
    test::mouse_press(view(), column_point(1));
    EXPECT_TRUE(board_view().column_highlight()->isVisible());
    EXPECT_EQ(highlight_x(), column_x(1));
    EXPECT_EQ(board_view().ghost(), nullptr);
    test::mouse_release(view(), column_point(1));
    EXPECT_FALSE(game()->busy());
    EXPECT_EQ(game()->board().drops_count(), 0);
    EXPECT_FALSE(board_view().column_highlight()->isVisible());
}

TEST_F(GameView, ADragDropsWhereThePointerIsLifted) {
    for (const bool touch : {false, true}) {
        SCOPED_TRACE(touch ? "touch" : "mouse");
        close();
        arrange();
        open();
        touch ? test::touch_drag(view(), column_point(0), column_point(3))
              : test::mouse_drag(view(), column_point(0), column_point(3));
        ASSERT_TRUE(wait_idle());
        EXPECT_EQ(tiles_in(0), 0);
        EXPECT_EQ(tiles_in(3), 1);
    }
}

TEST_F(GameView, ASecondFingerNeitherAimsNorDrops) {
    open();
    QWidget* vp = view()->viewport();
    const auto at = [&](int col) { return test::to_viewport(view(), column_point(col)); };
    QTest::touchEvent(vp, test::touch_device()).press(0, at(1), vp);
    QTest::touchEvent(vp, test::touch_device()).stationary(0).press(1, at(3), vp);
    EXPECT_EQ(board_view().aimed_column(), 1);
    QTest::touchEvent(vp, test::touch_device()).stationary(0).move(1, at(4), vp);
    EXPECT_EQ(board_view().aimed_column(), 1);
    QTest::touchEvent(vp, test::touch_device()).stationary(0).release(1, at(4), vp);
    EXPECT_FALSE(game()->busy());
    EXPECT_EQ(board_view().aimed_column(), 1);
    test::touch_release(view(), 0, column_point(1));
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(tiles_in(1), 1);
    EXPECT_EQ(game()->board().drops_count(), 1);
}

TEST_F(GameView, OnlyTheLeftMouseButtonCounts) {
    open();
    test::send_mouse(view(), QEvent::MouseButtonPress, column_point(2), Qt::RightButton,
                     Qt::RightButton);
    EXPECT_EQ(board_view().aimed_column(), -1);
    test::send_mouse(view(), QEvent::MouseButtonRelease, column_point(2), Qt::RightButton,
                     Qt::NoButton);
    test::settle(200);
    EXPECT_EQ(game()->board().drops_count(), 0);
}

TEST_F(GameView, APressDuringTheFallIsIgnoredAndSoIsItsRelease) {
    open();
    test::click_at(view(), column_point(0));
    ASSERT_TRUE(game()->busy());
    test::mouse_press(view(), column_point(2));
    EXPECT_EQ(board_view().aimed_column(), -1);
    EXPECT_FALSE(board_view().column_highlight()->isVisible());
    ASSERT_TRUE(wait_idle());
    // A release that dropped would have started its fall at once.
    test::mouse_release(view(), column_point(2));
    EXPECT_FALSE(game()->busy());
    EXPECT_EQ(board_view().falling_tile(), nullptr);
    EXPECT_EQ(tiles_in(0), 1);
    EXPECT_EQ(tiles_in(2), 0);
}

TEST_F(GameView, AFinishedBoardTakesNoInput) {
    open();
    end_endless_game();
    ASSERT_TRUE(game()->board().game_over());
    // Through the panel, and with the panel gone, by keys and pointer alike.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        // Column 0 lies beside the panel's buttons.
        test::mouse_press(view(), column_point(0));
        EXPECT_EQ(board_view().aimed_column(), -1);
        test::mouse_release(view(), column_point(0));
        QTest::keyClick(view()->viewport(), Qt::Key_3);
        QTest::keyClick(view()->viewport(), Qt::Key_Space);
        EXPECT_EQ(board_view().aimed_column(), -1);
        EXPECT_FALSE(game()->busy());
        overlays().remove_over_panel();
        test::settle();
    }
}

TEST_F(GameView, KeysAimAndDrop) {
    struct Case {
        const char* name;
        std::vector<int> keys;
        int aimed;  // before the drop
    };
    const Case cases[] = {
        {"a number key", {Qt::Key_4}, 3},
        {"left from nothing aimed: the middle", {Qt::Key_Left}, 2},
        {"right from nothing aimed: the middle", {Qt::Key_Right}, 2},
        {"left stops at the edge", {Qt::Key_1, Qt::Key_Left}, 0},
        {"right after a number", {Qt::Key_2, Qt::Key_Right, Qt::Key_Right}, 3},
    };
    open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_board({}, 2);
        for (int key : c.keys) QTest::keyClick(view()->viewport(), Qt::Key(key));
        EXPECT_EQ(board_view().aimed_column(), c.aimed);
        EXPECT_EQ(highlight_x(), column_x(c.aimed));
        QTest::keyClick(view()->viewport(), Qt::Key_Return);
        ASSERT_TRUE(wait_idle());
        EXPECT_EQ(tiles_in(c.aimed), 1);
        EXPECT_EQ(board_view().aimed_column(), -1);
    }
}

TEST_F(GameView, TheDangerFrameBlinksWhileRowFiveIsTakenAndNotOnAFinishedBoard) {
    open();
    DangerFrame* frame = board_view().danger_frame();
    EXPECT_EQ(frame->mapRectToScene(frame->box()), board_view().board_rect());
    EXPECT_EQ(frame->border_width(), 0);

    set_board({{2, 4, 2, 4, 2, 4}}, 8);
    EXPECT_EQ(frame->border_width(), 3);
    EXPECT_EQ(frame->border_color(), QColor(0xe0455a));
    EXPECT_TRUE(board_view().danger_blinking());
    auto blinks = frame->findChildren<QSequentialAnimationGroup*>();
    ASSERT_EQ(blinks.size(), 1u);
    EXPECT_EQ(blinks.front()->loopCount(), 6);
    EXPECT_EQ(blinks.front()->duration(), 800);
    EXPECT_TRUE(wait_for([&] { return frame->opacity() < 0.5; }));
    // Drawing again starts six new blinks in place of the running ones.
    board_view().render_board();
    int running = 0;
    for (auto* group : frame->findChildren<QSequentialAnimationGroup*>())
        running += group->state() == QAbstractAnimation::Running;
    EXPECT_EQ(running, 1);
    EXPECT_EQ(frame->opacity(), 1.0);

    set_board({{2, 4, 2, 4, 2}}, 8);
    EXPECT_EQ(frame->border_width(), 0);
    EXPECT_FALSE(board_view().danger_blinking());
    EXPECT_EQ(frame->opacity(), 1.0);

    set_board({{2, 4, 2, 4, 2, 4}}, 8);
    set_position([](Board::Snapshot& s) { s.game_over = true; });
    board_view().render_board();
    EXPECT_EQ(frame->border_width(), 0);
    EXPECT_FALSE(board_view().danger_blinking());
}

TEST_F(GameView, AMergedCellPopsAndTheScoreCountsUp) {
    open();
    set_board({{16}, {4}}, 2);
    set_position([](Board::Snapshot& s) { s.score = 68; });
    board_view().render_board({MergeRecord{{0, 0}, 16, 3}});
    Tile* popped = nullptr;
    Tile* still = nullptr;
    for (Tile* t : board_view().board_tiles()) (t->value() == 16 ? popped : still) = t;
    ASSERT_TRUE(popped && still);
    EXPECT_EQ(popped->scale(), 1.32);
    EXPECT_EQ(popped->transformOriginPoint(), popped->box().center());
    EXPECT_EQ(still->scale(), 1.0);
    EXPECT_EQ(board_view().shown_score(), 68);
    EXPECT_EQ(board_view().score_label()->text(), "0");  // counting from 0 to 68
    EXPECT_TRUE(wait_for([&] { return popped->scale() == 1.0; }));
    EXPECT_TRUE(wait_for([&] { return board_view().score_label()->text() == "68"; }));
}

// The dropped 2 absorbs the 2 under it and the 2 on its left and rests as an 8; the 16 falls
// into the emptied cell. Each tile keeps its item: the 16's moves, the falling tile's is the 8.
TEST_F(GameView, ADropMovesEachTilesOwnItemAndTakesAwayTheAbsorbedOnes) {
    open();
    set_board({{4, 2, 16}, {2}}, 2);
    const QPointer<Tile> four = drawn_at(0, 0), left_two = drawn_at(0, 1), sixteen = drawn_at(0, 2),
                         lower_two = drawn_at(1, 0);
    ASSERT_TRUE(four && left_two && sixteen && lower_two);
    test::click_at(view(), column_point(1));
    const QPointer<Tile> fell = board_view().falling_tile();
    ASSERT_TRUE(fell);
    ASSERT_TRUE(wait_idle());

    EXPECT_EQ(drawn_columns(), (std::vector<std::vector<qint64>>{{4, 16}, {8}, {}, {}, {}}));
    EXPECT_EQ(drawn_at(0, 0), four.data());
    EXPECT_EQ(drawn_at(0, 1), sixteen.data());
    EXPECT_EQ(drawn_at(1, 0), fell.data());
    EXPECT_EQ(board_view().falling_tile(), nullptr);
    EXPECT_TRUE(left_two.isNull());
    EXPECT_TRUE(lower_two.isNull());
}

// The board an undo puts back is drawn whole, though the drop moved, grew and took tiles.
TEST_F(GameView, AnUndoDrawsTheBoardItPutBack) {
    open();
    set_board({{4, 2, 16}, {2}}, 2);
    tap_column(1);
    ASSERT_EQ(drawn_columns(), (std::vector<std::vector<qint64>>{{4, 16}, {8}, {}, {}, {}}));
    test::click(view(), board_view().undo_button());
    EXPECT_EQ(drawn_columns(), (std::vector<std::vector<qint64>>{{4, 2, 16}, {2}, {}, {}, {}}));
    EXPECT_EQ(board_view().board_tiles().size(), 4u);
}

TEST_F(GameView, ARebuildShowsTheScoreAtOnceAndTheSameNextTile) {
    open();
    set_board({{8, 4, 2}}, 2);
    tap_column(0);
    const qint64 next = game()->board().next_value();
    resize(QSize(540, 960));
    EXPECT_EQ(board_view().score_label()->text(), "68");
    EXPECT_EQ(board_view().next_tile()->value(), next);
    EXPECT_EQ(board_view().board_tiles().size(), 1u);
    EXPECT_EQ(board_view().metrics().tile, UI::board_metrics_for(QSizeF(540, 960)).tile);
}

TEST_F(GameView, HeaderAndFooterDoNotOverlapInEitherLanguage) {
    for (const char* locale : {"en", "fa"}) {
        for (QSize size : {QSize(720, 1280), QSize(480, 800), QSize(1080, 1920)}) {
            SCOPED_TRACE(std::string(locale) + " " + std::to_string(size.width()));
            close();
            window_size = size;
            arrange(locale);
            open();
            // The ink of a label's text, centred in its box (a line's box is taller than its
            // glyphs); the other pieces' own boxes.
            const auto text_box = [](Label* l) {
                const QRectF ink = QFontMetricsF(l->font()).tightBoundingRect(l->text());
                QRectF r(QPointF(0, 0), QSizeF(std::min(l->text_size().width(), l->size().width()),
                                               ink.height()));
                r.moveCenter(l->box().center());
                return l->mapRectToScene(r);
            };
            std::vector<QRectF> boxes = {
                text_box(board_view().score_title()), text_box(board_view().score_label()),
                text_box(board_view().best_label()),  text_box(board_view().level_label()),
                text_box(board_view().goal_label()),  test::scene_box(board_view().back_button()),
                test::scene_box(board_view().next_tile()),
                test::scene_box(board_view().undo_button()), board_view().board_rect()};
            for (size_t i = 0; i < boxes.size(); ++i) {
                EXPECT_TRUE(QRectF(QPointF(0, 0), QSizeF(size)).contains(boxes[i])) << i;
                for (size_t j = i + 1; j < boxes.size(); ++j)
                    EXPECT_FALSE(boxes[i].intersects(boxes[j])) << i << " " << j;
            }
        }
    }
}

}  // namespace
}  // namespace tilvana
