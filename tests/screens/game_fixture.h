#pragma once
// The play screen opened on the whole game, with a board arranged by the test: a grid, the next
// tile and the drops made in the level, set through the board's own snapshot. Drops go in through
// real presses on the viewport; sounds are heard on the loopback device.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSet>

#include <initializer_list>
#include <utility>
#include <vector>

#include "screens/game/board_view.h"
#include "screens/game/game_screen.h"
#include "screens/game/overlays.h"
#include "screen_helpers.h"
#include "tests/support/board_position.h"

namespace tilvana::test {

// Columns listed bottom-up; missing cells are empty.
using Columns = std::vector<std::vector<std::int64_t>>;

inline Board::Grid grid_of(const Columns& columns) {
    Board::Grid g{};
    for (size_t c = 0; c < columns.size() && c < size_t(Board::COLS); ++c)
        for (size_t r = 0; r < columns[c].size() && r < size_t(Board::ROWS); ++r)
            g[c][r] = columns[c][r];
    return g;
}

// Every column's top taken but column 4's, which a 32 then fills without a merge.
inline const Columns ONE_DROP_FROM_FULL = {{2, 4, 2, 4, 2, 4, 2}, {4, 2, 4, 2, 4, 2, 4},
                                           {2, 4, 2, 4, 2, 4, 2}, {4, 2, 4, 2, 4, 2, 4},
                                           {8, 16, 8, 16, 8, 16}};

class GameTest : public ShellFixture {
protected:
    GameScreen* game() const { return current_as<GameScreen>(); }
    BoardView& board_view() const { return game()->view(); }
    Overlays& overlays() const { return game()->overlays(); }

    // The services, with the tutorial already seen unless a test wants it.
    Services& arrange(const QString& locale = QStringLiteral("en")) {
        Services& s = make_services();
        s.i18n.set_locale(locale);
        s.store.first_run = false;
        return s;
    }

    GameScreen* open(const GameArgs& args = {}) {
        if (!services) arrange();
        launch();
        show(ScreenId::game, args);
        EXPECT_EQ(shell->current_name, ScreenId::game);
        return game();
    }
    GameScreen* open_daily() { return open(GameArgs::daily_game()); }

    // Puts the board in the given state at rest and draws it.
    void set_board(const Columns& columns, std::int64_t next, std::int64_t drops_in_level = 0) {
        set_position([&](Board::Snapshot& s) {
            s.grid = grid_of(columns);
            s.next_value = next;
            s.drops_in_level = drops_in_level;
        });
        board_view().render_board();
    }

    // Puts the game at its position changed by `edit` (not drawn until the view draws the board).
    template <class Edit>
    void set_position(Edit&& edit) {
        game()->set_position(test::position(game()->board(), std::forward<Edit>(edit)));
    }

    // Ends an endless game with one drop into column 4 (the panel is up afterwards).
    void end_endless_game() {
        set_board(ONE_DROP_FROM_FULL, 32);
        tap_column(4);
    }

    // The middle of a column, halfway down the board, in the scene.
    QPointF column_point(int col) const {
        const BoardMetrics& m = board_view().metrics();
        return game()->mapToScene(board_view().cell_pos(col, 3) + QPointF(m.tile / 2, m.tile / 2));
    }

    // Lets events, timers and animations run until `done` holds; false if it never did.
    template <class Pred>
    static bool wait_for(Pred done, int limit_ms = 10000) {
        QElapsedTimer t;
        t.start();
        settle();
        while (!done()) {
            if (t.elapsed() > limit_ms) return false;
            settle(5);
        }
        return true;
    }

    // Lets the drop pipeline run to its end (the panel included); false if it never did.
    bool wait_idle() {
        return wait_for([this] { return !game()->busy(); });
    }

    void tap_column(int col) {
        click_at(view(), column_point(col));
        ASSERT_TRUE(wait_idle());
    }

    // Lets every effect sound out, so the next sounds start on idle players.
    void drain_sound() { (void)audio->render(44100 * 4); }
    // The effects that are sounding now, by name.
    QSet<QString> sounding() const {
        QSet<QString> out;
        for (int i = 0; i < Sfx::POOL_SIZE; ++i)
            if (services->sfx.sounding(i)) out.insert(services->sfx.held_by(i));
        return out;
    }

    QStringList toast_texts() const {
        QStringList out;
        for (Panel* t : overlays().toasts()) {
            const auto labels = find_all<Label>(t);
            out << (labels.empty() ? QString() : labels.front()->text());
        }
        return out;
    }

    QStringList label_texts_of(QGraphicsItem* root) const { return labels_text(root); }
};

}  // namespace tilvana::test
