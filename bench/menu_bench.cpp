// What the player pays for the main menu: how soon its first frame is on screen, how much memory
// the idle menu holds, and how much CPU it burns while it only drifts and pulses.
//
// The game is started the way app/main.cpp starts it (a fresh save in a temporary data
// directory, the desktop's devices with OpenAL's silent null driver, a score server that refuses
// at once), in a 720x1280 window. A filter on the view's viewport times every paint and adds up
// the area it repainted. Prints one line per figure with its goal; runs about 13 s (longer with --idle).
//
// `menu_bench [--size WxH] [--scale R] [--screen NAME] [--hidden] [--http] [--data-dir DIR]
// [--idle SECONDS] [--after-game]`
// measures another window size or a fixed scale, another screen of the table idling after the
// menu (the goals are the menu's at 720x1280), or the game asleep: with --hidden the window is
// hidden once memory is read and the idle figures are those of the hidden game. The score server
// is https, as the game's own default is, so the start-up requests load the TLS library; --http
// points it at a plain http one. --data-dir starts on a player's folder (run it twice on one
// folder for a start with the save and the cached pictures of the run before); by default a
// fresh temporary one. --idle sets how long the idle figures are counted over (10 s by default);
// the idle CPU is also shown by thread (the mixer's, the music's refill, the GUI's). --after-game
// plays a game first, once the menu has settled (an endless game of seeded drops played to its
// end, its game-over panel shown for a while), and goes back to the menu: the memory and idle
// figures are then those of the menu after a game, and the memory at the game over is shown too.

#include <QApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QGraphicsView>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QTimer>

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>

#include "app/allocator.h"
#include "app/services.h"
#include "screens/screen_table.h"
#include "app/shell.h"

using namespace tilvana;

namespace {

QSize WINDOW{720, 1280};
// Idle before memory is read: the start has settled (the shell lets go of the first frame's
// pictures then) and a second more.
constexpr int SETTLE_MS = Shell::PICTURES_SETTLE_MS + 1000;
int IDLE_MS = 10000;  // idle over which CPU and paints are counted (--idle SECONDS)
constexpr int GIVE_UP_MS = 14000;  // beyond the idle time (a game first included)
constexpr int GAME_OVER_MS = 1500;  // the panel shown before going back to the menu
constexpr int GAME_DROPS = 1000;    // more than a game can take: it ends
constexpr quint32 GAME_SEED = 7;

constexpr double FIRST_FRAME_GOAL_MS = 300;
constexpr double RSS_GOAL_MB = 60;
constexpr double IDLE_CPU_GOAL_PERCENT = 0.5;
constexpr double HIDDEN_CPU_GOAL_PERCENT = 0.1;

double monotonic_ms(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double cpu_ms() {
    return monotonic_ms(CLOCK_PROCESS_CPUTIME_ID);
}

// How long ago the kernel started this process, in ms (to its clock tick, usually 10 ms).
std::optional<double> ms_since_process_start() {
    QFile f(QStringLiteral("/proc/self/stat"));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray stat = f.readAll();
    // The command name may hold spaces; the fields after it are plain numbers.
    const qsizetype close = stat.lastIndexOf(')');
    if (close < 0) return std::nullopt;
    const QList<QByteArray> fields = stat.mid(close + 2).split(' ');
    // Field 22 of the file (starttime) is the 20th after the command name.
    if (fields.size() < 20) return std::nullopt;
    bool ok = false;
    const double ticks = fields[19].toDouble(&ok);
    if (!ok) return std::nullopt;
    const double start_ms = ticks * 1e3 / double(sysconf(_SC_CLK_TCK));
    return monotonic_ms(CLOCK_BOOTTIME) - start_ms;
}

// VmRSS or VmHWM from /proc/self/status, in MB.
std::optional<double> status_mb(const QByteArray& key) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (!line.startsWith(key + ':')) continue;
        bool ok = false;
        const double kb = line.mid(key.size() + 1).trimmed().split(' ').value(0).toDouble(&ok);
        if (ok) return kb / 1024.0;
    }
    return std::nullopt;
}

