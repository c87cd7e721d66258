#include "screens/game/game_screen.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QTimer>

#include <algorithm>
#include <cstdio>

#include "app/services.h"
#include "app/shell.h"
#include "screens/game/board_view.h"
#include "screens/game/overlays.h"

namespace tilvana {

namespace {

// Runs `then` after `ms` on the screen's behalf: when the screen is destroyed first, it does not
// run at all.
void wait(QObject* screen, int ms, std::function<void()> then) {
    QTimer::singleShot(ms, screen, std::move(then));
}

}  // namespace

GameScreen::GameScreen(Services& s)
    : GameFlow(s), _view(std::make_unique<BoardView>(*this)),
      _overlays(std::make_unique<Overlays>(*this)), _autoplay_rng(std::random_device{}()),
      _writes_in_background(s.store) {
    setFlag(ItemIsFocusable);
}

GameScreen::~GameScreen() = default;

void GameScreen::start() {
    _autoplay = game_args.autoplay;
    if (game_args.autoplay_seed) {
        _autoplay_rng.seed(*game_args.autoplay_seed);
        _autoplay_boards.emplace(*game_args.autoplay_seed);
    }
    _new_game(game_args.daily);
    if (game_args.play_seed && !daily()) _begin_game(GameMode::endless, *game_args.play_seed);

    services.missions.begin_run();
    connect(&services.missions, &Missions::mission_done, this, &GameScreen::_on_mission_done);

    relayout();
    services.music.set_intensity(START_INTENSITY);

    if (game_args.play_drops > 0) {
        _play_now(game_args.play_drops, game_args.play_seed.value_or(0));
    } else if (services.store.first_run && !daily()) {
        _overlays->show_tutorial();
    } else if (daily() && !services.store.daily_best.contains(_daily_key) && !_autoplay) {
        _overlays->toast(services.i18n.t(u"daily_rules"), 2.6);
    }

    setFocus();
}

// An endless board's seed comes from the secure source rather than the board's own entropy, so
// the game can name it in its proof; play is the same either way.
void GameScreen::_new_game(bool daily) {
    if (daily) {
        _daily_key = services.devices.clock.today_key();
        _begin_game(GameMode::daily, _daily_key.toLongLong());
    } else {
        _daily_key.clear();
        _begin_game(GameMode::endless, _endless_seed());
    }
}

// A seeded unattended run draws its boards from its seed as well as its columns, so it plays the
// same games on every run and every build.
qint64 GameScreen::_endless_seed() {
    if (!_autoplay_boards) return Online::make_game_seed();
    return qint64((*_autoplay_boards)() & quint64(MAX_PROOF_SEED));
}

void GameScreen::_begin_game(GameMode mode, qint64 seed) {
    if (_session && _session->mode() == mode) {
        _session->restart(seed);
    } else {
        _session.emplace(seed, mode);
    }
    _undos_left = UNDOS_PER_GAME;
    _over_recorded = false;
    _over_res = {};
    _over_coins = 0;
}

QRectF GameScreen::board_rect() const { return _view->board_rect(); }

void GameScreen::set_position(const Board::Snapshot& position) { _session->set_position(position); }

void GameScreen::relayout() {
    // A tutorial under way is built anew too, at the step it had reached.
    const int tutorial_step = _overlays->tutorial() ? _overlays->tutorial_step() : 0;
    _view->build();
    _overlays->forget_all();  // the rebuild took everything off the screen
    if (tutorial_step > 0) _overlays->show_tutorial(tutorial_step);
    if (board().game_over() && _over_recorded) _show_over_panel();
}

// ---------------------------------------------------------------------------------------------
// The drop pipeline. One drop, in order:
//   the fall of the next tile into the column (FALL_MS), the board's move, per merge its sound,
//   burst and reports, the chain, the stones, one buzz, the level-up or a light shake, the board
//   drawn anew, the undo button, the score pop-ups, achievements, the goal; and at game over the
//   record and, PANEL_DELAY_MS later, the panel. Input stays locked (_busy) until the very end.
// ---------------------------------------------------------------------------------------------
void GameScreen::drop_requested(int col) {
    if (_busy || !_session->can_drop(col)) return;
    _busy = true;
    _view->start_fall(board().next_value(), col);
    services.sfx.play_drop();

    wait(this, FALL_MS, [this, col] {
        _land(col);
        if (!board().game_over()) {
            _busy = false;
            emit drop_finished();
            return;
        }
        _record_over();
        wait(this, PANEL_DELAY_MS, [this] {
            _show_over_panel();
            _busy = false;
            emit drop_finished();
        });
    });
}

void GameScreen::_land(int col) {
    const qint64 highest_before = board().highest();
    _session->drop(col);
    const std::vector<MergeRecord> merges = board().last_merges();

    int max_chain = 0;
    int buzz_ms = 0;
    for (const MergeRecord& m : merges) {
        max_chain = std::max(max_chain, m.chain);
        services.sfx.play_merge(m.chain, m.value);
        buzz_ms = std::max(buzz_ms, m.chain < 3 ? VIBRATE_MERGE_MS : VIBRATE_CHAIN_MS);
        const QColor theme_colour = services.ui.theme().tiles.value(m.value);
        _view->burst(m, theme_colour.isValid() ? theme_colour : QColor(UI::GOLD));
        services.missions.report(MissionEvent::merge, 1);
        services.missions.report(MissionEvent::tile, m.value);
    }
    if (max_chain >= 2) {
        services.missions.report(MissionEvent::chain, max_chain);
        _view->combo_banner(max_chain);
    }
    const qint64 stones = board().last_stones_broken();
    if (stones > 0) {
        services.sfx.play(Sound::stone);
        buzz_ms = std::max(buzz_ms, VIBRATE_STONE_MS);
        services.missions.report(MissionEvent::stone, stones);
    }
    if (buzz_ms > 0) services.sfx.vibrate(buzz_ms);

    if (board().last_level_up()) {
        services.sfx.play(Sound::levelup);
        _view->shake(SHAKE_LEVEL_UP);
        _overlays->toast(services.i18n.t(u"level", {services.i18n.digits(board().level())}));
        services.music.set_intensity(std::clamp((board().level() - 1) / 6.0, START_INTENSITY, 1.0));
    } else if (max_chain >= 3 || stones > 0) {
        _view->shake(SHAKE_BIG);
    }

    _view->render_board(merges);
    if (!daily()) _view->refresh_undo();
    _view->spawn_score_fx(merges);
    _view->announce_drop(col, merges, stones, board().game_over());
    _offer_drop_achievements();
    if (!daily()) _check_goal(highest_before);
}

// ---------------------------------------------------------------------------------------------

void GameScreen::_offer_drop_achievements() {
    const std::vector<MergeRecord>& merges = board().last_merges();
    if (!merges.empty()) _offer(Achievement::merge1);
    for (const MergeRecord& m : merges) {
        if (m.value >= 2048) _offer(Achievement::tile2048);
        if (m.value >= 1024) _offer(Achievement::tile1024);
        if (m.value >= 256) _offer(Achievement::tile256);
        if (m.value >= 64) _offer(Achievement::tile64);
        if (m.chain >= 5) _offer(Achievement::chain5);
        if (m.chain >= 3) _offer(Achievement::chain3);
    }
    if (board().score() >= 10000) _offer(Achievement::score10k);
}

void GameScreen::_offer(Achievement which) {
    if (!services.store.unlock(which)) return;
    services.sfx.play(Sound::coin);
    _overlays->toast(services.i18n.t(u"ach_unlocked", {services.i18n.t(achievement_key(which))}));
}

std::optional<qint64> GameScreen::current_goal() const {
    const qint64 i = services.store.goal_index;
    if (i < 0 || i >= qint64(GOALS.size())) return std::nullopt;
    return GOALS[size_t(i)];
}

void GameScreen::_check_goal(qint64 highest_before) {
    const std::optional<qint64> goal = current_goal();
    if (!goal || board().highest() < *goal || highest_before >= *goal) return;
    services.store.reach_goal();
    services.sfx.play(Sound::bigmerge);
    if (services.fal.grant_milestone().is_empty()) {
        _overlays->toast(services.i18n.t(u"goal_done"), 1.6);
    } else {
        _overlays->toast(services.i18n.t(u"poem_unlocked"), 2.2);
    }
    _view->refresh_texts();
}

void GameScreen::_on_mission_done(const Mission& mission) {
    services.sfx.play(Sound::coin);
    _overlays->toast(services.i18n.t(
        u"mission_done", {services.i18n.digits(mission.reward)}));
}

// ---------------------------------------------------------------------------------------------

qint64 GameScreen::daily_reward(qint64 score) {
    return std::clamp(DAILY_REWARD_MIN + std::max<qint64>(score, 0) / 6, DAILY_REWARD_MIN,
                      DAILY_REWARD_MAX);
}

void GameScreen::_record_over() {
    if (_over_recorded) return;
    _over_recorded = true;
    services.sfx.play(Sound::gameover);
    services.sfx.vibrate(VIBRATE_GAME_OVER_MS);
    // A daily game counts for the day of its board, also when it ends after midnight: its score,
    // its streak and its upload all go to that day.
    const QString key = daily() ? _daily_key : QString();
    const qint64 score = board().score();
    _over_res = services.store.record_game_over(score, key);
    // The header's best follows the record at once, under the panel that announces it.
    _view->refresh_texts();
    services.notify.on_played();
    // The leaderboard replays the game, so a daily score goes up for the day whose board was
    // played (the server takes the day before its own too).
    const QString proof_moves = QString::fromStdString(_session->moves());
    if (daily()) {
        services.online.submit(score, QStringLiteral("daily"), QString::number(_session->seed()), {proof_moves});
    } else {
        services.online.submit(score, QStringLiteral("endless"), {}, {proof_moves, _session->seed()});
    }
    services.missions.report(MissionEvent::score, score);
    services.missions.report(MissionEvent::game, 1);
    // What the missions made of the game goes with it, without waiting for the disk.
    services.store.save_in_background();
    if (services.store.games_played >= 25) _offer(Achievement::games25);
    if (daily()) {
        _offer(Achievement::daily1);
        _over_coins = daily_reward(score);
        services.store.add_coins(_over_coins);
    }
}

void GameScreen::_show_over_panel() {
    _view->clear_aim();
    _overlays->build_over_panel();
    // The pictures of the game (every tile value it reached, its bursts and pop-ups) are not
    // shown again: they go now, while the panel is up, and the board under it is drawn anew
    // once. The cache keeps the play screen's size for a retry.
    Shell::give_back_pictures(false);
}

// ---------------------------------------------------------------------------------------------

bool GameScreen::can_undo() const {
    if (_busy || !_session->can_undo()) return false;
    return _undos_left > 0 || services.economy.count(Item::undo) > 0;
}

void GameScreen::undo_requested() {
    if (_busy || !_session->can_undo()) return;
    if (_undos_left <= 0) {
        if (!services.economy.use_item(Item::undo)) return;
        _undos_left = int(catalogue::item(Item::undo).amount);
        _overlays->toast(services.i18n.t(u"undo_extra"));
    }
    _session->undo();
    _undos_left -= 1;
    _view->refresh_undo();
    services.sfx.play(Sound::ui);
    _overlays->remove_over_panel();
    _view->render_board();
}

void GameScreen::retry_requested() {
    services.sfx.play(Sound::ui);
    if (daily()) {
        _begin_game(GameMode::daily, _daily_key.toLongLong());
    } else {
        _begin_game(GameMode::endless, _endless_seed());
    }
    _overlays->remove_over_panel();
    _view->refresh_undo();
    services.music.set_intensity(START_INTENSITY);
    _view->show_score_now();
    _view->render_board();
}

bool GameScreen::on_back() {
    if (!_overlays->over_panel()) {
        services.store.flush();
        services.store.save();
    }
    if (shell) shell->show_screen(ScreenId::menu);
    return true;
}

// ---------------------------------------------------------------------------------------------

bool GameScreen::board_locked() const {
    return _busy || board().game_over() || _autoplay || _overlays->tutorial() ||
           _overlays->over_panel();
}

void GameScreen::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    const bool undo_key = (key == Qt::Key_Z && event->modifiers().testFlag(Qt::ControlModifier)) ||
                          key == Qt::Key_Backspace;
    if (undo_key) {
        // The keyboard's way to the undo button, which the game-over panel covers for touches.
        if (!_autoplay && !_overlays->tutorial() && _view->undo_button() &&
            _view->undo_button()->isEnabled()) {
            undo_requested();
        }
        event->accept();
        return;
    }
    if (board_locked()) {
        event->accept();
        return;
    }
    if (key >= Qt::Key_1 && key <= Qt::Key_5) {
        _view->aim(key - Qt::Key_1);
    } else if (key == Qt::Key_Left || key == Qt::Key_Right) {
        // The first arrow aims the middle column; the next ones move along.
        const int aimed = _view->aimed_column();
        _view->aim(aimed < 0 ? Board::COLS / 2
                             : std::clamp(aimed + (key == Qt::Key_Left ? -1 : 1), 0, Board::COLS - 1));
    } else if (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) {
        _view->release();
    } else {
        Screen::keyPressEvent(event);
        return;
    }
    event->accept();
}

