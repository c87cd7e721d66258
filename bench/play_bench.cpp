// What a drop costs on the play screen: a scripted endless game through the real view, offscreen
// on the software rasteriser, with every effect on (sounds on OpenAL's null driver, bursts,
// banners, pop-ups, shakes, toasts). The player presses over a column, waits for the highlight,
// lifts, and presses again as soon as the drop has finished; a finished game is retried through
// the panel's button.
//
// Figures: the time to produce each frame (the event processing and paint of one wake of the event
// loop that painted), as p50 / p99 / max, and the main thread's CPU time in those frames (what is
// left of a frame's time on a busy machine once the waits for a CPU are taken out); the time from a press to the end of the paint that shows
// the column highlight, and whether that was the first paint after the press; resident memory and
// the scene's item count at rest after 10 and after all drops, and the memory every 250 drops along
// the way (the picture cache fills in the first few hundred drops and then stays at its limit); the
// CPU of a still board, the board after 10 drops; what the memory comes to with the picture cache
// emptied and the heap trimmed.
//
// `play_bench [--drops N] [--wide-drops N] [--size WxH]`: N drops at 720x1280 (default 1000, or
// at --size), then the wide run at 1080x1920 (default 300). Runs about three minutes with the defaults. With
// PLAY_BENCH_TRACE set, every event that takes more than 8 ms is named on stderr.
//
// The landing (the event in which the board takes the drop and the view draws it) is measured on
// its own too: its time and the heap blocks it takes (malloc, calloc and realloc on the main
// thread, counted by this program standing in front of the C library's allocator).

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPixmapCache>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>
#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "app/services.h"
#include "app/shell.h"
#include "screens/game/board_view.h"
#include "screens/game/game_screen.h"
#include "screens/game/overlays.h"
#include "screens/screen_table.h"

using namespace tilvana;

// Heap blocks taken by each thread. Counted in the program itself, ahead of the C library, so
// Qt's allocations are counted as well as the program's own.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
}

namespace {
thread_local unsigned long heap_blocks_taken = 0;
}

extern "C" void* malloc(size_t n) {
    ++heap_blocks_taken;
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t size) {
    ++heap_blocks_taken;
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t n) {
    ++heap_blocks_taken;
    return __libc_realloc(p, n);
}

namespace {

constexpr double FRAME_GOAL_MS = 8;
constexpr double STILL_CPU_GOAL_PERCENT = 2;
constexpr int REST_MS = 3000;     // long enough for the longest toast and every effect to end
constexpr int STILL_MS = 10000;   // the still board's CPU is measured over this
constexpr int POLL_MS = 8;
constexpr int STUCK_MS = 30000;  // a run with no drop and no retry for this long is stuck
constexpr int RSS_TRACK_DROPS = 250;

double cpu_ms(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// The main thread alone: the view's own work, without the audio mixer's and Qt's pooled threads.
double main_thread_cpu_ms() { return cpu_ms(CLOCK_THREAD_CPUTIME_ID); }

std::optional<double> rss_mb() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.startsWith("VmRSS:")) continue;
        bool ok = false;
        const double kb = line.mid(6).trimmed().split(' ').value(0).toDouble(&ok);
        if (ok) return kb / 1024.0;
    }
    return std::nullopt;
}

const char* verdict(bool met) { return met ? "met" : "MISSED"; }

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[i];
}

// Times every event the application delivers at the top level (event handling and painting
// alike). A frame is the work from the end of the previous frame, or from the last idle moment,
// to the end of the event in which the viewport painted: the events that led to the paint and
// the paint itself. Work followed by an idle moment without a paint produced no frame.
class MeteredApp : public QApplication {
public:
    using QApplication::QApplication;

    static constexpr double IDLE_MS = 1.0;  // a gap this long between events is an idle moment
    static constexpr double TRACE_MS = 8;   // PLAY_BENCH_TRACE names events longer than this

    double now_ms() const { return double(clock.nsecsElapsed()) / 1e6; }

    QElapsedTimer clock;
    QWidget* viewport = nullptr;
    bool recording = false;
    std::vector<double> frames;
    std::vector<double> frames_cpu;  // the same frames' CPU time on the main thread
    std::function<void(double end_ms)> on_paint;  // after each paint of the viewport
    std::function<long()> drops_made;             // the game's drops so far; tells the landing
    std::vector<double> landing_ms;
    std::vector<double> landing_blocks;