// Whether libssl is mapped into this process.
bool tls_loaded() {
    QFile f(QStringLiteral("/proc/self/maps"));
    return f.open(QIODevice::ReadOnly) && f.readAll().contains("libssl");
}

// CPU time of each of this process's threads so far, in ms, by thread name; the main thread is
// "main", and threads that share a name (OpenAL's mixer takes the program's) are told apart by
// their ids.
struct ThreadUse {
    double cpu_ms = 0;
    double switches = 0;  // times it went off a CPU: its wakeups, near enough
};

std::map<QByteArray, ThreadUse> use_by_thread() {
    std::map<QByteArray, ThreadUse> by_name;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(tid + QStringLiteral("/comm")));
        QFile sched(tasks.filePath(tid + QStringLiteral("/schedstat")));  // ns on a CPU first
        if (!comm.open(QIODevice::ReadOnly) || !sched.open(QIODevice::ReadOnly)) continue;
        QByteArray name = comm.readAll().trimmed();
        if (tid.toLongLong() == getpid()) name = "main";
        else if (name == "menu_bench") name += '-' + tid.toUtf8();
        // schedstat: ns on a CPU, ns waiting for one, times run.
        const QList<QByteArray> fields = sched.readAll().split(' ');
        ThreadUse& use = by_name[name];
        use.cpu_ms += fields.value(0).toDouble() / 1e6;
        use.switches += fields.value(2).toDouble();
    }
    return by_name;
}

const char* verdict(bool met) {
    return met ? "met" : "MISSED";
}

// Times each paint of the viewport from its start to its end and adds up the area it covered.
// The paint is delivered from inside the filter (through the view's own handling, which sits
// behind this filter), so the end of the paint is known here.
class PaintMeter : public QObject {
public:
    explicit PaintMeter(QWidget* viewport) : _viewport(viewport) {
        clock.start();
        viewport->installEventFilter(this);
    }

    double now_ms() const { return double(clock.nsecsElapsed()) / 1e6; }

    QElapsedTimer clock;
    std::optional<double> first_paint_end_ms;  // on `clock`
    std::function<void()> on_first_paint;       // runs once control is back in the event loop
    int paints = 0;
    double area = 0;      // pixels, summed over paints
    double paint_ms = 0;  // time spent painting

    void reset_counts() {
        paints = 0;
        area = 0;
        paint_ms = 0;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != _viewport || event->type() != QEvent::Paint || _inside) return false;
        const auto* paint = static_cast<QPaintEvent*>(event);
        for (const QRect& r : paint->region()) area += double(r.width()) * r.height();
        const double begin = now_ms();
        _inside = true;
        QCoreApplication::sendEvent(_viewport, event);
        _inside = false;
        const double end = now_ms();
        paint_ms += end - begin;
        ++paints;
        if (!first_paint_end_ms) {
            first_paint_end_ms = end;
            if (on_first_paint) QTimer::singleShot(0, this, on_first_paint);
        }
        return true;
    }

private:
    QWidget* _viewport;
    bool _inside = false;
};

}  // namespace

