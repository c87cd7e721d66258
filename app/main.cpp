// Tilvana: the command line, the services in their start-up order, the shell, the event loop.

#include <QApplication>
#include <QDir>
#include <QGraphicsView>
#include <QIcon>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "app/allocator.h"
#include "app/command_line.h"
#include "app/services.h"
#include "platform/app_id.h"
#include "platform/desktop_motion.h"
#include "platform/data_dir.h"
#include "platform/desktop_notification.h"
#include "platform/session_bus.h"
#include "platform/png_file.h"
#include "platform/single_instance.h"
#include "platform/start_marks.h"
#include "screens/screen_table.h"
#include "app/shell.h"
#include "ui/widgets.h"

using namespace tilvana;

namespace {

// How long a screen's entry animations get before a screenshot is taken.
constexpr int SCREENSHOT_SETTLE_MS = 700;
constexpr std::uint64_t SCREENSHOT_MOTION_SEED = 1;

int fail(const QString& message) {
    std::fprintf(stderr, "tilvana: %s\n", qPrintable(message));
    return 2;
}

// A portrait 9:16 window as large as the primary screen's free area allows, with room left for
// the window's title bar.
QSize default_window_size() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QSize avail = screen ? screen->availableGeometry().size() : QSize(720, 1280);
    int h = avail.height() * 9 / 10;
    int w = h * 9 / 16;
    if (w > avail.width()) {
        w = avail.width();
        h = w * 16 / 9;
    }
    return {std::max(w, CommandLine::MIN_WINDOW_SIDE), std::max(h, CommandLine::MIN_WINDOW_SIDE)};
}

// A reminder's timer runs the game this way: no window, no display, no sound; the notification
// goes to the session's notification service and the game ends. What went wrong is one line on
// standard error, which the user instance's journal keeps.
int post_reminder(int argc, char** argv, const CommandLine& cl) {
    QCoreApplication app(argc, argv);
    const std::optional<QDBusConnection> bus = session_bus();
    constexpr int NOT_POSTED = 1;
    int code = 0;
    if (!bus) {
        fail(QStringLiteral("reminder %1 was not posted: no session bus").arg(*cl.remind));
        code = NOT_POSTED;
    } else if (const NotificationPosted posted =
                   post_notification(*bus, QString::fromLatin1(APP_ID), cl.title, cl.body);
               !posted.ok) {
        fail(QStringLiteral("reminder %1 was not posted: %2").arg(*cl.remind).arg(posted.error));
        code = NOT_POSTED;
    }
    // Done: the bus's thread would otherwise still read the bus's last signals while the
    // application goes, and warn about each on standard error.
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(code);
}

// While the toolkit looks for a display, its own messages (a plugin that found nothing to connect
// to, the list of every plugin, advice to reinstall, then an abort) tell a newcomer little. They
// are held back; when no platform starts, one line says what is missing and how to run without
// a display, and the game ends with the usage code. When one starts, what was held back is
// passed on as it came.
class DisplayProbe {
public:
    DisplayProbe() { _previous = qInstallMessageHandler(&DisplayProbe::hold); }
    ~DisplayProbe() { finish(); }
    DisplayProbe(const DisplayProbe&) = delete;
    DisplayProbe& operator=(const DisplayProbe&) = delete;

    void finish() {
        if (!_previous && _held.isEmpty()) return;
        qInstallMessageHandler(_previous);
        for (const Held& m : std::as_const(_held)) {
            const QMessageLogContext context(nullptr, 0, nullptr, m.category.constData());
            if (_previous)
                _previous(m.type, context, m.text);
            else
                std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(m.type, context, m.text)));
        }
        _held.clear();
        _previous = nullptr;
    }

private:
    struct Held {
        QtMsgType type;
        QByteArray category;
        QString text;
    };
    static void hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
        if (type == QtFatalMsg) {
            const QString chosen = qEnvironmentVariable("QT_QPA_PLATFORM");
            const QString what = chosen.isEmpty()
                                     ? QStringLiteral("DISPLAY and WAYLAND_DISPLAY lead to none")
                                     : QStringLiteral("QT_QPA_PLATFORM=%1 did not start").arg(chosen);
            std::fprintf(stderr,
                         "tilvana: no display to open a window on (%s); to run without one: "
                         "QT_QPA_PLATFORM=offscreen tilvana --autoplay, or --screenshot NAME "
                         "--out FILE.png\n",
                         qPrintable(what));
            std::fflush(stderr);
            std::_Exit(CommandLine::USAGE_ERROR);
        }
        _held.append({type, QByteArray(context.category ? context.category : "default"), text});
    }
    static inline QtMessageHandler _previous = nullptr;
    static inline QList<Held> _held;
};

}  // namespace