    bool notify(QObject* receiver, QEvent* event) override {
        if (_depth > 0) {
            ++_depth;
            const bool r = QApplication::notify(receiver, event);
            --_depth;
            after(receiver, event);
            return r;
        }
        // The receiver may be gone after its event (a single-shot timer deletes itself).
        const char* receiver_class = _trace ? receiver->metaObject()->className() : "";
        const long drops_before = drops_made ? drops_made() : 0;
        const unsigned long blocks_before = heap_blocks_taken;
        const double begin = now_ms();
        const double begin_cpu = main_thread_cpu_ms();
        if (begin - _last_end > IDLE_MS) _work = _work_cpu = 0;
        _painted = false;
        ++_depth;
        const bool r = QApplication::notify(receiver, event);
        --_depth;
        const double end = now_ms();
        if (recording && drops_made && drops_made() == drops_before + 1) {
            landing_ms.push_back(end - begin);
            landing_blocks.push_back(double(heap_blocks_taken - blocks_before));
        }
        _work += end - begin;
        _work_cpu += main_thread_cpu_ms() - begin_cpu;
        _last_end = end;
        if (_trace && end - begin > TRACE_MS)
            std::fprintf(stderr, "slow event %d to %s: %.1f ms\n", int(event->type()),
                         receiver_class, end - begin);
        if (_painted) {
            if (recording) {
                frames.push_back(_work);
                frames_cpu.push_back(_work_cpu);
            }
            _work = _work_cpu = 0;
        }
        after(receiver, event);
        return r;
    }

private:
    void after(QObject* receiver, QEvent* event) {
        if (receiver != viewport || event->type() != QEvent::Paint) return;
        _painted = true;
        if (on_paint) on_paint(now_ms());
    }

    int _depth = 0;
    bool _trace = qEnvironmentVariableIsSet("PLAY_BENCH_TRACE");
    double _work = 0, _work_cpu = 0, _last_end = -1e9;
    bool _painted = false;
};

using FrameMeter = MeteredApp;