int main(int argc, char** argv) {
    const std::optional<double> before_main = ms_since_process_start();
    QElapsedTimer since_main;
    since_main.start();

    keep_large_blocks_out_of_the_heap();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Silent but real: OpenAL runs its mixer on the null driver, as on a machine with no card.
    qputenv("ALSOFT_DRIVERS", "null");

    QApplication app(argc, argv);
    ScreenId screen = ScreenId::menu;
    std::optional<qreal> scale;
    bool hidden = false;
    bool plain_http = false;
    bool after_game = false;
    const QStringList args = QCoreApplication::arguments();
    for (qsizetype i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--hidden")) {
            hidden = true;
            continue;
        }
        if (args[i] == QStringLiteral("--http")) {
            plain_http = true;
            continue;
        }
        if (args[i] == QStringLiteral("--after-game")) {
            after_game = true;
            continue;
        }
        if (i + 1 >= args.size()) break;
        if (args[i] == QStringLiteral("--screen")) {
            const QString name = args[++i];
            const std::optional<ScreenId> id = screen_named(name);
            if (!id) {
                std::fprintf(stderr, "menu_bench: no screen named \"%s\"\n", qPrintable(name));
                return 2;
            }
            screen = *id;
        } else if (args[i] == QStringLiteral("--scale")) {
            if (const double r = args[++i].toDouble(); r > 0) scale = r;
        } else if (args[i] == QStringLiteral("--idle")) {
            if (const int seconds = args[++i].toInt(); seconds > 0) IDLE_MS = seconds * 1000;
        } else if (args[i] == QStringLiteral("--size")) {
            const QStringList wh = args[++i].split(QLatin1Char('x'));
            if (wh.size() == 2 && wh[0].toInt() > 0 && wh[1].toInt() > 0)
                WINDOW = QSize(wh[0].toInt(), wh[1].toInt());
        }
    }
    QApplication::setApplicationName(QStringLiteral("Tilvana"));
    QApplication::setOrganizationDomain(QStringLiteral("tilvana.app"));

    QTemporaryDir temporary_dir;
    // A player's folder, from a start before (its save, its cached pictures), when given.
    const qsizetype data_at = QCoreApplication::arguments().indexOf(QStringLiteral("--data-dir"));
    const QString data_path = data_at > 0 && data_at + 1 < QCoreApplication::arguments().size()
                                  ? QCoreApplication::arguments()[data_at + 1]
                                  : temporary_dir.path();
    const QDir data_dir(data_path);
    if (!temporary_dir.isValid() || !data_dir.exists()) {
        std::fprintf(stderr, "menu_bench: no temporary directory\n");
        return 1;
    }
    {
        // A closed local port: every request fails at once, as on a phone with no network, but
        // only after the request has been made ready for its scheme (TLS for https).
        QFile server(data_dir.filePath(QStringLiteral("server.txt")));
        const char* url = plain_http ? "http://127.0.0.1:9\n" : "https://127.0.0.1:9\n";
        if (!server.open(QIODevice::WriteOnly) || server.write(url) < 0) {
            std::fprintf(stderr, "menu_bench: cannot write server.txt\n");
            return 1;
        }
    }

    const auto step = [](const char* what) {
        if (const std::optional<double> rss = status_mb("VmRSS"))
            std::printf("  resident after %-28s %6.1f MB\n", what, *rss);
    };
    step("the toolkit:");
    // As the game starts: the sound output and the first requests wait for the first frame.
    DesktopDevices devices(false, AudioDevice::Opening::when_asked);
    ServicesOptions options;
    options.online.wait_for_begin = true;
    Services services(data_path, devices.devices(), std::move(options));
    step("the services:");
    Shell shell(services, screen_table());
    if (scale) shell.set_fixed_scale(*scale);
    QObject::connect(&shell, &Shell::quit_requested, &app, &QCoreApplication::exit,
                     Qt::QueuedConnection);

    QGraphicsView* view = shell.view();
    PaintMeter meter(view->viewport());
    view->setWindowTitle(services.i18n.t(u"title"));
    view->resize(WINDOW);
    view->show();
    shell.start(false);
    if (screen != ScreenId::menu) shell.show_screen(screen);
    step("the menu's build:");
    shell.after_first_frame(&shell, [&] {
        devices.audio.open();
        step("the sound device:");
        services.online.begin();
    });

    double idle_cpu_start = 0, idle_wall_start = 0, exec_at = 0;
    std::map<QByteArray, ThreadUse> idle_threads_start;

    auto finish_idle = [&] {
        const double wall = meter.now_ms() - idle_wall_start;
        const double percent = 100.0 * (cpu_ms() - idle_cpu_start) / wall;
        const double window_area = double(WINDOW.width()) * WINDOW.height();
        const double mean_area = meter.paints ? meter.area / meter.paints : 0;
        const double goal = hidden ? HIDDEN_CPU_GOAL_PERCENT : IDLE_CPU_GOAL_PERCENT;
        std::printf("%s CPU over %4.1f s:             %7.2f %% of one core (goal < %.1f %%: %s)\n",
                    hidden ? "hidden" : "idle  ", wall / 1000, percent, goal,
                    verdict(percent < goal));
        // Where that time went, by thread.
        for (const auto& [name, use] : use_by_thread()) {
            const double spent = use.cpu_ms - idle_threads_start[name].cpu_ms;
            const double runs = use.switches - idle_threads_start[name].switches;
            if (spent > 0)
                std::printf("  of which thread %-16s %7.2f %%, %5.1f wakeups per second\n",
                            name.constData(), 100.0 * spent / wall, runs * 1000.0 / wall);
        }
        std::printf("idle viewport paints:               %7.1f per second\n",
                    meter.paints * 1000.0 / wall);
        std::printf("idle mean painted area per paint:   %7.0f px (%.1f %% of the window)\n",
                    mean_area, 100.0 * mean_area / window_area);
        std::printf("idle time spent painting:           %7.2f ms per second\n",
                    meter.paint_ms * 1000.0 / wall);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    };

    auto read_memory = [&] {
        if (const std::optional<double> rss = status_mb("VmRSS"))
            std::printf("resident memory (VmRSS), idle menu%s: %7.1f MB (goal <= %.0f MB: %s)\n",
                        after_game ? " after a game" : "", *rss, RSS_GOAL_MB,
                        verdict(*rss <= RSS_GOAL_MB));
        std::printf("score server:                       %s, TLS library %s\n",
                    plain_http ? "http" : "https", tls_loaded() ? "loaded" : "not loaded");
        if (const std::optional<double> hwm = status_mb("VmHWM"))
            std::printf("peak resident memory (VmHWM):       %7.1f MB\n", *hwm);
        std::fflush(stdout);
        if (hidden) {
            view->hide();
            QCoreApplication::processEvents();
            std::printf("window hidden, game asleep: %s\n", shell.asleep() ? "yes" : "no");
            std::fflush(stdout);
        }
        meter.reset_counts();
        idle_cpu_start = cpu_ms();
        idle_threads_start = use_by_thread();
        idle_wall_start = meter.now_ms();
        QTimer::singleShot(IDLE_MS, &app, finish_idle);
    };

    meter.on_first_paint = [&] {
        const double end = *meter.first_paint_end_ms;
        const double from_exec = end - exec_at;
        const double from_main = double(since_main.nsecsElapsed()) / 1e6 - (meter.now_ms() - end);
        std::printf("window %dx%d at scale %.2f, layout %.0fx%.0f\n", WINDOW.width(),
                    WINDOW.height(), shell.scale(), services.ui.vp().width(),
                    services.ui.vp().height());
        std::printf("first menu frame, from exec():      %7.1f ms (goal <= %.0f ms: %s)\n", from_exec,
                    FIRST_FRAME_GOAL_MS, verdict(from_exec <= FIRST_FRAME_GOAL_MS));
        std::printf("first menu frame, from main():      %7.1f ms\n", from_main);
        if (before_main) {
            const double from_start = from_main + *before_main;
            std::printf("first menu frame, from process start: %5.0f ms (goal <= %.0f ms: %s)\n",
                        from_start, FIRST_FRAME_GOAL_MS, verdict(from_start <= FIRST_FRAME_GOAL_MS));
        }
        std::fflush(stdout);
        if (!after_game) {
            QTimer::singleShot(SETTLE_MS, &app, read_memory);
            return;
        }
        QTimer::singleShot(SETTLE_MS, &app, [&] {
            step("the menu, before the game:");
            GameArgs game;
            game.play_drops = GAME_DROPS;
            game.play_seed = GAME_SEED;
            shell.show_screen(ScreenId::game, game);
            QTimer::singleShot(GAME_OVER_MS, &app, [&] {
                step("the game over:");
                shell.show_screen(ScreenId::menu);
                QTimer::singleShot(SETTLE_MS, &app, read_memory);
            });
        });
    };

    QTimer::singleShot(IDLE_MS + GIVE_UP_MS, &app, [] {
        std::fprintf(stderr, "menu_bench: gave up after %d ms without finishing\n",
                     IDLE_MS + GIVE_UP_MS);
        QCoreApplication::exit(2);
    });

    exec_at = meter.now_ms();
    return app.exec();
}