int main(int argc, char** argv) {
    start_mark("main");
    keep_large_blocks_out_of_the_heap();
    // Read before the toolkit starts: help and bad options need no display.
    const QMap<QString, ScreenshotScene> scenes = screenshot_scenes();
    QStringList args;
    for (int i = 0; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
    const CommandLine cl = parse_command_line(args, scenes.keys());
    if (cl.exit_code) {
        std::fputs(qPrintable(cl.message), cl.to_stdout ? stdout : stderr);
        return *cl.exit_code;
    }

    if (cl.remind) return post_reminder(argc, argv, cl);

    DisplayProbe display_probe;
    QApplication app(argc, argv);
    display_probe.finish();
    start_mark("QApplication");
    // No organisation name: the profile folder is the application's own (~/.local/share/Tilvana).
    QApplication::setApplicationName(QStringLiteral("Tilvana"));
    QApplication::setOrganizationDomain(QStringLiteral("tilvana.app"));
    // The window names its desktop entry, so a phone's shell matches it to its launcher.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(APP_ID));

    const QSize window = cl.size.value_or(default_window_size());
    const QString& locale = cl.locale;
    const QString& out = cl.out;
    GameArgs shot_args;
    shot_args.daily = cl.daily;
    // A screenshot shows the same board every time, with its drops played from the same seed.
    shot_args.play_drops = int(std::min<qint64>(cl.drops, std::numeric_limits<int>::max()));
    shot_args.play_seed = quint32(cl.seed);

    QStringList dir_args;
    if (cl.data_dir) dir_args = {QStringLiteral("--data-dir"), *cl.data_dir};
    const QString data_dir = resolve_data_dir(dir_args);
    // One game per data folder: a second start brings the running one forward and ends.
    SingleInstance instance(data_dir);
    if (!instance.owns()) {
        const bool answered = instance.hand_over();
        std::fprintf(stderr, "tilvana: already running on %s%s\n", qPrintable(QDir::toNativeSeparators(data_dir)),
                     answered ? "; brought its window forward" : "");
        return 0;
    }

    // The sound output opens once the first frame is on its way (see below).
    DesktopDevices devices(!cl.autoplay && cl.screenshot.isEmpty(), AudioDevice::Opening::when_asked);
    start_mark("devices");
    ServicesOptions options;
    // The first probe and upload wait for the first frame too (below).
    options.online.wait_for_begin = true;
    // A screenshot is the same picture on every run: the idle motions (Varid's bob, the play
    // button's pulse, the drifting blobs) stay where they start, and the blobs are placed alike.
    if (!cl.screenshot.isEmpty()) options.motion = {[] { return qint64(0); }, SCREENSHOT_MOTION_SEED};
    Services services(data_dir, devices.devices(), std::move(options));
    start_mark("services");
    if (!locale.isEmpty()) services.i18n.set_locale(locale);
    // Until the player decides, motion follows the desktop's own setting where it has one; the
    // decision is kept with the next write, and the switch in settings wins from then on.
    services.store.follow_desktop_motion(&desktop_reduces_motion);

    Shell shell(services, screen_table());
    // The first frame draws its texts and buttons straight onto the window (see ui/widgets.h).
    defer_item_caches();
    start_mark("shell");
    if (cl.scale) shell.set_fixed_scale(*cl.scale);
    // Queued: a quit asked for during start-up must still reach the event loop.
    QObject::connect(&shell, &Shell::quit_requested, &app, &QCoreApplication::exit,
                     Qt::QueuedConnection);

    QGraphicsView* view = shell.view();
    view->setWindowTitle(services.i18n.t(u"title"));
    view->resize(window);
    view->show();
    start_mark("window shown");
    QObject::connect(&instance, &SingleInstance::raise_requested, view, [view] {
        view->setWindowState(view->windowState() & ~Qt::WindowMinimized);
        view->show();
        view->raise();
        view->activateWindow();
        std::fputs("tilvana: another start on this data folder: brought the window forward\n", stderr);
    });
    if (cl.autoplay_seed) shell.autoplay_args.autoplay_seed = quint32(*cl.autoplay_seed);
    shell.start(cl.autoplay);
    start_mark("menu built");
    // Nothing in the first frame sounds; the music starts a moment later, and an effect played
    // before then opens the output itself.
    // The window's icon too: decoding it and handing it to the window system took ~2 ms, and
    // the desktop shows it no later for that.
    shell.after_first_frame(&shell, [&devices, &services, view] {
        view->setWindowIcon(QIcon(QPixmap::fromImage(read_png(QStringLiteral(":/assets/art/mascot.png")))));
        devices.audio.open();
        start_mark("audio output opened");
        services.online.begin();
    });

    if (!cl.screenshot.isEmpty()) {
        QTimer::singleShot(0, &shell, [&] {
            // The command line took only names of scenes.
            const ScreenshotScene scene = scenes.value(cl.screenshot);
            shell.show_screen(scene.screen, shot_args);
            if (scene.then && shell.current()) scene.then(*shell.current());
            QTimer::singleShot(SCREENSHOT_SETTLE_MS, &shell, [&] {
                services.store.flush();
                // The window's own pixels, as many as the screen shows.
                if (!view->grab().save(out, "PNG")) {
                    fail(QStringLiteral("could not write %1").arg(out));
                    QCoreApplication::exit(2);
                    return;
                }
                QCoreApplication::exit(0);
            });
        });
    }
    return app.exec();
}