void send_mouse(QGraphicsView* view, QEvent::Type type, QPointF scene_point) {
    QWidget* vp = view->viewport();
    const QPoint local = view->mapFromScene(scene_point);
    const bool press = type == QEvent::MouseButtonPress;
    QMouseEvent e(type, QPointF(local), QPointF(vp->mapToGlobal(local)), Qt::LeftButton,
                  press ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(vp, &e);
}

// The scripted player on one window size.
class Run {
public:
    Run(Shell& shell, FrameMeter& meter, QSize size, int drops, bool measure_still)
        : _shell(shell), _meter(meter), _size(size), _drops(drops), _still(measure_still),
          _pick(20261230) {}

    std::function<void()> done;

    void start() {
        // A run that stops moving says where it stands and ends the bench, rather than wait on.
        auto* watchdog = new QTimer(&_shell);
        connect_watchdog(watchdog);
        _shell.view()->resize(_size);
        _shell.show_screen(ScreenId::game);
        _meter.drops_made = [this] { return game() ? long(game()->board().drops_count()) : 0L; };
        QTimer::singleShot(500, &_shell, [this] {
            _meter.recording = true;
            next();
        });
    }

private:
    void connect_watchdog(QTimer* watchdog) {
        watchdog->start(STUCK_MS);
        QObject::connect(watchdog, &QTimer::timeout, &_shell, [this, watchdog] {
            if (_finished) {
                watchdog->deleteLater();
                return;
            }
            const long progress = long(_made) * 1000 + _games;
            if (progress != _progress_seen) {
                _progress_seen = progress;
                return;
            }
            report_stuck();
            QCoreApplication::exit(3);
        });
    }

    void report_stuck() {
        GameScreen* g = game();
        std::fprintf(stderr, "play_bench: no progress for %d s at %dx%d after %d drops in %d games\n",
                     STUCK_MS / 1000, _size.width(), _size.height(), _made, _games + 1);
        if (!g) {
            std::fprintf(stderr, "  the current screen is not the game\n");
            return;
        }
        BoardView& v = g->view();
        std::fprintf(stderr,
                     "  busy %d, game over %d, over panel %d, tutorial %d, board locked %d, "
                     "waiting for the highlight of column %d, aimed %d, highlight %s\n",
                     g->busy(), g->board().game_over(), g->overlays().over_panel() != nullptr,
                     g->overlays().tutorial() != nullptr, g->board_locked(), _await_col,
                     v.aimed_column(), v.column_highlight()->isVisible() ? "shown" : "hidden");
        for (QGraphicsItem* item : _shell.scene()->items(_press_at)) {
            const QGraphicsObject* o = item->toGraphicsObject();
            std::fprintf(stderr, "  under the press: %s \"%s\" z %.0f, buttons %d\n",
                         o ? o->metaObject()->className() : "item",
                         o ? qPrintable(o->objectName()) : "", item->zValue(),
                         int(item->acceptedMouseButtons()));
        }
    }

    GameScreen* game() const { return dynamic_cast<GameScreen*>(_shell.current()); }
    // The scene's items besides the board's own tiles, whose number depends on the board, and
    // besides the game-over panel, which is up when the last drop happened to end a game.
    int item_count() const {
        int panel = 0;
        if (Scrim* over = game()->overlays().over_panel()) {
            std::vector<QGraphicsItem*> pending{over};
            while (!pending.empty()) {
                QGraphicsItem* item = pending.back();
                pending.pop_back();
                ++panel;
                for (QGraphicsItem* child : item->childItems()) pending.push_back(child);
            }
        }
        return int(_shell.scene()->items().size()) - int(game()->view().board_tiles().size()) - panel;
    }

    void next() {
        GameScreen* g = game();
        if (g->busy()) {
            QTimer::singleShot(POLL_MS, &_shell, [this] { next(); });
            return;
        }
        if (_made == 10 && !_at_10) {
            rest([this] {
                _at_10 = true;
                _rss_10 = rss_mb().value_or(0);
                _items_10 = item_count();
                // The still board is this one, early in a game: no danger frame blinking, no panel.
                if (_still) {
                    measure_still([this] { next(); });
                } else {
                    next();
                }
            });
            return;
        }
        // The resident memory along the game, not at rest: a cache that fills shows as steps that
        // stop, a leak as a slope that does not.
        if (_made % RSS_TRACK_DROPS == 0 && _made != _rss_tracked) {
            _rss_tracked = _made;
            _rss_track.push_back(rss_mb().value_or(0));
        }
        if (_made >= _drops) {
            _finished = true;
            finish();
            return;
        }
        if (g->board().game_over()) {
            // The button stands on the panel's card, somewhere under the panel.
            Button* retry = nullptr;
            std::vector<QGraphicsItem*> under;
            if (Scrim* panel = g->overlays().over_panel()) under.push_back(panel);
            while (!under.empty() && !retry) {
                QGraphicsItem* item = under.back();
                under.pop_back();
                if (auto* b = dynamic_cast<Button*>(item); b && b->objectName() == "retry") retry = b;
                for (QGraphicsItem* child : item->childItems()) under.push_back(child);
            }
            if (!retry) {  // the panel comes 0.45 s after the record; busy covers that wait
                QTimer::singleShot(POLL_MS, &_shell, [this] { next(); });
                return;
            }
            const QPointF at = retry->mapToScene(retry->box().center());
            send_mouse(_shell.view(), QEvent::MouseButtonPress, at);
            send_mouse(_shell.view(), QEvent::MouseButtonRelease, at);
            ++_games;
            QTimer::singleShot(POLL_MS, &_shell, [this] { next(); });
            return;
        }
        std::vector<int> open;
        for (int c = 0; c < Board::COLS; ++c)
            if (g->board().can_drop(c)) open.push_back(c);
        const int col = open[std::uniform_int_distribution<size_t>(0, open.size() - 1)(_pick)];
        BoardView& v = g->view();
        const QPointF at = v.cell_pos(col, 3) + QPointF(v.metrics().tile / 2, v.metrics().tile / 2);
        _await_col = col;
        _pressed_at = _meter.now_ms();
        _first_paint = true;
        _press_at = at;
        _meter.on_paint = [this](double end) { highlight_painted(end); };
        send_mouse(_shell.view(), QEvent::MouseButtonPress, at);
    }

    // After each paint while a press waits for its highlight.
    void highlight_painted(double end) {
        if (_await_col < 0) return;
        BoardView& v = game()->view();
        if (!v.column_highlight()->isVisible() || v.aimed_column() != _await_col) {
            _first_paint = false;
            return;
        }
        _latency.push_back(end - _pressed_at);
        if (_first_paint) ++_latency_first_frame;
        _await_col = -1;
        QTimer::singleShot(0, &_shell, [this] { release(); });
    }

    void release() {
        send_mouse(_shell.view(), QEvent::MouseButtonRelease, _press_at);
        ++_made;
        QTimer::singleShot(POLL_MS, &_shell, [this] { next(); });
    }

    void rest(std::function<void()> then) {
        _meter.recording = false;
        QTimer::singleShot(REST_MS, &_shell, [this, then] {
            _meter.recording = true;
            then();
        });
    }

    void finish() {
        rest([this] {
            _meter.recording = false;
            const double rss = rss_mb().value_or(0);
            const int items = item_count();
            const std::vector<double>& f = _meter.frames;
            const double p99 = percentile(f, 0.99);
            std::printf("== %dx%d: %d drops in %d games, %zu frames\n", _size.width(),
                        _size.height(), _made, _games + 1, f.size());
            std::printf("frame time p50 / p99 / max:         %6.2f / %6.2f / %6.2f ms (p99 goal < %.0f ms: %s)\n",
                        percentile(f, 0.5), p99, f.empty() ? 0 : *std::max_element(f.begin(), f.end()),
                        FRAME_GOAL_MS, verdict(p99 < FRAME_GOAL_MS));
            // On a busy machine a frame's time also holds the moments the thread waited for a
            // CPU; its own work is this.
            const std::vector<double>& c = _meter.frames_cpu;
            std::printf("frame CPU (main thread) p50 / p99 / max: %6.2f / %6.2f / %6.2f ms\n",
                        percentile(c, 0.5), percentile(c, 0.99),
                        c.empty() ? 0 : *std::max_element(c.begin(), c.end()));
            std::printf("the landing p50 / p99 / max:         %6.2f / %6.2f / %6.2f ms over %zu drops\n",
                        percentile(_meter.landing_ms, 0.5), percentile(_meter.landing_ms, 0.99),
                        _meter.landing_ms.empty() ? 0
                            : *std::max_element(_meter.landing_ms.begin(), _meter.landing_ms.end()),
                        _meter.landing_ms.size());
            std::printf("heap blocks the landing takes p50 / p99: %.0f / %.0f\n",
                        percentile(_meter.landing_blocks, 0.5), percentile(_meter.landing_blocks, 0.99));
            std::printf("press to highlight painted p50 / max: %6.2f / %6.2f ms; in the first frame: %d of %zu (goal all: %s)\n",
                        percentile(_latency, 0.5),
                        _latency.empty() ? 0 : *std::max_element(_latency.begin(), _latency.end()),
                        _latency_first_frame, _latency.size(),
                        verdict(size_t(_latency_first_frame) == _latency.size()));
            std::printf("resident memory at rest after 10 / %d drops: %6.1f / %6.1f MB (growth %+.1f MB)\n",
                        _made, _rss_10, rss, rss - _rss_10);
            std::printf("scene items at rest besides the tiles, after 10 / %d drops: %d / %d (goal equal: %s)%s\n", _made,
                        _items_10, items, verdict(items == _items_10),
                        game()->overlays().over_panel() ? "; the game-over panel, left out, is up" : "");

            std::printf("resident memory every %d drops, during play:", RSS_TRACK_DROPS);
            for (double mb : _rss_track) std::printf(" %.1f", mb);
            std::printf(" MB\n");
            if (_still) {
                std::printf("still board (after 10 drops), main thread only: %6.2f %% of one core (goal < %.0f %%: %s)\n",
                            _still_main, STILL_CPU_GOAL_PERCENT, verdict(_still_main < STILL_CPU_GOAL_PERCENT));
                std::printf("still board, whole process over %.0f s (music mixing included): %6.2f %% of one core, %.1f paints/s\n",
                            _still_wall / 1000, _still_whole, _still_paints_per_s);
            }
            std::fflush(stdout);
            _meter.frames.clear();
            _meter.frames_cpu.clear();
            _meter.landing_ms.clear();
            _meter.landing_blocks.clear();
            _meter.on_paint = nullptr;
            end();
        });
    }

    // A board nobody touches: the next tile pulses, the blobs drift, nothing else moves.
    void measure_still(std::function<void()> then) {
        _meter.recording = false;
        const double cpu0 = cpu_ms(), main0 = main_thread_cpu_ms(), wall0 = _meter.now_ms();
        _still_paints = 0;
        _meter.on_paint = [this](double) { ++_still_paints; };
        QTimer::singleShot(STILL_MS, &_shell, [this, cpu0, main0, wall0, then] {
            _still_wall = _meter.now_ms() - wall0;
            _still_whole = 100.0 * (cpu_ms() - cpu0) / _still_wall;
            _still_main = 100.0 * (main_thread_cpu_ms() - main0) / _still_wall;
            _still_paints_per_s = _still_paints * 1000.0 / _still_wall;
            _meter.on_paint = nullptr;
            _meter.recording = true;
            then();
        });
    }

    // What of the memory's growth the picture cache holds: it fills up to its limit as new tile
    // values, texts and effects are drawn. Emptied last, as the screen then draws its pictures anew.
    void end() {
        QPixmapCache::clear();
        const double emptied = rss_mb().value_or(0);
        malloc_trim(0);
        std::printf("resident memory with the picture cache (limit %d MB) emptied: %6.1f MB, %6.1f MB once the heap is trimmed\n",
                    QPixmapCache::cacheLimit() / 1024, emptied, rss_mb().value_or(0));
        std::fflush(stdout);
        if (done) done();
    }

    Shell& _shell;
    FrameMeter& _meter;
    QSize _size;
    int _drops;
    bool _still;
    std::mt19937 _pick;
    int _made = 0, _games = 0;
    bool _finished = false;
    long _progress_seen = -1;
    bool _at_10 = false;
    double _rss_10 = 0;
    int _rss_tracked = -1;
    std::vector<double> _rss_track;
    double _still_main = 0, _still_whole = 0, _still_paints_per_s = 0, _still_wall = 0;
    int _items_10 = 0;
    QPointF _press_at;
    int _await_col = -1;
    double _pressed_at = 0;
    bool _first_paint = false;
    std::vector<double> _latency;
    int _latency_first_frame = 0;
    int _still_paints = 0;
};

int arg_int(const QStringList& args, const QString& name, int fallback) {
    const qsizetype i = args.indexOf(name);
    if (i < 0 || i + 1 >= args.size()) return fallback;
    bool ok = false;
    const int n = args[i + 1].toInt(&ok);
    return ok && n > 10 ? n : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("ALSOFT_DRIVERS", "null");
    MeteredApp app(argc, argv);
    app.clock.start();
    QApplication::setApplicationName(QStringLiteral("Tilvana"));
    const QStringList args = QCoreApplication::arguments();
    const int drops = arg_int(args, QStringLiteral("--drops"), 1000);
    const int wide_drops = arg_int(args, QStringLiteral("--wide-drops"), 300);

    QTemporaryDir data_dir;
    QFile server(data_dir.filePath(QStringLiteral("server.txt")));
    if (!data_dir.isValid() || !server.open(QIODevice::WriteOnly) ||
        server.write("http://127.0.0.1:9\n") < 0) {
        std::fprintf(stderr, "play_bench: cannot prepare a data directory\n");
        return 1;
    }
    server.close();

    DesktopDevices devices(false);
    Services services(data_dir.path(), devices.devices());
    services.store.first_run = false;
    Shell shell(services, screen_table());
    QGraphicsView* view = shell.view();
    app.viewport = view->viewport();
    FrameMeter& meter = app;
    view->resize(720, 1280);
    view->show();
    shell.start(false);

    QSize first(720, 1280);
    if (const qsizetype at = args.indexOf(QStringLiteral("--size")); at >= 0 && at + 1 < args.size()) {
        const QStringList wh = args[at + 1].split(QLatin1Char('x'));
        if (wh.size() == 2 && wh[0].toInt() > 0 && wh[1].toInt() > 0) first = QSize(wh[0].toInt(), wh[1].toInt());
    }
    Run narrow(shell, meter, first, drops, true);
    Run wide(shell, meter, QSize(1080, 1920), wide_drops, false);
    narrow.done = [&] { wide.start(); };
    wide.done = [] { QCoreApplication::exit(0); };
    QTimer::singleShot(0, &shell, [&] {
        narrow.start();
    });
    return app.exec();
}
