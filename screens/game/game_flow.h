#pragma once
// What the board view and the overlays see of the play screen's game flow: the game in progress,
// read-only, and where they send what the player asked for (a drop into a column, an undo, a
// retry). The flow (GameScreen) owns the view and the overlays and is the only one that acts on a
// request; they draw and take input, and decide no rule.

#include <QRectF>
#include <QString>

#include <optional>

#include "app/shell.h"
#include "core/game_session.h"
#include "store/store.h"

namespace tilvana {

class GameFlow : public Screen {
    Q_OBJECT

public:
    static constexpr int FALL_MS = 110;  // the dropped tile's fall into its cell

    using Screen::Screen;

    Services& svc() { return services; }

    virtual const GameSession& session() const = 0;
    const Board& board() const { return session().board(); }
    bool daily() const { return session().is_daily(); }
    // The day key of the daily game's board; empty in an endless game.
    virtual const QString& daily_key() const = 0;
    // Whether player input on the board is ignored now.
    virtual bool board_locked() const = 0;
    // The undos this game still has before an undo item is spent.
    virtual int undos_left() const = 0;
    bool has_undo_snapshot() const { return session().can_undo(); }
    // The goal that the next endless drop can reach; none after the last one.
    virtual std::optional<qint64> current_goal() const = 0;
    // What the recorded game over gave: a new best, and the coins of a daily game.
    virtual const GameOverResult& over_result() const = 0;
    virtual qint64 over_coins() const = 0;
    // Where the board stands on the screen, with its margin.
    virtual QRectF board_rect() const = 0;

    // What the player asked for. The flow decides whether it can be done now.
    virtual void drop_requested(int col) = 0;
    virtual void undo_requested() = 0;
    virtual void retry_requested() = 0;
};

}  // namespace tilvana