// ---------------------------------------------------------------------------------------------
// Drops played at once, before the first frame: the second half of the pipeline for each, with no
// fall to wait for. No tutorial and no rules toast come with them.
void GameScreen::_play_now(int drops, quint32 seed) {
    std::mt19937 pick(seed);
    for (int i = 0; i < drops && !board().game_over(); ++i) {
        std::vector<int> open;
        for (int c = 0; c < Board::COLS; ++c)
            if (_session->can_drop(c)) open.push_back(c);
        if (open.empty()) break;
        _land(open[std::uniform_int_distribution<size_t>(0, open.size() - 1)(pick)]);
    }
    if (board().game_over()) _record_over();
    // The game as it stands, without the toasts and effects of the drops that led to it.
    relayout();
}

// The unattended run: three games, the first two endless and the third today's daily game, each
// recorded like a player's; then the totals, and the app quits.
void GameScreen::start_autoplay() {
    _autoplay = true;
    services.store.tutorial_seen();
    _view->clear_aim();
    wait(this, 0, [this] { _autoplay_next_drop(); });
}

void GameScreen::_autoplay_next_drop() {
    if (board().game_over()) {
        _autoplay_game_over();
        return;
    }
    std::vector<int> open;
    for (int c = 0; c < Board::COLS; ++c)
        if (_session->can_drop(c)) open.push_back(c);
    if (open.empty()) {
        _autoplay_game_over();
        return;
    }
    drop_requested(open[std::uniform_int_distribution<size_t>(0, open.size() - 1)(_autoplay_rng)]);
    wait(this, AUTOPLAY_PAUSE_MS, [this] { _autoplay_wait_idle(); });
}

