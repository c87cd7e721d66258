#pragma once
// The play screen: one game on a Board, endless or daily, from its start to game over. This unit
// is the game flow: the start, the drop pipeline, mission reports, achievements, goals, the undo,
// the recording of a finished game, retry, back and the unattended autoplay run. What the player
// sees and touches is the board view (board_view.h); the toasts, the game-over panel and the
// tutorial are the overlays (overlays.h).

#include <QString>
#include <QVariantMap>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <random>

#include "screens/game/game_flow.h"
#include "store/achievement.h"

namespace tilvana {

class BoardView;
class Overlays;

class GameScreen : public GameFlow {
    Q_OBJECT

public:
    static constexpr std::array<qint64, 8> GOALS = {64, 128, 256, 512, 1024, 2048, 4096, 8192};
    static constexpr int UNDOS_PER_GAME = 3;
    static constexpr int PANEL_DELAY_MS = 450;   // from the recorded game over to the panel
    static constexpr int AUTOPLAY_PAUSE_MS = 20;
    static constexpr int VIBRATE_MERGE_MS = 20, VIBRATE_CHAIN_MS = 45, VIBRATE_STONE_MS = 35,
                         VIBRATE_GAME_OVER_MS = 120;
    static constexpr qreal SHAKE_LEVEL_UP = 8, SHAKE_BIG = 5;
    static constexpr qint64 DAILY_REWARD_MIN = 200, DAILY_REWARD_MAX = 3000;
    static constexpr double START_INTENSITY = 0.15;

    explicit GameScreen(Services& s);
    ~GameScreen() override;

    // Reads game_args: daily or endless, the autoplay run and its seed, and the drops played at
    // once before the first frame.
    void start() override;
    void relayout() override;
    bool on_back() override;
    void start_autoplay() override;

    // The drop pipeline for one column: the player's release over the board, a key, or the
    // autoplay run.
    void drop_requested(int col) override;
    void undo_requested() override;
    void retry_requested() override;

    // The coins a finished daily game of this score pays.
    static qint64 daily_reward(qint64 score);
    std::optional<qint64> current_goal() const override;
    // Whether player input on the board is ignored now (a drop running, game over, autoplay, the
    // tutorial or the game-over panel up).
    bool board_locked() const override;
    bool can_undo() const;

    // The game: its board, its undo and its proof (the seed its board started from, a daily
    // game's being its day key, and every drop and undo made on it), which goes with its score to
    // the leaderboard.
    const GameSession& session() const override { return *_session; }
    // Puts the game at a chosen position (tests, pictures of the game); the board view shows it
    // when it next draws the board.
    void set_position(const Board::Snapshot& position);
    const QString& daily_key() const override { return _daily_key; }
    bool busy() const { return _busy; }
    bool autoplay() const { return _autoplay; }
    int undos_left() const override { return _undos_left; }
    bool over_recorded() const { return _over_recorded; }
    const GameOverResult& over_result() const override { return _over_res; }
    qint64 over_coins() const override { return _over_coins; }
    QRectF board_rect() const override;
    // Games the autoplay run has finished.
    int autoplay_games() const { return _autoplay_game; }

    BoardView& view() { return *_view; }
    Overlays& overlays() { return *_overlays; }

signals:
    // A drop's pipeline has run to its end (at game over, once the panel is up): input is open
    // again and busy() is false.
    void drop_finished();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A new game of the mode the screen plays: a daily game on today's board, an endless one
    // on a board of a fresh seed.
    void _new_game(bool daily);
    // An endless board's seed: a fresh secure one, or the seeded unattended run's next.
    qint64 _endless_seed();
    // A new game on a board seeded with `seed`, and everything that belongs to one game put back.
    void _begin_game(GameMode mode, qint64 seed);
    // The second half of a drop, after its fall: the board's move and everything it caused.
    void _land(int col);
    void _offer_drop_achievements();
    void _offer(Achievement which);
    void _check_goal(qint64 highest_before);
    void _record_over();
    void _show_over_panel();
    void _on_mission_done(const Mission& mission);
    void _play_now(int drops, quint32 seed);

    void _autoplay_next_drop();
    void _autoplay_wait_idle();
    void _autoplay_game_over();

    std::optional<GameSession> _session;
    std::unique_ptr<BoardView> _view;
    std::unique_ptr<Overlays> _overlays;

    QString _daily_key;
    bool _autoplay = false;
    bool _busy = false;
    int _undos_left = UNDOS_PER_GAME;
    bool _over_recorded = false;
    GameOverResult _over_res;
    qint64 _over_coins = 0;

    std::mt19937 _autoplay_rng;
    std::optional<std::mt19937_64> _autoplay_boards;
    int _autoplay_game = 0;
    // Frames in play never wait for the disk.
    Store::DeferredInBackground _writes_in_background;
};

}  // namespace tilvana