// The next drop once this one has run its course: at once when it already has, otherwise when it
// says so (from the next turn of the event loop, as a player's next touch would come).
void GameScreen::_autoplay_wait_idle() {
    if (!_busy) {
        _autoplay_next_drop();
        return;
    }
    connect(this, &GameScreen::drop_finished, this, &GameScreen::_autoplay_next_drop,
            Qt::ConnectionType(Qt::QueuedConnection | Qt::SingleShotConnection));
}

void GameScreen::_autoplay_game_over() {
    std::printf("AUTOPLAY game %d over, mode=%s score=%lld level=%lld best=%lld\n", _autoplay_game,
                std::string(mode_name(board().mode())).c_str(), static_cast<long long>(board().score()),
                static_cast<long long>(board().level()),
                static_cast<long long>(services.store.best_score));
    std::fflush(stdout);
    ++_autoplay_game;
    if (_autoplay_game == 3) {
        std::printf("AUTOPLAY_DONE fal_collected=%lld coins=%lld\n",
                    static_cast<long long>(services.fal.collected_count()),
                    static_cast<long long>(services.store.coins));
        std::fflush(stdout);
        if (shell) emit shell->quit_requested(0);
        return;
    }
    if (_autoplay_game == 2 && !daily()) {
        _new_game(true);
        relayout();
    } else {
        retry_requested();
    }
    wait(this, 0, [this] { _autoplay_next_drop(); });
}

}  // namespace tilvana
